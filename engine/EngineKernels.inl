// The block kernels, written once over GCC vector types and compiled three times: each
// EngineKernels*.cpp sets its instruction set with a target pragma and includes this file inside
// its own namespace. Nothing here may use a library function: an inline function emitted by a
// file with a wider instruction set could be the copy the linker keeps for everyone.
//
// Each lane runs the per-sample steps in their order, so the baseline kernels give the records'
// per-sample results bit for bit; the AVX2 and AVX-512 files fuse the filters'
// multiply-adds (sums still run from tap 0 up, from 0), which moves only their last bits.

#ifdef __clang__
#pragma clang fp contract(off)
#else
#pragma GCC optimize("fp-contract=off")
#endif

namespace
{
typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef long long v2i __attribute__((vector_size(16)));
typedef long long v4i __attribute__((vector_size(32)));
typedef unsigned long long v4u __attribute__((vector_size(32)));

#define KV_INLINE inline __attribute__((always_inline))

// Folded once in the default rounding, as in Waveshapers.cpp; the rest runs in the block's
// rounding (these files are built with -frounding-math, so nothing else is folded).
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kFourPi = 4.0 * kPi;
constexpr double kHalfPi = kPi / 2.0;
constexpr double kDegree = kPi / 180.0;
constexpr double kLargest = 1.7976931348623157e308;
constexpr double kTiny = 0x1p-54;
constexpr double kClip = 0.999;
constexpr int kPrefix = kEnginePrefixFrames;

KV_INLINE v2d Load2(const double* p)
{
    return *reinterpret_cast<const v2d*>(p);
}
KV_INLINE v4d Load4(const double* p)
{
    return *reinterpret_cast<const v4d*>(p);
}
KV_INLINE void Store2(double* p, v2d v)
{
    *reinterpret_cast<v2d*>(p) = v;
}
KV_INLINE void Store4(double* p, v4d v)
{
    *reinterpret_cast<v4d*>(p) = v;
}

// Rows of eight lanes in the widest registers the file's instruction set has.
#ifndef KV_VECTOR_DOUBLES
#error "KV_VECTOR_DOUBLES must give the register width in doubles (2, 4 or 8)"
#endif
typedef double vn __attribute__((vector_size(8 * KV_VECTOR_DOUBLES)));
constexpr int kParts = 8 / KV_VECTOR_DOUBLES;

struct Row
{
    vn part[kParts];
};

KV_INLINE Row LoadRow(const double* p)
{
    Row r;
    for (int i = 0; i < kParts; ++i)
        r.part[i] = *reinterpret_cast<const vn*>(p + i * KV_VECTOR_DOUBLES);
    return r;
}

KV_INLINE void StoreRow(double* p, const Row& r)
{
    for (int i = 0; i < kParts; ++i)
        *reinterpret_cast<vn*>(p + i * KV_VECTOR_DOUBLES) = r.part[i];
}

KV_INLINE Row ZeroRow()
{
    Row r;
    for (int i = 0; i < kParts; ++i)
        r.part[i] = vn{};
    return r;
}

// acc + c * x, lane by lane: fused where the file is built for fused multiply-add (the filter
// sums only; their order of operations is free, and a fused step differs in the last bit at
// most). Everything else stays unfused.
KV_INLINE void AddProducts(Row& acc, const double* c, const double* x)
{
    for (int i = 0; i < kParts; ++i)
    {
        const vn cv = *reinterpret_cast<const vn*>(c + i * KV_VECTOR_DOUBLES);
        const vn xv = *reinterpret_cast<const vn*>(x + i * KV_VECTOR_DOUBLES);
#if defined(KV_FUSED_FILTERS) && KV_VECTOR_DOUBLES == 8
        acc.part[i] = (vn)_mm512_fmadd_pd((__m512d)cv, (__m512d)xv, (__m512d)acc.part[i]);
#elif defined(KV_FUSED_FILTERS) && KV_VECTOR_DOUBLES == 4
        acc.part[i] = (vn)_mm256_fmadd_pd((__m256d)cv, (__m256d)xv, (__m256d)acc.part[i]);
#else
        acc.part[i] = acc.part[i] + cv * xv;
#endif
    }
}

// The row {a, b, c, d, e, f, g, h} built in registers (no store-and-reload).
KV_INLINE Row MakeRow(double a, double b, double c, double d, double e, double f, double g,
                      double h)
{
    Row r;
#if KV_VECTOR_DOUBLES == 8
    r.part[0] = vn{a, b, c, d, e, f, g, h};
#elif KV_VECTOR_DOUBLES == 4
    r.part[0] = vn{a, b, c, d};
    r.part[1] = vn{e, f, g, h};
#else
    r.part[0] = vn{a, b};
    r.part[1] = vn{c, d};
    r.part[2] = vn{e, f};
    r.part[3] = vn{g, h};
#endif
    return r;
}

// Lanes 2i and 2i + 1 of a row.
KV_INLINE v2d Pair(const Row& r, int i)
{
#if KV_VECTOR_DOUBLES == 8
    const vn p = r.part[0];
    switch (i)
    {
    case 0:
        return __builtin_shufflevector(p, p, 0, 1);
    case 1:
        return __builtin_shufflevector(p, p, 2, 3);
    case 2:
        return __builtin_shufflevector(p, p, 4, 5);
    default:
        return __builtin_shufflevector(p, p, 6, 7);
    }
#elif KV_VECTOR_DOUBLES == 4
    const vn p = r.part[i / 2];
    return (i % 2 == 0) ? __builtin_shufflevector(p, p, 0, 1) : __builtin_shufflevector(p, p, 2, 3);
#else
    return r.part[i];
#endif
}

// Lane types of the shaper units: 4 (one sub-sample) or 8 (two sub-samples) lanes.
typedef double v8d __attribute__((vector_size(64)));
typedef long long v8i __attribute__((vector_size(64)));
typedef unsigned long long v8u __attribute__((vector_size(64)));

template <class V> struct Lanes;
template <> struct Lanes<v4d>
{
    typedef v4i Mask;
    typedef v4u Bits;
};
template <> struct Lanes<v8d>
{
    typedef v8i Mask;
    typedef v8u Bits;
};

template <class V> KV_INLINE V Splat(double x)
{
    V v = {};
    return v + x;
}

// v limited to [-0.999, 0.999]: below gives -0.999, above gives 0.999. The samples reaching a
// clip are never NaN (inputs are guarded, and rounding toward zero turns no overflow into an
// infinity), so a minimum and a maximum give the same result where the instruction set has them.
template <class V> KV_INLINE V Clip(V v)
{
    const V lo = Splat<V>(-kClip);
    const V hi = Splat<V>(kClip);
#if defined(KV_FUSED_FILTERS) && KV_VECTOR_DOUBLES == 8
    if constexpr (sizeof(V) == 32)
        return (V)_mm256_min_pd(_mm256_max_pd((__m256d)v, (__m256d)lo), (__m256d)hi);
    else if constexpr (sizeof(V) == 16)
        return (V)_mm_min_pd(_mm_max_pd((__m128d)v, (__m128d)lo), (__m128d)hi);
#endif
    v = (v < lo) ? lo : v;
    return (v > hi) ? hi : v;
}

template <class V> KV_INLINE V Abs(V v)
{
    typedef typename Lanes<V>::Mask M;
    const M magnitudeBits = (M)Splat<V>(0.0) + 0x7fffffffffffffffll;
    return (V)((M)v & magnitudeBits);
}

// ((0.00761 u^2 - 0.16605) u^2 + 1) u
template <class V> KV_INLINE V SinePoly(V u)
{
    const V u2 = u * u;
    return ((0.00761 * u2 - 0.16605) * u2 + 1.0) * u;
}

// The curves, operation for operation as the scalar ones in Waveshapers.cpp.
template <class V>
KV_INLINE V ShapeRational(V x, V k, double c0, double c1, double c2, double c3, double d)
{
    const V v = x * k;
    const V a = Abs(v);
    const V s = v * v;
    return ((c1 * a + c2) * s + (c0 * a + c0)) * v / (Abs(c3 * v * a + v) * (s + d) + d);
}

template <class V> KV_INLINE V ShapeCubicSoftClip(V x, V k)
{
    const V lo = Splat<V>(-1.0);
    const V hi = Splat<V>(1.0);
    V v = x * k;
    v = (v < lo) ? lo : ((v > hi) ? hi : v);
    return (v * v * (-0.333333333333) + 1.0) * (1.5 * v);
}

template <class V> KV_INLINE V ShapeRootNormalised(V x, V k)
{
    typedef typename Lanes<V>::Bits B;
    const V v = x * k;
    const V w = 0.009854691 * v * v * v * v * v + (0.1648908669 * v * v * v + v);
    const V q = w * w + 1.0;
    const B magic = (B)Splat<V>(0.0) + 0x5fe6ec85e7de30daull;
    const V r0 = (V)(magic - ((B)q >> 1));
    return (q * (-0.5) * r0 * r0 + 1.5) * r0 * w;
}

template <class V> KV_INLINE V ShapeTangentBlend(V x, V k)
{
    const V lo = Splat<V>(-1.1);
    const V hi = Splat<V>(1.1);
    const V c = (x < lo) ? lo : ((x > hi) ? hi : x);
    const V a = c * kDegree;
    // |a / 2pi| < 0.004 in the clamped range, so its truncation is 0 (or -0) and t = a - 2pi h
    // with 2pi h = +-pi exactly (a NaN lane's result is never used).
    const V halfTurn = (a < Splat<V>(0.0)) ? Splat<V>(kTwoPi * -0.5) : Splat<V>(kTwoPi * 0.5);
    const V t = a - halfTurn;
    const V T = SinePoly(t) / SinePoly(t + kHalfPi);
    const V absA = Abs(a);
    const V P = kFourPi * a - (0.0663 * absA + 0.2447) * ((absA - 1.0) * a);
    const V G = (-10.49009 * k * k * k + (22.43862 * k * k + (-16.15047 * k + 4.602039))) * 1.6;
    return ((1.0 - Abs(c)) * P + Abs(k * c) * T) * G;
}

template <int Kind, class V> KV_INLINE V Shape(V v, V k, const EngineKernelState& st)
{
    if constexpr (Kind == kEngineShapeRationalA)
        return ShapeRational(v, k, 2.45550750702956, 0.821226666969744, 0.893229853513558,
                             0.814642734961073, 2.44506634652299);
    else if constexpr (Kind == kEngineShapeRationalB)
        return ShapeRational(v, k, 2.45570450702956, 0.821006666969744, 0.893229853513558,
                             0.814642734961073, 2.44494634652299);
    else if constexpr (Kind == kEngineShapeCubicSoftClip)
        return ShapeCubicSoftClip(v, k);
    else if constexpr (Kind == kEngineShapeRootNormalised)
        return ShapeRootNormalised(v, k);
    else if constexpr (Kind == kEngineShapeTangentBlend)
        return ShapeTangentBlend(v, k);
    else
    {
        // Lane n belongs to unit n % 4.
        V y;
        for (unsigned n = 0; n < sizeof(V) / sizeof(double); ++n)
            y[n] = st.shapes[n % 4](v[n], k[n]);
        return y;
    }
}

// Gain and the non-finite guard; each frame's pair fills all four sub-sample lanes.
__attribute__((noinline)) void PrepareInput(EngineKernelState& st, const double* inL,
                                            const double* inR, int frames)
{
    const double g = st.inputGain;
    for (int j = 0; j < frames; ++j)
    {
        double l = inL[j];
        double r = inR[j];
        // A NaN or infinite sample enters as 0 so that no filter or crossover state is poisoned.
        l = (__builtin_fabs(l) <= kLargest) ? l * g : 0.0;
        r = (__builtin_fabs(r) <= kLargest) ? r * g : 0.0;
        StoreRow(st.x[kPrefix + j], MakeRow(l, r, l, r, l, r, l, r));
    }
}

// F frames of a filter at once, rows from tap 0 up: row j of the result is the dot product of
// the coefficient rows with the work rows going back from frame j. Independent frames side by
// side keep the adders busy; each lane's sum still runs in tap order.
#if KV_VECTOR_DOUBLES == 2
constexpr int kInterleave = 2;
#else
constexpr int kInterleave = 4;
#endif

template <int F, int Taps>
KV_INLINE void FilterFramesFixed(Row (&acc)[F], const double (*coefficients)[8],
                                 const double* newest)
{
    for (int f = 0; f < F; ++f)
        acc[f] = ZeroRow();
#pragma GCC unroll 64
    for (int k = 0; k < Taps; ++k)
        for (int f = 0; f < F; ++f)
            AddProducts(acc[f], coefficients[k], newest + 8 * (f - k));
}

// The plug-in's two designs (18 and 31 rows) run unrolled; any other length loops.
template <int F>
KV_INLINE void FilterFrames(Row (&acc)[F], const double (*coefficients)[8], const double* newest,
                            int taps)
{
    if (taps == 18)
        return FilterFramesFixed<F, 18>(acc, coefficients, newest);
    if (taps == 31)
        return FilterFramesFixed<F, 31>(acc, coefficients, newest);
    for (int f = 0; f < F; ++f)
        acc[f] = ZeroRow();
    for (int k = 0; k < taps; ++k)
        for (int f = 0; f < F; ++f)
            AddProducts(acc[f], coefficients[k], newest + 8 * (f - k));
}

// The phase sums of frame j, lane 2s + c taking phase s (sub-sample s), times the gain into u;
// the sums themselves are returned.
KV_INLINE Row UpsampleFrame(EngineKernelState& st, const Row& gain, int j)
{
    Row acc[1];
    FilterFrames(acc, st.upCoefficients, st.x[kPrefix + j], st.upTaps);
    Row u;
    for (int i = 0; i < kParts; ++i)
        u.part[i] = acc[0].part[i] * gain.part[i];
    StoreRow(st.u[j], u);
    return acc[0];
}

// Decimation, the second clip, the ramp and the followers, frame by frame.
struct OutputStage
{
    Row attack, release, floor, followed;
    bool fadeActive;
    int fadeCounter;
    double fadeLength;
    int fadeWhole;
};

KV_INLINE void EmitFrame(OutputStage& o, const Row& acc, double* outL, double* outR)
{
    // Rows join the frame's sum in sub-sample order, from 0.
    v2d out = v2d{0.0, 0.0} + Pair(acc, 0);
    out = out + Pair(acc, 1);
    out = out + Pair(acc, 2);
    out = out + Pair(acc, 3);
    out = Clip(out);

    if (o.fadeActive)
    {
        int c = o.fadeCounter < 0 ? 0 : o.fadeCounter;
        if (c > o.fadeWhole + 100)
            c = o.fadeWhole + 100;
        double g = (c + 1) / (o.fadeLength + 2.22045e-15);
        g = g < 0.0 ? 0.0 : (g > 1.0 ? 1.0 : g);
        out = out * g;
        o.fadeCounter = c + 1;
        if (c >= o.fadeWhole)
        {
            o.fadeActive = false;
            o.fadeCounter = 0;
        }
    }
    const double l = out[0];
    const double r = out[1];
    *outL = l;
    *outR = r;

    const double a = __builtin_fabs(l);
    const double b = __builtin_fabs(r);
    const Row in = MakeRow(a, b, a, b, b, a, a * a, b * b);
    const vn zero = vn{};
    for (int i = 0; i < kParts; ++i)
    {
        const vn coef = (in.part[i] > o.followed.part[i]) ? o.attack.part[i] : o.release.part[i];
        const vn level = (o.followed.part[i] - in.part[i]) * coef + in.part[i];
        o.followed.part[i] = (level < o.floor.part[i]) ? zero : level;
    }
}

// Crossover, the four shaper units and the clipped band sums. Per frame: the crossover runs the
// four sub-samples, then the curves, the magnitude tests and the mix run on G sub-samples at once
// (lanes 4g + n: sub-sample g of unit n); only the envelope recursion goes sub-sample by
// sub-sample. Every lane still sees the per-sample operations in their order.
#if KV_VECTOR_DOUBLES == 8
constexpr int kGroup = 2;
typedef v8d uv;
typedef v8i um;
#else
constexpr int kGroup = 1;
typedef v4d uv;
typedef v4i um;
#endif
constexpr int kGroups = 4 / kGroup;

KV_INLINE uv Widen(v4d a, v4d b)
{
#if KV_VECTOR_DOUBLES == 8
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
#else
    (void)b;
    return a;
#endif
}

KV_INLINE v4d Quarter(uv v, int g)
{
#if KV_VECTOR_DOUBLES == 8
    return g == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3)
                  : __builtin_shufflevector(v, v, 4, 5, 6, 7);
#else
    (void)g;
    return v;
#endif
}

KV_INLINE v4i QuarterMask(um v, int g)
{
#if KV_VECTOR_DOUBLES == 8
    return g == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3)
                  : __builtin_shufflevector(v, v, 4, 5, 6, 7);
#else
    (void)g;
    return v;
#endif
}

// The magnitudes one sub-sample back: the last sub-sample of previous, then this group's own.
KV_INLINE uv OneBack(uv previous, uv current)
{
#if KV_VECTOR_DOUBLES == 8
    return __builtin_shufflevector(previous, current, 4, 5, 6, 7, 8, 9, 10, 11);
#else
    (void)current;
    return previous;
#endif
}

// Band sums of a group: lanes 0, 1 (low L, R) plus 2, 3 (high L, R) of each sub-sample.
#if KV_VECTOR_DOUBLES == 8
typedef v4d bandv;
KV_INLINE bandv BandSum(uv weighted)
{
    return __builtin_shufflevector(weighted, weighted, 0, 1, 4, 5) +
           __builtin_shufflevector(weighted, weighted, 2, 3, 6, 7);
}
#else
typedef v2d bandv;
KV_INLINE bandv BandSum(uv weighted)
{
    return __builtin_shufflevector(weighted, weighted, 0, 1) +
           __builtin_shufflevector(weighted, weighted, 2, 3);
}
#endif

// One chunk in one loop, each stage some frames behind the one before it, so that the work that
// does not wait for the envelope recursion is never queued behind it:
//   up-sampling  kUpLead frames ahead,
//   stage A      kUnitLead frames ahead: crossover, curves and magnitude tests,
//   stage B      this frame: the envelope recursion alone,
//   stage C      kMixLag frames behind: mix, band sums and clip,
//   decimation and output stage kLag frames behind stage C.
// A frame's rows are read only some frames after they were written, never straight from the
// store buffer.
constexpr int kUnitLead = 2;
constexpr int kUpLead = kUnitLead + 4;
constexpr int kMixLag = 2;
constexpr int kLag = 4;
constexpr int kRing = 8; // frames from stage A to stage C, rounded up to a power of two

struct alignas(64) UnitFrame
{
    uv v[kGroups];
    uv y[kGroups];
    um falling[kGroups];
    um valid[kGroups];
    v4d envelope[4]; // per sub-sample, from stage B
};

template <int Kind, bool RiseNeedsFloor>
__attribute__((noinline)) void RunChunk(EngineKernelState& st, double* outL, double* outR,
                                        int frames)
{
    const Row upGain = LoadRow(st.upGain);
    Row lastSums = ZeroRow();
    for (int j = 0; j < kUpLead && j < frames; ++j)
        lastSums = UpsampleFrame(st, upGain, j);

    OutputStage o;
    o.attack = LoadRow(st.followAttack);
    o.release = LoadRow(st.followRelease);
    o.floor = LoadRow(st.followFloor);
    o.followed = LoadRow(st.followLevel);
    o.fadeActive = st.fadeActive;
    o.fadeCounter = st.fadeCounter;
    o.fadeLength = st.fadeLength;
    o.fadeWhole = st.fadeLengthWhole;
    const int downTaps = st.downTaps;
    int emitted = 0;

    // Stage A.
    const v2d crossA = Load2(st.crossoverA);
    const v2d crossB = Load2(st.crossoverB);
    v2d low = Load2(st.crossoverLow);
    const v4d floor4 = Load4(st.unitFloor);
    const uv floor = Widen(floor4, floor4);
    const v4d k4 = Load4(st.shapeK);
    const uv k = Widen(k4, k4);
    const uv zero = Splat<uv>(0.0);
    const uv tiny = Splat<uv>(kTiny);
    const uv largest = Splat<uv>(kLargest);
    // The kept magnitude of the latest sub-sample, in the group's last four lanes.
    const v4d lastMag4 = Load4(st.unitLastMagnitude);
    uv kept = Widen(lastMag4, lastMag4);
    UnitFrame ring[kRing];

    auto stageA = [&](int j) __attribute__((always_inline))
    {
        const double* u = st.u[j];
        UnitFrame& f = ring[j % kRing];
        // Crossover: low = b u + a low, high = u - low; v = low L, low R, high L, high R.
        v4d v4[4];
        for (int s = 0; s < 4; ++s)
        {
            const v2d uu = Load2(u + 2 * s);
            low = crossB * uu + crossA * low;
            const v2d high = uu - low;
            v4[s] = __builtin_shufflevector(low, high, 0, 1, 2, 3);
        }
        for (int g = 0; g < kGroups; ++g)
        {
            const uv v = Widen(v4[kGroup * g], v4[kGroup * g + kGroup - 1]);
            const uv mag = Abs(v);
            // Tiny or non-finite: no curve, output 0, and the magnitude memory restarts at 0.
            const um valid = (mag >= tiny) & (mag <= largest);
            const uv keptNow = valid ? mag : zero;
            // Falling: the last kept magnitude (for a second sub-sample, the first one's) is above
            // this one, or the floor is.
            f.falling[g] = (OneBack(kept, keptNow) > mag) | (floor > mag);
            f.valid[g] = valid;
            kept = keptNow;
            f.v[g] = v;
            f.y[g] = Shape<Kind>(v, k, st);
        }
    };

    // Stage B: nothing but the recursion, so that little waits behind it.
    const v4d rise = Load4(st.unitRise);
    const v4d fall = Load4(st.unitFall);
    const v4d zero4 = Splat<v4d>(0.0);
    v4d env = Load4(st.unitEnvelope);

    auto stageB = [&](int j) __attribute__((always_inline))
    {
        UnitFrame& f = ring[j % kRing];
        for (int g = 0; g < kGroups; ++g)
            for (int q = 0; q < kGroup; ++q)
            {
                v4d fallEnv = fall * env;
                const v4d riseEnv = (env - 1.0) * rise + 1.0;
                const v4i down = QuarterMask(f.falling[g], q);
                if constexpr (RiseNeedsFloor)
                {
                    const v4d e = down ? fallEnv : riseEnv;
                    env = (e < floor4) ? zero4 : e;
                }
                else
                {
                    // A rise never ends below 1 - rise, which lies above the floor.
                    fallEnv = (fallEnv < floor4) ? zero4 : fallEnv;
                    env = down ? fallEnv : riseEnv;
                }
                f.envelope[kGroup * g + q] = env;
            }
    };

    // Stage C.
    const v4d drive4 = Load4(st.unitDrive);
    const uv drive = Widen(drive4, drive4);
    const v4d scale4 = Load4(st.unitEnvelopeScale);
    const uv scale = Widen(scale4, scale4);
    const v4d level4 = Load4(st.unitLevel);
    const uv level = Widen(level4, level4);
    const bandv bandGain = Splat<bandv>(st.bandGain);

    auto stageC = [&](int j) __attribute__((always_inline))
    {
        const UnitFrame& f = ring[j % kRing];
        double* w = st.w[kPrefix + j];
        for (int g = 0; g < kGroups; ++g)
        {
            const uv envelope = Widen(f.envelope[kGroup * g], f.envelope[kGroup * g + kGroup - 1]);
            const uv v = f.v[g];
            const uv m = (envelope * scale + 0.1) * drive;
            uv out = v * (1.0 - m) + f.y[g] * m;
            out = f.valid[g] ? out : zero;

            bandv band = BandSum(out * level) * bandGain;
            band = Clip(band);
            *reinterpret_cast<bandv*>(w + 2 * kGroup * g) = band;
        }
    };

    auto emitGroups = [&](int ready) __attribute__((always_inline))
    {
        // Frames below ready have their rows; emit while kLag newer ones stand behind.
        while (ready - emitted >= kLag + kInterleave)
        {
            Row acc[kInterleave];
            FilterFrames(acc, st.downCoefficients, st.w[kPrefix + emitted], downTaps);
            for (int e = 0; e < kInterleave; ++e)
                EmitFrame(o, acc[e], outL + emitted + e, outR + emitted + e);
            emitted += kInterleave;
        }
    };

    for (int j = 0; j < kUnitLead && j < frames; ++j)
        stageA(j);
    for (int j = 0; j < frames; ++j)
    {
        if (j + kUpLead < frames)
            lastSums = UpsampleFrame(st, upGain, j + kUpLead);
        if (j + kUnitLead < frames)
            stageA(j + kUnitLead);
        stageB(j);
        if (j >= kMixLag)
        {
            stageC(j - kMixLag);
            emitGroups(j - kMixLag + 1);
        }
    }
    for (int j = frames - kMixLag < 0 ? 0 : frames - kMixLag; j < frames; ++j)
        stageC(j);
    for (; emitted + kInterleave <= frames; emitted += kInterleave)
    {
        Row acc[kInterleave];
        FilterFrames(acc, st.downCoefficients, st.w[kPrefix + emitted], downTaps);
        for (int e = 0; e < kInterleave; ++e)
            EmitFrame(o, acc[e], outL + emitted + e, outR + emitted + e);
    }
    for (; emitted < frames; ++emitted)
    {
        Row acc[1];
        FilterFrames(acc, st.downCoefficients, st.w[kPrefix + emitted], downTaps);
        EmitFrame(o, acc[0], outL + emitted, outR + emitted);
    }
    StoreRow(st.lastPhaseSums, lastSums);
    StoreRow(st.followLevel, o.followed);
    st.fadeActive = o.fadeActive;
    st.fadeCounter = o.fadeCounter;
    Store2(st.crossoverLow, low);
    Store4(st.unitEnvelope, env);
    Store4(st.unitLastMagnitude, Quarter(kept, kGroup - 1));
}

// Keeps the last rows of a work buffer as the history in front of the next chunk.
void KeepHistory(double (*rows)[8], int frames, int keep)
{
    // Lowest destination first: the rows move down, never onto a row still to be read.
    for (int r = keep - 1; r >= 0; --r)
        StoreRow(rows[kPrefix - 1 - r], LoadRow(rows[kPrefix + frames - 1 - r]));
}

template <int Kind> void RunChunkFor(EngineKernelState& st, double* outL, double* outR, int frames)
{
    if (st.riseNeedsFloor)
        RunChunk<Kind, true>(st, outL, outR, frames);
    else
        RunChunk<Kind, false>(st, outL, outR, frames);
}
} // namespace

void RenderSaturated(EngineKernelState& st, const double* inL, const double* inR, double* outL,
                     double* outR, int frames)
{
    int done = 0;
    while (done < frames)
    {
        const int n = (frames - done < kEngineChunkFrames) ? frames - done : kEngineChunkFrames;
        PrepareInput(st, inL + done, inR + done, n);
        switch (st.shapeKind)
        {
        case kEngineShapeRationalA:
            RunChunkFor<kEngineShapeRationalA>(st, outL + done, outR + done, n);
            break;
        case kEngineShapeRationalB:
            RunChunkFor<kEngineShapeRationalB>(st, outL + done, outR + done, n);
            break;
        case kEngineShapeCubicSoftClip:
            RunChunkFor<kEngineShapeCubicSoftClip>(st, outL + done, outR + done, n);
            break;
        case kEngineShapeRootNormalised:
            RunChunkFor<kEngineShapeRootNormalised>(st, outL + done, outR + done, n);
            break;
        case kEngineShapeTangentBlend:
            RunChunkFor<kEngineShapeTangentBlend>(st, outL + done, outR + done, n);
            break;
        default:
            RunChunkFor<kEngineShapeGeneric>(st, outL + done, outR + done, n);
            break;
        }
        KeepHistory(st.x, n, st.upTaps);
        KeepHistory(st.w, n, st.downTaps);
        done += n;
    }
}
