/*
 * Renders generated signals through RenderBlock and checks the samples, the meters and the state
 * left behind. The accuracy tests set up a plug-in, copy its starting state into a
 * ReferenceEngine, process the same input in both and compare; the rest check properties such as
 * folded harmonics, block-size independence, exact bypass, the output clip and the handling of
 * non-finite input. Tests of the processing path run once for each engine path the processor
 * supports. A reference must be built after the parameters are set and before the plug-in renders,
 * or the two start from different states.
 */
#include "EngineTestSupport.h"

#include "editor/Meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace enginetest;

namespace
{
// Compares the bytes because == would call -0.0 and 0.0 equal and a NaN unequal to itself.
bool BitEqual(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Equality here is ==, so the sign of a zero is not checked. A failed ASSERT leaves only this
// helper, at the first differing frame; the calling test goes on with its other checks.
void ExpectSameSamples(const Stereo& a, const Stereo& b)
{
    ASSERT_EQ(a.left.size(), b.left.size());
    for (size_t i = 0; i < a.left.size(); ++i)
    {
        ASSERT_EQ(a.left[i], b.left[i]) << "left frame " << i;
        ASSERT_EQ(a.right[i], b.right[i]) << "right frame " << i;
    }
}

// The AVX2 and AVX-512 kernels fuse the filters' multiply-adds, so their samples may differ from
// the reference in the last bits; the others match it bit for bit.
bool FusesFilters(EnginePath path)
{
    return path == EnginePath::Avx2 || path == EnginePath::Avx512;
}
// An absolute bound: near full scale it is about 4500 steps of a double, far above last-bit
// differences yet far below anything audible.
constexpr double kFusedTolerance = 1e-12;

// Picks the strictness by path, so a kernel that begins to fuse its filters must also be added to
// FusesFilters or it will be held to exact equality.
void ExpectReferenceSamples(EnginePath path, const Stereo& out, const Stereo& expected)
{
    if (!FusesFilters(path))
    {
        ExpectSameSamples(out, expected);
        return;
    }
    ASSERT_EQ(out.left.size(), expected.left.size());
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], expected.left[i], kFusedTolerance) << "left frame " << i;
        ASSERT_NEAR(out.right[i], expected.right[i], kFusedTolerance) << "right frame " << i;
    }
}

// The same choice for a single follower or filter state. It uses EXPECT, so one wrong value does
// not hide the ones checked after it.
void ExpectReferenceValue(EnginePath path, double value, double expected)
{
    if (FusesFilters(path))
        EXPECT_NEAR(value, expected, kFusedTolerance);
    else
        EXPECT_EQ(value, expected);
}

// Amplitude of the component at hz in x[start, start + count); exact when the stretch holds
// whole cycles of every component present.
double ComponentAmplitude(const std::vector<double>& x, size_t start, size_t count, double hz,
                          double rate)
{
    // Correlates the stretch with a cosine and a sine at hz, so the phase of the component does
    // not matter. A sine of amplitude A sums to A * count / 2, hence the factor 2 / count: 0.5
    // over 4410 frames gives 1102.5, and 2 * 1102.5 / 4410 is 0.5 again.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double angle = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        re += x[start + i] * std::cos(angle);
        im -= x[start + i] * std::sin(angle);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(count);
}

// A plug-in with both gains off their neutral setting, so that a gain left out of a path shows up
// in the comparison. The path check is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::unique_ptr<Kestrovane> VoicedPlugin(int voicing, double saturation, EnginePath path)
{
    auto plug = MakePlugin();
    EXPECT_TRUE(plug->SelectEnginePath(path));
    SetParam(*plug, kInGain, 6.0);
    SetParam(*plug, kOutGain, -3.0);
    SetParam(*plug, kSaturation, saturation);
    SetParam(*plug, kPresetSat, voicing);
    return plug;
}
} // namespace

TEST(KestrovaneRenderBlock, EveryPathMatchesTheReferenceInEveryVoicing)
{
    // Programme changes section every 700 frames and repeats after 2800, so 6000 frames pass
    // through loud noise, quiet noise, silence and sine twice and then start on loud noise again.
    const Stereo in = Programme(6000, 3);
    for (int voicing = 0; voicing <= 5; ++voicing)
        for (EnginePath path : SupportedPaths())
        {
            SCOPED_TRACE(testing::Message() << "voicing " << voicing << " path " << PathName(path));
            auto plug = VoicedPlugin(voicing, 50.0, path);
            // Copies the filter histories, envelopes, followers and fade position as they stand
            // now. Rendering first would advance them and shift the reference against the output.
            ReferenceEngine reference(*plug, voicing);
            Stereo expected;
            reference.Process(in, expected);
            const Stereo out = Render(*plug, in, 512);
            ExpectReferenceSamples(path, out, expected);
            // The end state is compared as well as the samples, since a drift in a follower need
            // not show in the output. Followers 0 to 5 hold peak levels, 6 and 7 mean squares.
            for (int n = 0; n < 6; ++n)
                ExpectReferenceValue(path, plug->envelopes[n].level, reference.follower[n]);
            ExpectReferenceValue(path, plug->envelopes[6].meanSquare, reference.follower[6]);
            ExpectReferenceValue(path, plug->envelopes[7].meanSquare, reference.follower[7]);
            for (int c = 0; c < 2; ++c)
                ExpectReferenceValue(path, plug->crossover[c].state, reference.low[c]);
            for (int n = 0; n < 4; ++n)
            {
                ExpectReferenceValue(path, plug->shaperUnits[n].envelope, reference.envelope[n]);
                ExpectReferenceValue(path, plug->shaperUnits[n].lastMagnitude,
                                     reference.lastMagnitude[n]);
            }
        }
}

TEST(KestrovaneRenderBlock, SaturatedHighSineFoldsBackFarBelowItsFundamental)
{
    // 9 kHz at -6 dBFS, Saturation 100 %, in voicings that stay clear of the host-rate clip.
    // Harmonic h (3 and up) lies above the host's Nyquist frequency and must be filtered away at
    // the high rate; what is left of it folds back to |9000 h - 44100 round(9000 h / 44100)| Hz.
    // Everything repeats every 49 frames (900 Hz), so 4410 frames hold whole cycles of each
    // component, and harmonics 3 to 24 fold onto every multiple of 900 Hz but 9 and 18 kHz.
    constexpr double kRate = 44100.0;
    constexpr double kToneHz = 9000.0;
    // These 8820 frames (0.2 s) are rendered but not measured, which keeps the filling filters and
    // rising envelopes out of the result. They are 180 repeats of the 49-frame pattern.
    constexpr size_t kSettle = 8820;
    constexpr size_t kWindow = 4410;
    struct AliasCase
    {
        int voicing;
        double boundDb; // strongest folded harmonic relative to the fundamental
    };
    // The bounds differ because each voicing's curve produces harmonics of its own strength. -39
    // dB allows a folded harmonic about 1.1 % of the fundamental, -21 dB about 8.9 %.
    const AliasCase kCases[] = {{2, -32.0}, {4, -39.0}, {5, -21.0}};
    Stereo in{std::vector<double>(kSettle + kWindow), std::vector<double>(kSettle + kWindow)};
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        in.left[i] = 0.5 * std::sin(2.0 * M_PI * kToneHz * static_cast<double>(i) / kRate);
        // The inverted tone drives a curve that is not symmetric from its other side, so one
        // render measures both polarities.
        in.right[i] = -in.left[i];
    }
    for (const AliasCase& c : kCases)
        for (EnginePath path : SupportedPaths())
        {
            SCOPED_TRACE(testing::Message()
                         << "voicing " << c.voicing << " path " << PathName(path));
            auto plug = MakePlugin();
            ASSERT_TRUE(plug->SelectEnginePath(path));
            SetParam(*plug, kSaturation, 100.0);
            SetParam(*plug, kPresetSat, c.voicing);
            const Stereo out = Render(*plug, in, 512);
            for (const std::vector<double>* channel : {&out.left, &out.right})
            {
                const double fundamental =
                    ComponentAmplitude(*channel, kSettle, kWindow, kToneHz, kRate);
                double worstDb = -400.0;
                int worstHarmonic = 0;
                // Harmonic 2 lies at 18 kHz, below Nyquist, and is legitimate output. Harmonics 25
                // to 46 fold onto the same frequencies as 24 down to 3 (25 and 24 both land on
                // 4500 Hz), so going further would measure nothing new; the number reported is the
                // lowest harmonic that lands there.
                for (int h = 3; h <= 24; ++h)
                {
                    const double hz = kToneHz * h;
                    // Distance to the nearest multiple of the rate: harmonic 3 is 27000 Hz, one
                    // rate away from -17100, so it appears at 17100 Hz; harmonic 5 is 45000 Hz and
                    // appears at 900 Hz.
                    const double folded = std::fabs(hz - kRate * std::round(hz / kRate));
                    const double level =
                        ComponentAmplitude(*channel, kSettle, kWindow, folded, kRate);
                    const double db = 20.0 * std::log10(level / fundamental);
                    if (db > worstDb)
                    {
                        worstDb = db;
                        worstHarmonic = h;
                    }
                }
                EXPECT_LT(worstDb, c.boundDb) << "harmonic " << worstHarmonic;
            }
        }
}

TEST(KestrovaneRenderBlock, CurvesOutsideTheKernelsGoThroughTheUnitPointer)
{
    // Shapes no voicing reaches, and units that disagree, take the per-lane call.
    const Stereo in = Programme(3000, 5);
    const ShapeFunction kCurves[] = {ShapeQuadratic,   ShapePowerKnee,      ShapeAsymPolynomial,
                                     ShapeAbsRational, ShapeSinePolynomial, ShapeRationalA};
    for (EnginePath path : SupportedPaths())
        for (int mixed = 0; mixed < 2; ++mixed)
            for (ShapeFunction curve : kCurves)
            {
                SCOPED_TRACE(PathName(path));
                auto plug = VoicedPlugin(1, 80.0, path);
                ReferenceEngine reference(*plug, 1);
                for (int n = 0; n < 4; ++n)
                {
                    // Only the curve is swapped; drive, envelope times and band levels stay those
                    // of voicing 1 in both engines. In the mixed pass unit 2, the left channel's
                    // high band, gets a different curve from the other three.
                    plug->shaperUnits[n].shape = (mixed && n == 2) ? ShapeRootNormalised : curve;
                    reference.shape[n] = plug->shaperUnits[n].shape;
                }
                Stereo expected;
                reference.Process(in, expected);
                ExpectReferenceSamples(path, Render(*plug, in, 300), expected);
            }
}

TEST(KestrovaneRenderBlock, OutputDoesNotDependOnTheBlockSize)
{
    const Stereo in = Programme(9000, 9);
    for (EnginePath path : SupportedPaths())
    {
        SCOPED_TRACE(PathName(path));
        Stereo first;
        bool haveFirst = false;
        // None of the sizes above 1 divides 9000, so those runs also end in a shorter block: 9
        // frames after blocks of 37, 808 after blocks of 4096.
        for (int block : {1, 37, 512, 4096})
        {
            auto plug = VoicedPlugin(2, 70.0, path);
            const Stereo out = Render(*plug, in, block);
            if (haveFirst)
                ExpectSameSamples(out, first);
            // Each run is compared with the one before it. The comparison is exact even on the
            // fusing paths, because both sides come from the same kernel.
            first = out;
            haveFirst = true;
        }
    }
}

TEST(KestrovaneRenderBlock, BypassCopiesEverySampleBitForBit)
{
    auto plug = MakePlugin();
    // Full saturation and a high input gain would visibly change the samples if any of the
    // processing reached the bypassed output.
    SetParam(*plug, kSaturation, 100.0);
    SetParam(*plug, kInGain, 24.0);
    SetParam(*plug, kBypass, 1.0);
    Stereo in = Programme(2000, 4, 3.0);
    in.left[10] = std::numeric_limits<double>::infinity();
    in.right[11] = -7.5;
    in.left[12] = -0.0;
    in.right[13] = 1e300;
    // Taken after the parameter changes and before rendering; finding both unchanged afterwards
    // shows that bypass leaves the processing state alone.
    const auto fadeCounter = plug->fadeCounter;
    const auto crossoverState = plug->crossover[0].state;
    const Stereo out = Render(*plug, in, 333);
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_TRUE(BitEqual(out.left[i], in.left[i])) << i;
        ASSERT_TRUE(BitEqual(out.right[i], in.right[i])) << i;
    }
    EXPECT_EQ(plug->fadeCounter, fadeCounter);
    EXPECT_EQ(plug->crossover[0].state, crossoverState);
    // The meters follow the copied input.
    EXPECT_GT(plug->envelopes[1].level, 1.0);
}

TEST(KestrovaneRenderBlock, BypassedNonFiniteInputDoesNotStickInTheMeters)
{
    auto plug = MakePlugin();
    SetParam(*plug, kBypass, 1.0);
    Stereo in = Programme(4000, 9, 0.8);
    in.left[100] = std::numeric_limits<double>::quiet_NaN();
    in.right[101] = std::numeric_limits<double>::infinity();
    in.left[102] = -std::numeric_limits<double>::infinity();
    in.right[103] = 1e300; // its square overflows
    const Stereo out = Render(*plug, in, 256);
    // The copy stays exact; only what the followers see is made safe.
    EXPECT_TRUE(std::isnan(out.left[100]));
    EXPECT_TRUE(std::isinf(out.right[101]));
    // The followers are recursive: each new level is computed from the last, so a single NaN would
    // stay in them for good. Thousands of ordinary frames follow the bad ones here, and the levels
    // must have remained finite.
    for (const VU_Envelope& e : plug->envelopes)
    {
        EXPECT_TRUE(std::isfinite(e.level));
        EXPECT_TRUE(std::isfinite(e.meanSquare));
    }
    // Half a minute of silence brings the fast peak meters back to zero, even from the ceiling.
    const Stereo silence{std::vector<double>(1323000), std::vector<double>(1323000)};
    Render(*plug, silence, 4096);
    // Exactly zero, not merely small: a follower that falls below its floor is set to 0.
    EXPECT_EQ(plug->envelopes[0].level, 0.0);
    EXPECT_EQ(plug->envelopes[1].level, 0.0);
}

TEST(KestrovaneRenderBlock, ProcessedOutputNeverExceedsTheClip)
{
    Stereo in = Programme(4000, 6, 50.0);
    // Finite, so the rule that turns non-finite input into 0 does not apply, and the input gain
    // still multiplies it. It tests the clip at the far end of the range.
    in.left[100] = 1e308;
    in.right[200] = -1e308;
    in.left[300] = std::numeric_limits<double>::quiet_NaN();
    in.right[400] = -std::numeric_limits<double>::infinity();
    for (int voicing = 0; voicing <= 5; ++voicing)
        for (EnginePath path : SupportedPaths())
        {
            SCOPED_TRACE(testing::Message() << "voicing " << voicing << " path " << PathName(path));
            auto plug = MakePlugin();
            plug->SelectEnginePath(path);
            SetParam(*plug, kInGain, 24.0);
            SetParam(*plug, kOutGain, 24.0);
            SetParam(*plug, kSaturation, 100.0);
            SetParam(*plug, kPresetSat, voicing);
            const Stereo out = Render(*plug, in, 512);
            for (size_t i = 0; i < out.left.size(); ++i)
            {
                // A NaN fails this too, since any comparison with NaN is false.
                ASSERT_LE(std::fabs(out.left[i]), 0.999) << i;
                ASSERT_LE(std::fabs(out.right[i]), 0.999) << i;
            }
        }
}

TEST(KestrovaneRenderBlock, SilenceInGivesExactSilenceOut)
{
    for (EnginePath path : SupportedPaths())
    {
        SCOPED_TRACE(PathName(path));
        auto plug = VoicedPlugin(3, 100.0, path);
        // Zero in must give zero out even for a curve that does not pass through 0, because a
        // shaper unit returns 0 for magnitudes below 2^-54 instead of evaluating its curve.
        const Stereo in{std::vector<double>(5000, 0.0), std::vector<double>(5000, 0.0)};
        const Stereo out = Render(*plug, in, 512);
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_EQ(out.left[i], 0.0);
            ASSERT_EQ(out.right[i], 0.0);
        }
        for (int n = 0; n < 6; ++n)
            EXPECT_EQ(plug->envelopes[n].level, 0.0);
    }
}

TEST(KestrovaneRenderBlock, NonFiniteInputIsProcessedAsSilence)
{
    // A NaN or infinite input sample enters as 0, so no state turns non-finite and the channel
    // goes on working; everything else is as if the sample had been 0.
    const Stereo clean = Programme(3000, 12, 0.8);
    Stereo poisoned = clean;
    Stereo zeroed = clean;
    // Two neighbours in the loud section, the first frame of the quiet one and a frame inside the
    // silent one. The right channel gets minus infinity at the even indices and plus infinity at
    // the odd ones.
    const int kBad[] = {50, 51, 700, 1999};
    for (int i : kBad)
    {
        poisoned.left[i] = std::numeric_limits<double>::quiet_NaN();
        poisoned.right[i] = i % 2 ? std::numeric_limits<double>::infinity()
                                  : -std::numeric_limits<double>::infinity();
        zeroed.left[i] = 0.0;
        zeroed.right[i] = 0.0;
    }
    for (EnginePath path : SupportedPaths())
    {
        SCOPED_TRACE(PathName(path));
        auto a = VoicedPlugin(0, 60.0, path);
        auto b = VoicedPlugin(0, 60.0, path);
        const Stereo outPoisoned = Render(*a, poisoned, 256);
        const Stereo outZeroed = Render(*b, zeroed, 256);
        ExpectSameSamples(outPoisoned, outZeroed);
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(std::isfinite(a->crossover[c].state));
        double late = 0.0;
        // Frames 2500 on hold sine and then loud noise, well past the last bad sample at 1999, so
        // a channel that had gone dead or stuck at 0 would fail here.
        for (size_t i = 2500; i < outPoisoned.left.size(); ++i)
            late = std::max(late, std::fabs(outPoisoned.left[i]) + std::fabs(outPoisoned.right[i]));
        EXPECT_GT(late, 0.01);
    }
}

TEST(KestrovaneRenderBlock, ZeroFramesWritesNothingAndStillHandsOverTheMeters)
{
    auto plug = MakePlugin();
    SetParam(*plug, kBypass, 1.0);
    double l = 0.0, r = 0.0;
    // Marker values that a zero-frame block must leave in place.
    double out[2] = {42.0, 43.0};
    double* inputs[2] = {&l, &r};
    double* outputs[2] = {&out[0], &out[1]};
    plug->RenderBlock(inputs, outputs, 0);
    EXPECT_EQ(out[0], 42.0);
    EXPECT_EQ(out[1], 43.0);
    // The bypass latency was reported by the empty block.
    EXPECT_EQ(plug->Latency(), 0);
    EXPECT_FALSE(plug->latencyPending);
    // With a mean square of 0 the level is the root of the small constant added under it, about
    // 4.712e-8, so even silence gives a value above 0.
    EXPECT_NEAR(plug->rmsLevel[1].load(), std::sqrt(2.22045e-15), 1e-12);
}

TEST(KestrovaneRenderBlock, MetersTakeTheLastFrameLevels)
{
    auto plug = MakePlugin();
    SetParam(*plug, kSaturation, 40.0);
    Stereo in = Programme(3000, 14, 0.9);
    // Mono: the right input is silence.
    std::fill(in.right.begin(), in.right.end(), 0.0);
    Render(*plug, in, 512);
    auto clamp01 = [](double v) { return std::min(std::max(v, 0.0), 1.0); };
    EXPECT_GT(plug->envelopes[0].level, 0.0);
    EXPECT_EQ(plug->envelopes[1].level, 0.0);
    // The slow followers are stored crossed: number 5 follows the left channel and number 4 the
    // right, so the left slowPeak is compared with envelope 5.
    EXPECT_EQ(plug->slowPeak[0].load(), clamp01(plug->envelopes[5].level));
    EXPECT_EQ(plug->slowPeak[1].load(), 0.0);
    // Taken under the block's rounding toward zero, so within an ulp of this one.
    EXPECT_DOUBLE_EQ(plug->rmsLevel[0].load(),
                     clamp01(std::sqrt(plug->envelopes[6].meanSquare + 2.22045e-15)));
    EXPECT_NEAR(plug->rmsLevel[1].load(), 4.712e-8, 1e-11);
    ASSERT_NE(plug->levelBar[0], nullptr);
    ASSERT_NE(plug->peakMarker[1], nullptr);
    // The bars show the first pair of followers and the peak markers the second, each limited to 0
    // to 1.
    EXPECT_EQ(plug->levelBar[0]->Level(), clamp01(plug->envelopes[0].level));
    EXPECT_EQ(plug->peakMarker[0]->Level(), clamp01(plug->envelopes[2].level));
    EXPECT_EQ(plug->peakMarker[1]->Level(), 0.0);
}
