// The members of Kestrovane that join the engine and the framework: the block processing, the
// resampler designs and the shaper coefficients.
#include "core/Kestrovane.h"

#include "editor/Meters.h"
#include "engine/ScopedAudioFpMode.h"
#include "engine/dsp/FirDesign.h"
#include "platform/IGraphics.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace
{
constexpr double kClip = 0.999;
// Matters only for very short fades: under truncating rounding, adding it changes nothing from 16
// upward, so a length of 6615 stays exactly 6615.
constexpr double kFadeEpsilon = 2.22045e-15;
constexpr double kLowEnvelopeScale = 10.0;
constexpr double kHighEnvelopeScale = 8.0;

// NaN fails both comparisons and passes through, so it has to be stopped earlier, as RenderDirect
// does at its input.
double Clip(double v)
{
    if (v < -kClip)
        v = -kClip;
    if (v > kClip)
        v = kClip;
    return v;
}

double Clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// Matches by function address; a shape with no kernel of its own, or a null pointer, becomes the
// generic kind.
int ShapeKindOf(ShapeFunction f)
{
    if (f == ShapeRationalA)
        return kEngineShapeRationalA;
    if (f == ShapeRationalB)
        return kEngineShapeRationalB;
    if (f == ShapeCubicSoftClip)
        return kEngineShapeCubicSoftClip;
    if (f == ShapeRootNormalised)
        return kEngineShapeRootNormalised;
    if (f == ShapeTangentBlend)
        return kEngineShapeTangentBlend;
    return kEngineShapeGeneric;
}
} // namespace

bool EnginePathSupported(EnginePath path)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    switch (path)
    {
    case EnginePath::Direct:
    case EnginePath::Baseline:
        return true;
    case EnginePath::Avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case EnginePath::Avx512:
        // Names the same six extensions as the target line of the AVX-512 kernels. The compiler
        // may use any of them there, so one missing would end in an illegal instruction.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
               __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    }
    return false;
#else
    return path == EnginePath::Direct || path == EnginePath::Baseline;
#endif
}

EnginePath BestEnginePath()
{
    if (EnginePathSupported(EnginePath::Avx512))
        return EnginePath::Avx512;
    if (EnginePathSupported(EnginePath::Avx2))
        return EnginePath::Avx2;
    return EnginePath::Baseline;
}

// RenderWithKernels dispatches on enginePath without testing the processor again, so the support
// test has to come before the assignment. A refused path leaves the old one in force.
bool Kestrovane::SelectEnginePath(EnginePath path)
{
    if (!EnginePathSupported(path))
        return false;
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    enginePath = path;
    return true;
}

// Designs both filter pairs, then derives the latency from their tap counts; latencyPending leaves
// the reporting to the next RenderBlock. The design allocates memory, so keep it out of the block
// processing.
void Kestrovane::RedesignResamplers()
{
    // The filters keep their previous design here, and leaving bypass needs another call to bring
    // the latency back.
    if (oversampling < 2 || bypassed)
    {
        latencySamples = 0;
        latencyPending = true;
        return;
    }
    assert(oversampling <= kResamplerMaxFactor);
    const int F = oversampling;
    const double rate = SampleRate();
    // Cut-offs are in cycles per high-rate sample, so dividing by F holds them fixed against the
    // host rate: at factor 4, 0.465 / 4 = 0.11625. Lengths grow with F to keep 31 and 18 taps per
    // phase.
    for (PolyphaseDownsampler& down : downsamplers)
        down.Design(F, rate, 0.465 / F, 31 * F, kFirWindowKaiserBesselDerived, 2.0);
    for (PolyphaseUpsampler& up : upsamplers)
        up.Design(F, rate, 0.51 / F, 18 * F, kFirWindowKaiserBesselDerived, 2.0);
    // Whole host samples: (31 + 18) div 2 = 24 at factor 4, not 24.5.
    latencySamples = (downsamplers[0].taps / downsamplers[0].factor +
                      upsamplers[0].taps / upsamplers[0].factor) /
                     2;
    latencyPending = true;
}

// The coefficients depend on time, shape, sample rate and oversampling, so run this again after a
// change to any of them. The units' envelopes are left alone and carry on from their present
// level.
void Kestrovane::UpdateShaperUnits()
{
    // m: high-rate samples per millisecond; A, B: the rise and fall times' shaping.
    const double m = oversampling * SampleRate() * 0.001;
    // B uses twice the time, so it is 2^1.8, about 3.48, times A. At t = 100 and 4 x 44.1 kHz, m =
    // 176.4 and A = 1: rise = exp(-11.34), about 0.000012, and fall = exp(-3.26), about 0.039. At
    // t = 0 the divisions give minus infinity and both coefficients become 0.
    const double t = shaperTime;
    const double A = std::pow(t * 0.01, 1.8);
    const double B = std::pow((t + t) * 0.01, 1.8);
    const double rise = std::exp(-2.0 / (A * m * 0.001));
    const double fall = std::exp(-2.0 / (B * m * 0.001));
    const ShaperShapeEntry& entry = ShaperShapes[ShaperShapeId(shaperIndex)];
    for (DynamicShaperUnit& unit : shaperUnits)
    {
        unit.rise = rise;
        unit.fall = fall;
        unit.shape = entry.function;
        unit.k = entry.k;
    }
}

void Kestrovane::RenderBlock(double** inputs, double** outputs, int nFrames)
{
    // Declared first so that everything below runs in one mode, including the floor test in
    // LoadKernelState, which counts on this rounding.
    const ScopedAudioFpMode fpMode;

    if (latencyPending)
    {
        ChangeLatency(latencySamples);
        latencyPending = false;
    }

    // Ramp length N0 = rate * seconds under the block's rounding: 0.15 s at 44.1 kHz gives the
    // double just below 6615.
    const double N0 = meterRate * fadeSeconds;
    // Bounds the ramp between one sample and one second of meterRate. A NaN slips past the first
    // two comparisons and is caught by the negated one, as is a meterRate below 1.
    double fadeLength = N0 < 1.0 ? 1.0 : N0;
    if (fadeLength > meterRate)
        fadeLength = meterRate;
    if (!(fadeLength >= 1.0))
        fadeLength = 1.0;
    // Leaves headroom below the int limit, because the fade counter may run to fadeLengthWhole +
    // 100 and is then raised by one. The cast truncates: a length just below 6615 becomes 6614.
    const double kLongestFade = static_cast<double>(std::numeric_limits<int32_t>::max() - 256);
    const int fadeLengthWhole =
        static_cast<int>(fadeLength < kLongestFade ? fadeLength : kLongestFade);

    // Tested left to right, so channel pointers are read only when the outer arrays exist. With a
    // null buffer no audio is written, but the meters are still handed over.
    const bool haveBuffers =
        inputs && outputs && inputs[0] && inputs[1] && outputs[0] && outputs[1];
    assert(haveBuffers || nFrames <= 0);
    if (nFrames > 0 && haveBuffers)
    {
        if (bypassed)
            RenderBypassed(inputs, outputs, nFrames);
        else if (enginePath != EnginePath::Direct && KernelsApply())
            RenderWithKernels(inputs, outputs, nFrames, fadeLength, fadeLengthWhole);
        else
            RenderDirect(inputs, outputs, nFrames, fadeLength, fadeLengthWhole);
    }

    if (attachedEditor)
        HandOverMeters();
}

namespace
{
// The copied input may hold anything; the followers recurse, so one NaN or infinity would stick
// in the meters for the life of the instance. They see NaN as silence and cap the rest far above
// full scale (+120 dB).
double MeterSafe(double x)
{
    constexpr double kMeterCeiling = 1.0e6;
    const double a = std::fabs(x);
    // Comes before the ceiling because NaN fails that comparison too and would count as the
    // loudest value.
    if (std::isnan(a))
        return 0.0;
    return a < kMeterCeiling ? a : kMeterCeiling;
}
} // namespace

void Kestrovane::RenderBypassed(double** inputs, double** outputs, int nFrames)
{
    // A plain copy: no gain, clip or ramp, and the engine state waits.
    for (int i = 0; i < nFrames; ++i)
    {
        // Both samples are read before either is written, so the copy stays right when input and
        // output share buffers.
        const double l = inputs[0][i];
        const double r = inputs[1][i];
        outputs[0][i] = l;
        outputs[1][i] = r;
        FollowOutput(MeterSafe(l), MeterSafe(r));
    }
}

// Call once per output frame, or the followers' timing shifts. Followers 6 and 7 average squares;
// the root is taken only in HandOverMeters.
void Kestrovane::FollowOutput(double left, double right)
{
    const double a = std::fabs(left);
    const double b = std::fabs(right);
    envelopes[0].FollowPeak(a);
    envelopes[1].FollowPeak(b);
    envelopes[2].FollowPeak(a);
    envelopes[3].FollowPeak(b);
    envelopes[6].FollowMeanSquare(a * a);
    envelopes[7].FollowMeanSquare(b * b);
    // Follower 5 takes the left channel and follower 4 the right one, as HandOverMeters reads.
    envelopes[5].FollowPeak(a);
    envelopes[4].FollowPeak(b);
}

bool Kestrovane::KernelsApply() const
{
    // The kernels are laid out for four sub-samples from four-phase filters at a frame boundary.
    if (oversampling != 4)
        return false;
    for (int c = 0; c < 2; ++c)
    {
        if (upsamplers[c].factor != 4 || downsamplers[c].factor != 4)
            return false;
        // Design and StoreKernelState both leave the down-sampler in this state, so the kernels
        // stay eligible from block to block. Otherwise an output sum is under way and RenderDirect
        // has to finish it.
        if (downsamplers[c].phase != downsamplers[c].factor - 1 ||
            downsamplers[c].accumulator != 0.0)
            return false;
        if (upsamplers[c].tapsPerPhase < 1 || downsamplers[c].tapsPerPhase < 1)
            return false;
    }
    return true;
}

// Each frame pushes one input per channel, draws the sub-samples, splits them into two bands,
// shapes and sums these, and filters down to one output. All running state stays in the members,
// so RenderWithKernels can take over in the next block.
void Kestrovane::RenderDirect(double** inputs, double** outputs, int nFrames, double fadeLength,
                              int fadeLengthWhole)
{
    // Frame by frame through the records' own per-sample steps.
    const double dLow = lowDrive * saturationAmount;
    const double dHigh = saturationAmount * highDrive;
    const double gOut = outputGain * makeupGain;
    for (int i = 0; i < nFrames; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            const double in = inputs[c][i];
            // A NaN or infinity would stay in the recursive crossover state, so such samples enter
            // as silence.
            upsamplers[c].Push(std::isfinite(in) ? in * inputGain : 0.0);
        }
        for (int s = 0; s < oversampling; ++s)
        {
            double low[2], high[2];
            for (int c = 0; c < 2; ++c)
            {
                const double u = upsamplers[c].Next();
                CrossoverState& x = crossover[c];
                // One-pole low-pass; the high band is the remainder, so the two add back to u
                // apart from rounding. With b = 0.1, a = 0.9, state 0 and u = 1, low is 0.1 and
                // high 0.9.
                x.state = x.b * u + x.a * x.state;
                low[c] = x.state;
                high[c] = u - x.state;
            }
            // Order is low left, low right, high left, high right; LoadKernelState relies on it
            // when it takes n < 2 as the low band.
            const double bandOut[4] = {
                shaperUnits[0].Step(low[0], kLowEnvelopeScale, dLow),
                shaperUnits[1].Step(low[1], kLowEnvelopeScale, dLow),
                shaperUnits[2].Step(high[0], kHighEnvelopeScale, dHigh),
                shaperUnits[3].Step(high[1], kHighEnvelopeScale, dHigh),
            };
            for (int c = 0; c < 2; ++c)
                downsamplers[c].Push(
                    Clip((bandOut[c] * lowLevel + bandOut[2 + c] * highLevel) * gOut));
        }
        double out[2];
        // Clipped again because the down-sampling filter can overshoot a signal already held
        // within the limit.
        for (int c = 0; c < 2; ++c)
            out[c] = Clip(downsamplers[c].TakeOutput());
        if (fadeActive)
        {
            int c = fadeCounter < 0 ? 0 : fadeCounter;
            if (c > fadeLengthWhole + 100)
                c = fadeLengthWhole + 100;
            // With a length just below 6615, c = 0 gives about 1/6615 and c = 6614 a hair over 1,
            // clamped to 1. At c = fadeLengthWhole, c + 1 exceeds the length, so the ramp ends at
            // full gain without a jump.
            const double g = Clamp01((c + 1) / (fadeLength + kFadeEpsilon));
            out[0] *= g;
            out[1] *= g;
            fadeCounter = c + 1;
            if (c >= fadeLengthWhole)
            {
                fadeActive = false;
                fadeCounter = 0;
            }
        }
        outputs[0][i] = out[0];
        outputs[1][i] = out[1];
        FollowOutput(out[0], out[1]);
    }
}

// Copies the members into the kernels' lane layout; StoreKernelState is the way back, so state
// that the kernels advance must appear in both. The prefix must hold at least the larger tap
// count, or row P - 1 - k would be negative.
void Kestrovane::LoadKernelState(double fadeLength, int fadeLengthWhole)
{
    EngineKernelState& st = kernelState;
    constexpr int P = kEnginePrefixFrames;

    // Filters, lane 2s + c: sub-sample s takes up-sampler phase s and down-sampler row 3 - s.
    st.upTaps = std::max(upsamplers[0].tapsPerPhase, upsamplers[1].tapsPerPhase);
    st.downTaps = std::max(downsamplers[0].tapsPerPhase, downsamplers[1].tapsPerPhase);
    for (int k = 0; k < st.upTaps; ++k)
        for (int s = 0; s < 4; ++s)
            for (int c = 0; c < 2; ++c)
            {
                const PolyphaseUpsampler& up = upsamplers[c];
                // A channel with fewer taps is padded with zeros so that both lanes can share the
                // longer loop.
                const bool used = k < up.tapsPerPhase;
                st.upCoefficients[k][2 * s + c] = used ? up.coefficients[s][k] : 0.0;
                st.x[P - 1 - k][2 * s + c] = used ? up.history[0][k] : 0.0;
            }
    for (int k = 0; k < st.downTaps; ++k)
        for (int s = 0; s < 4; ++s)
            for (int c = 0; c < 2; ++c)
            {
                const PolyphaseDownsampler& down = downsamplers[c];
                const bool used = k < down.tapsPerPhase;
                st.downCoefficients[k][2 * s + c] = used ? down.coefficients[3 - s][k] : 0.0;
                // Each down-sampler row has its own history, while the up-sampler's row 0 serves
                // all its phases. Sub-sample 0 belongs to row 3, the phase KernelsApply demands at
                // a frame's start.
                st.w[P - 1 - k][2 * s + c] = used ? down.history[3 - s][k] : 0.0;
            }
    for (int s = 0; s < 4; ++s)
        for (int c = 0; c < 2; ++c)
            st.upGain[2 * s + c] = upsamplers[c].gain;

    st.inputGain = inputGain;
    for (int c = 0; c < 2; ++c)
    {
        st.crossoverA[c] = crossover[c].a;
        st.crossoverB[c] = crossover[c].b;
        st.crossoverLow[c] = crossover[c].state;
    }
    const double dLow = lowDrive * saturationAmount;
    const double dHigh = saturationAmount * highDrive;
    bool sameShape = true;
    bool riseNeedsFloor = false;
    for (int n = 0; n < 4; ++n)
    {
        const DynamicShaperUnit& unit = shaperUnits[n];
        const bool lowBand = n < 2;
        st.unitDrive[n] = lowBand ? dLow : dHigh;
        st.unitEnvelopeScale[n] = lowBand ? kLowEnvelopeScale : kHighEnvelopeScale;
        st.unitLevel[n] = lowBand ? lowLevel : highLevel;
        st.shapes[n] = unit.shape;
        st.shapeK[n] = unit.k;
        st.unitRise[n] = unit.rise;
        st.unitFall[n] = unit.fall;
        st.unitFloor[n] = unit.floor;
        st.unitEnvelope[n] = unit.envelope;
        st.unitLastMagnitude[n] = unit.lastMagnitude;
        sameShape = sameShape && unit.shape == shaperUnits[0].shape;
        // A rise from an envelope in [0, 1] ends at or above 1 - rise (in this rounding), so the
        // floor test can be left to the falls when 1 - rise is not below the floor.
        const bool inRange = unit.rise >= 0.0 && unit.rise <= 1.0 && unit.fall >= 0.0 &&
                             unit.fall <= 1.0 && unit.envelope >= 0.0 && unit.envelope <= 1.0;
        // The negated comparison also catches NaN. A rise of 0.2 with a floor of 0.001 gives 0.8,
        // so no test is needed; one failing unit turns it on for all four.
        if (!inRange || !(1.0 - unit.rise >= unit.floor))
            riseNeedsFloor = true;
        if (unit.shape == nullptr)
            sameShape = false;
    }
    st.riseNeedsFloor = riseNeedsFloor;
    // One special kind covers all four lanes, so mixed shapes or a null function take the generic
    // kind.
    st.shapeKind = sameShape ? ShapeKindOf(shaperUnits[0].shape) : kEngineShapeGeneric;
    st.bandGain = outputGain * makeupGain;

    st.fadeLength = fadeLength;
    st.fadeLengthWhole = fadeLengthWhole;
    st.fadeActive = fadeActive;
    st.fadeCounter = fadeCounter;

    // Followers in member order; the averaging ones run the same step with one coefficient.
    for (int n = 0; n < 6; ++n)
    {
        st.followLevel[n] = envelopes[n].level;
        st.followAttack[n] = envelopes[n].attackCoef;
        st.followRelease[n] = envelopes[n].releaseCoef;
        st.followFloor[n] = envelopes[n].floor;
    }
    for (int n = 6; n < 8; ++n)
    {
        st.followLevel[n] = envelopes[n].meanSquare;
        st.followAttack[n] = envelopes[n].averageCoef;
        st.followRelease[n] = envelopes[n].averageCoef;
        // No level can fall below minus infinity, so the floor has no effect on the averaging
        // followers.
        st.followFloor[n] = -std::numeric_limits<double>::infinity();
    }
}

// Reads the prefix rows as the latest history, in the same P - 1 - k order as LoadKernelState, and
// leaves the resamplers at a frame boundary so that either render path can continue.
void Kestrovane::StoreKernelState(int frames)
{
    const EngineKernelState& st = kernelState;
    constexpr int P = kEnginePrefixFrames;
    for (int c = 0; c < 2; ++c)
    {
        PolyphaseUpsampler& up = upsamplers[c];
        for (int p = 0; p < 4; ++p)
            for (int k = 0; k < up.tapsPerPhase; ++k)
                up.history[p][k] = st.x[P - 1 - k][c];
        // LoadKernelState does not set lastPhaseSums, so without a rendered frame the old outputs
        // must stay.
        if (frames > 0)
            for (int p = 0; p < 4; ++p)
                up.phaseOutputs[p] = st.lastPhaseSums[2 * p + c];
        up.phase = 0;

        PolyphaseDownsampler& down = downsamplers[c];
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < down.tapsPerPhase; ++k)
                down.history[3 - s][k] = st.w[P - 1 - k][2 * s + c];
        down.accumulator = 0.0;
        down.phase = down.factor - 1;

        crossover[c].state = st.crossoverLow[c];
    }
    for (int n = 0; n < 4; ++n)
    {
        shaperUnits[n].envelope = st.unitEnvelope[n];
        shaperUnits[n].lastMagnitude = st.unitLastMagnitude[n];
    }
    for (int n = 0; n < 6; ++n)
        envelopes[n].level = st.followLevel[n];
    for (int n = 6; n < 8; ++n)
        envelopes[n].meanSquare = st.followLevel[n];
    fadeActive = st.fadeActive;
    fadeCounter = st.fadeCounter;
}

void Kestrovane::RenderWithKernels(double** inputs, double** outputs, int nFrames,
                                   double fadeLength, int fadeLengthWhole)
{
    LoadKernelState(fadeLength, fadeLengthWhole);
    switch (enginePath)
    {
    case EnginePath::Avx512:
        engine_avx512::RenderSaturated(kernelState, inputs[0], inputs[1], outputs[0], outputs[1],
                                       nFrames);
        break;
    case EnginePath::Avx2:
        engine_avx2::RenderSaturated(kernelState, inputs[0], inputs[1], outputs[0], outputs[1],
                                     nFrames);
        break;
    case EnginePath::Baseline:
    case EnginePath::Direct:
    default:
        engine_baseline::RenderSaturated(kernelState, inputs[0], inputs[1], outputs[0], outputs[1],
                                         nFrames);
        break;
    }
    StoreKernelState(nFrames);
}

// Needs attachedEditor to be set, which RenderBlock tests. The readouts get the raw peak, so
// levels above full scale reach them, while bars, markers and stored levels are held within 0 to
// 1.
void Kestrovane::HandOverMeters()
{
    IGraphics* editor = attachedEditor;
    editor->PushValueToControl(peakReadoutIndex[0], envelopes[0].level);
    editor->PushValueToControl(peakReadoutIndex[1], envelopes[1].level);
    // The editor creates these controls; until it has, there is nothing to feed.
    if (levelBar[0])
        levelBar[0]->ApplyPlugValue(Clamp01(envelopes[0].level));
    if (levelBar[1])
        levelBar[1]->ApplyPlugValue(Clamp01(envelopes[1].level));
    if (peakMarker[0])
        peakMarker[0]->ApplyPlugValue(Clamp01(envelopes[2].level));
    if (peakMarker[1])
        peakMarker[1]->ApplyPlugValue(Clamp01(envelopes[3].level));
    slowPeak[0].store(Clamp01(envelopes[5].level), std::memory_order_relaxed);
    slowPeak[1].store(Clamp01(envelopes[4].level), std::memory_order_relaxed);
    rmsLevel[0].store(Clamp01(std::sqrt(envelopes[6].meanSquare + kFollowerRmsOffset)),
                      std::memory_order_relaxed);
    rmsLevel[1].store(Clamp01(std::sqrt(envelopes[7].meanSquare + kFollowerRmsOffset)),
                      std::memory_order_relaxed);
}
