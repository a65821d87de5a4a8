/*
 * Drives a Kestrovane instance through parameter changes, resets, preset recall, state reads and
 * rendered blocks, then reads its engine fields directly. Two kinds of check are used: fields
 * against formulas or table rows, and the output of one instance against a twin whose fade is
 * switched off. Hooks and blocks share state, chiefly the fade counter, the fade length and the
 * pending latency, so the order of calls matters. A hook may start or lengthen a fade, and it is
 * the rendered blocks that move the counter on. Many tests therefore run enough frames to finish
 * the construction fade before they trigger the event under test.
 */
#include "EngineTestSupport.h"

#include "editor/MeterScale.h"
#include "editor/Meters.h"
#include "platform/WDL_HeapBuf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace enginetest;

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Runs processed frames of silence in one block per call.
void RunFrames(Kestrovane& plug, int frames)
{
    // The frame count is also passed as the block size, so one call handles all the frames.
    // Outside bypass this moves a running fade counter by exactly that number; during bypass the
    // counter stays put.
    const Stereo in{std::vector<double>(frames, 0.0), std::vector<double>(frames, 0.0)};
    Render(plug, in, frames);
}
} // namespace

TEST(KestrovaneHandleParamChange, GainsAndSaturationTakeTheirEngineForm)
{
    auto plug = MakePlugin();
    // The framework's decibel conversion, exp(dB * 0.1151292546497), is 10^(dB/20) to 13 digits.
    SetParam(*plug, kInGain, -24.0);
    // Exact equality holds because the expected value is the same product and the same exp. The
    // next check divides by the true amplitude, about 0.0631 for -24 dB, which makes its tolerance
    // relative and independent of the gain.
    EXPECT_EQ(plug->inputGain, std::exp(-24.0 * 0.1151292546497));
    EXPECT_NEAR(plug->inputGain / std::pow(10.0, -24.0 / 20.0), 1.0, 1e-12);
    SetParam(*plug, kInGain, 0.0);
    EXPECT_EQ(plug->inputGain, 1.0);
    SetParam(*plug, kOutGain, 12.0);
    EXPECT_NEAR(plug->outputGain / std::pow(10.0, 12.0 / 20.0), 1.0, 1e-12);
    SetParam(*plug, kSaturation, 100.0);
    EXPECT_EQ(plug->saturationAmount, 1.0);
    SetParam(*plug, kSaturation, 37.5);
    // Written as a product because the comparison is exact; dividing by 100 may round differently
    // in the last bit.
    EXPECT_EQ(plug->saturationAmount, 37.5 * 0.01);
}

TEST(KestrovaneHandleParamChange, VoicingCoefficientsAtFortyFourPointOneKilohertz)
{
    struct VoicingCase
    {
        int voicing;
        // A rise of 0 means that neither rise nor fall is given, as for voicing 2, and the loop
        // then skips both checks.
        double rise;
        double fall;
        double crossoverA; // 0: not given
    };
    // The figures have ten decimals, hence the tolerance of 5e-11, half a unit in the last place.
    const VoicingCase kCases[] = {
        {0, 0.9660560683, 0.9901318961, 0.9939630720},
        {2, 0.0, 0.0, 0.8672084908},
        {4, 0.7369419906, 0.9160732747, 0.0},
        {5, 0.0000119131, 0.0385442742, 0.0},
    };
    for (const VoicingCase& c : kCases)
    {
        SCOPED_TRACE(c.voicing);
        auto plug = MakePlugin();
        SetParam(*plug, kPresetSat, c.voicing);
        for (const DynamicShaperUnit& unit : plug->shaperUnits)
        {
            if (c.rise != 0.0)
            {
                EXPECT_NEAR(unit.rise, c.rise, 5e-11);
                EXPECT_NEAR(unit.fall, c.fall, 5e-11);
            }
            // Compared outside the condition, so a case without an expected rise still shows that
            // the units agree with the first one.
            EXPECT_EQ(unit.rise, plug->shaperUnits[0].rise);
        }
        const VoicingRow& row = kVoicingRows[c.voicing];
        // The crossover coefficient is taken at four times the plug-in rate. For voicing 0, with
        // its crossover at 170 Hz, this is exp(-2 pi * 170 / 176400), about 0.993963. Using the
        // plain rate would move the crossover frequency. The comparison below is exact, so the
        // grouping of the division matters too.
        const double a = std::exp(-kTwoPi * (row.crossoverHz / (4 * 44100.0)));
        for (const CrossoverState& x : plug->crossover)
        {
            EXPECT_EQ(x.a, a);
            EXPECT_EQ(x.b, 1.0 - a);
            if (c.crossoverA != 0.0)
            {
                EXPECT_NEAR(x.a, c.crossoverA, 5e-11);
            }
        }
    }
}

TEST(KestrovaneHandleParamChange, VoicingRowsCopyTheTable)
{
    auto plug = MakePlugin();
    SetParam(*plug, kPresetSat, 4);
    EXPECT_EQ(plug->lowDrive, 1.0);
    EXPECT_EQ(plug->highDrive, 1.0);
    // Levels are stored as amplitudes, not decibels: 0 dB is exp(0), which is exactly 1.
    EXPECT_EQ(plug->lowLevel, 1.0);
    EXPECT_EQ(plug->highLevel, 1.0);
    EXPECT_EQ(plug->makeupGain, 1.0);
    EXPECT_EQ(plug->crossoverHz, 2200.0);
    EXPECT_EQ(plug->shaperTime, 745.0);
    EXPECT_EQ(plug->shaperUnits[3].shape, &ShapeRootNormalised);

    SetParam(*plug, kPresetSat, 0);
    EXPECT_EQ(plug->lowDrive, 3.4);
    // 3.14 dB gives an amplitude of about 1.4355, and the -1 dB makeup below about 0.8913.
    EXPECT_NEAR(plug->lowLevel, std::pow(10.0, 3.14 / 20.0), 1e-15);
    EXPECT_NEAR(plug->makeupGain, std::pow(10.0, -1.0 / 20.0), 1e-15);
    EXPECT_EQ(plug->shaperIndex, 3);
    EXPECT_EQ(plug->shaperUnits[0].shape, &ShapeRationalB);

    // Row 5 for 5 and for anything outside 0 to 4 that reaches the hook.
    for (double mode : {5.0, 7.0, -1.0})
    {
        SCOPED_TRACE(mode);
        // Voicing 1 goes in first on each pass. Without it the row 5 values from the pass before
        // would still be there, and a hook that ignored 7 or -1 would go unnoticed.
        SetParam(*plug, kPresetSat, 1);
        // The value is stored in the parameter directly so that 7 and -1 arrive unchanged, and the
        // hook then has to be called by hand.
        plug->GetParam(kPresetSat)->value = mode;
        plug->HandleParamChange(kPresetSat);
        EXPECT_EQ(plug->shaperIndex, 7);
        EXPECT_EQ(plug->lowDrive, 0.005);
        for (const DynamicShaperUnit& unit : plug->shaperUnits)
        {
            EXPECT_EQ(unit.shape, &ShapeTangentBlend);
            EXPECT_EQ(unit.k, 0.45);
        }
    }
}

TEST(KestrovaneHandleParamChange, EveryVoicingLeavesItsRowInTheEngine)
{
    // The typed ln(10) / 20 is the correctly rounded value; std::log(10) / 20 lands one bit above.
    EXPECT_NEAR(kDbToLog, std::log(10.0) / 20.0, 2e-17);
    for (double rate : {44100.0, 96000.0})
        for (int voicing = 0; voicing < 6; ++voicing)
        {
            SCOPED_TRACE(testing::Message() << "voicing " << voicing << " at " << rate);
            auto plug = MakePlugin(rate);
            // From a different row first, so that a field the voicing leaves alone shows.
            SetParam(*plug, kPresetSat, voicing == 5 ? 0 : 5);
            SetParam(*plug, kPresetSat, voicing);
            const VoicingRow& row = kVoicingRows[voicing];
            EXPECT_EQ(plug->lowDrive, row.lowDrive);
            EXPECT_EQ(plug->highDrive, row.highDrive);
            EXPECT_EQ(plug->crossoverHz, row.crossoverHz);
            EXPECT_EQ(plug->shaperTime, row.shaperTime);
            EXPECT_EQ(plug->shaperIndex, row.shaperIndex);
            // Levels as amplitudes exp(dB ln(10) / 20); coefficients at the rate.
            const VoicingSettings expected = SettingsForVoicing(voicing, rate);
            EXPECT_EQ(plug->lowLevel, expected.lowLevel);
            EXPECT_EQ(plug->highLevel, expected.highLevel);
            EXPECT_EQ(plug->makeupGain, expected.makeupGain);
            for (const CrossoverState& x : plug->crossover)
            {
                EXPECT_EQ(x.a, expected.crossoverA);
                EXPECT_EQ(x.b, expected.crossoverB);
            }
            // Two lookups are needed: shaperIndex picks an entry of kShapeIdForIndex, and that
            // entry picks the row of kShapeRows. Using shaperIndex on kShapeRows directly would
            // skip the mapping.
            const ShapeRow& shape = kShapeRows[kShapeIdForIndex[row.shaperIndex]];
            for (const DynamicShaperUnit& unit : plug->shaperUnits)
            {
                EXPECT_EQ(unit.rise, expected.rise);
                EXPECT_EQ(unit.fall, expected.fall);
                EXPECT_EQ(unit.shape, shape.function);
                EXPECT_EQ(unit.k, shape.k);
                EXPECT_EQ(unit.floor, kShaperFloor);
            }
        }
}

// A voicing change replaces coefficients and shapes but must leave the running memory alone.
// Clearing it would put a jump into audio that is already playing.
TEST(KestrovaneHandleParamChange, VoicingKeepsEnvelopesAndCrossoverStates)
{
    auto plug = MakePlugin();
    SetParam(*plug, kSaturation, 80.0);
    // Signal has to pass first, so that the saved states have moved from their starting values and
    // a reset of them would show.
    Render(*plug, Programme(1000, 2), 512);
    const double low = plug->crossover[1].state;
    const double envelope = plug->shaperUnits[2].envelope;
    const double magnitude = plug->shaperUnits[2].lastMagnitude;
    SetParam(*plug, kPresetSat, 3);
    EXPECT_EQ(plug->crossover[1].state, low);
    EXPECT_EQ(plug->shaperUnits[2].envelope, envelope);
    EXPECT_EQ(plug->shaperUnits[2].lastMagnitude, magnitude);
}

TEST(KestrovaneRedesignResamplers, LatencyIsTwentyFourAndZeroWhileBypassed)
{
    // Created without MakePlugin to see the state before the first reset. latencySamples holds the
    // wanted figure at once, while Latency() keeps its old 512 until a reset or a rendered block
    // passes the new one on and clears latencyPending.
    std::unique_ptr<Kestrovane> plug(CreateKestrovane());
    EXPECT_EQ(plug->Latency(), 512);
    EXPECT_TRUE(plug->latencyPending);
    EXPECT_EQ(plug->latencySamples, 24);
    // Taps are spread over four phases: 124 is 4 * 31 here, and 72 is 4 * 18 for the upsamplers.
    EXPECT_EQ(plug->downsamplers[0].taps, 124);
    EXPECT_EQ(plug->downsamplers[1].tapsPerPhase, 31);
    EXPECT_EQ(plug->upsamplers[0].taps, 72);
    EXPECT_EQ(plug->upsamplers[1].tapsPerPhase, 18);
    EXPECT_EQ(plug->upsamplers[0].gain, 4.0);
    EXPECT_EQ(plug->upsamplers[0].phase, 0);
    // The rate must be stored before HandleReset(), which works from the stored value.
    plug->StoreSampleRate(44100.0);
    plug->HandleReset();
    EXPECT_EQ(plug->Latency(), 24);
    EXPECT_FALSE(plug->latencyPending);

    // Bypass on: 0, reported by the next block; the filters and delay lines stay.
    Render(*plug, Programme(300, 1), 300);
    const auto before = std::make_unique<PolyphaseDownsampler>(plug->downsamplers[0]);
    SetParam(*plug, kBypass, 1.0);
    EXPECT_EQ(plug->latencySamples, 0);
    EXPECT_TRUE(plug->latencyPending);
    EXPECT_EQ(plug->Latency(), 24);
    // These bypassed frames deliver the pending latency. They must not run through the
    // downsampler, since its bytes are compared with the copy next.
    RunFrames(*plug, 16);
    EXPECT_EQ(plug->Latency(), 0);
    EXPECT_EQ(std::memcmp(&plug->downsamplers[0], before.get(), sizeof(PolyphaseDownsampler)), 0);

    SetParam(*plug, kBypass, 0.0);
    RunFrames(*plug, 16);
    EXPECT_EQ(plug->Latency(), 24);
}

TEST(KestrovaneRenderBlock, FadeInAfterConstructionLastsFortyFourHundredElevenFrames)
{
    // A ramp from counter 0 at 0.1 s scales processed frame j by min(1, (j + 1) / 4410).
    auto faded = MakePlugin();
    auto plain = MakePlugin();
    ASSERT_TRUE(faded->fadeActive);
    // The twin gets the same path, saturation and input, so the ramp is the one difference between
    // the two outputs.
    plain->fadeActive = false;
    for (auto* p : {faded.get(), plain.get()})
    {
        p->SelectEnginePath(EnginePath::Direct);
        SetParam(*p, kSaturation, 30.0);
    }
    const Stereo in = Programme(4600, 8, 0.5);
    // With blocks of 4410 frames the ramp ends inside the second block: the first leaves the
    // counter at 4410 with the fade still active, and the next frame finishes it.
    const Stereo a = Render(*faded, in, 4410);
    const Stereo b = Render(*plain, in, 4410);
    for (int j = 0; j < 4600; ++j)
    {
        // The divisor is 4410 in effect, as the small addend is lost in rounding. Frame 0 is
        // scaled by 1/4410 and frame 4409 by 1; frame 4410 still belongs to the ramp but stays at
        // 1, which makes 4411 frames.
        const double g = std::min(1.0, (j + 1) / (4410.0 + 2.22045e-15));
        ASSERT_NEAR(a.left[j], b.left[j] * g, 1e-15) << j;
        ASSERT_NEAR(a.right[j], b.right[j] * g, 1e-15) << j;
    }
    EXPECT_FALSE(faded->fadeActive);
    EXPECT_EQ(faded->fadeCounter, 0);
}

TEST(KestrovaneRenderBlock, RampLengthsFollowTheirStarts)
{
    struct RampCase
    {
        const char* start;
        int lastCounter; // Ni: the ramp scales Ni + 1 frames
    };
    // At 44.1 kHz, 0.15 s is 6615 frames and 0.35 s is 15435, and their counters stop one lower.
    // The 0.1 s ramp stops at 4410 itself, so it covers one frame more than its nominal length. Do
    // not derive these limits from seconds times rate alone.
    const RampCase kCases[] = {{"construction", 4410}, {"bypass", 6614}, {"state read", 15434}};
    for (const RampCase& c : kCases)
    {
        SCOPED_TRACE(c.start);
        auto plug = MakePlugin();
        if (std::strcmp(c.start, "construction") != 0)
        {
            RunFrames(*plug, 4411); // the first ramp ends
            ASSERT_FALSE(plug->fadeActive);
            if (std::strcmp(c.start, "bypass") == 0)
            {
                // Switching on starts the ramp, but the counter waits during bypass, so it must be
                // switched off again before frames are counted.
                SetParam(*plug, kBypass, 1.0);
                SetParam(*plug, kBypass, 0.0);
            }
            else
            {
                WDL_HeapBuf chunk;
                // Reading back its own state is enough to start the longer ramp; no setting has to
                // differ.
                ASSERT_TRUE(plug->WriteState(chunk));
                ASSERT_GT(plug->ReadState(chunk, 0), 0);
            }
        }
        ASSERT_TRUE(plug->fadeActive);
        ASSERT_EQ(plug->fadeCounter, 0);
        // The end is tested from both sides: after this many frames the ramp is still active, and
        // a single further frame ends it and sets the counter back to 0.
        RunFrames(*plug, c.lastCounter);
        EXPECT_TRUE(plug->fadeActive);
        EXPECT_EQ(plug->fadeCounter, c.lastCounter);
        RunFrames(*plug, 1);
        EXPECT_FALSE(plug->fadeActive);
        EXPECT_EQ(plug->fadeCounter, 0);
    }
}

TEST(KestrovaneRenderBlock, BypassKeepsTheRampCounterWaiting)
{
    auto plug = MakePlugin();
    RunFrames(*plug, 1000);
    ASSERT_EQ(plug->fadeCounter, 1000);
    SetParam(*plug, kBypass, 1.0);
    EXPECT_TRUE(plug->fadeActive);
    // The length changes at once although the counter stays at 1000, so a running ramp is
    // stretched rather than restarted.
    EXPECT_EQ(plug->fadeSeconds, 0.15);
    RunFrames(*plug, 3000);
    EXPECT_EQ(plug->fadeCounter, 1000);
    SetParam(*plug, kBypass, 0.0);
    EXPECT_EQ(plug->fadeCounter, 1000);
    // The running ramp goes on to Ni = 6614 with the new length.
    RunFrames(*plug, 5614);
    EXPECT_TRUE(plug->fadeActive);
    RunFrames(*plug, 1);
    EXPECT_FALSE(plug->fadeActive);

    // A state read continues a running ramp as well.
    SetParam(*plug, kBypass, 1.0);
    SetParam(*plug, kBypass, 0.0);
    RunFrames(*plug, 2000);
    WDL_HeapBuf chunk;
    ASSERT_TRUE(plug->WriteState(chunk));
    ASSERT_GT(plug->ReadState(chunk, 0), 0);
    EXPECT_EQ(plug->fadeSeconds, 0.35);
    // ReadState runs the Bypass hook too, which keeps the counter.
    EXPECT_EQ(plug->fadeCounter, 2000);
    EXPECT_TRUE(plug->fadeActive);
}

TEST(KestrovaneRenderBlock, RunningRampRestartsOnANewRateAndContinuesThroughBypass)
{
    // A ramp started by a Bypass change is 1000 frames in when the case's event arrives. A reset
    // at a new integer rate starts over from 0 with 0.1 s of the new rate; a Bypass change keeps
    // the counter and goes on with 0.15 s.
    struct RunningRampCase
    {
        const char* event;
        double rate;         // after the event
        int counter;         // the ramp's counter just after it
        double lengthFrames; // N: frame j after the event is scaled by (counter + j + 1) / N
    };
    // Lengths are seconds times the rate after the event: 0.1 * 48000 = 4800, 0.1 * 22050 = 2205
    // and 0.15 * 44100 = 6615.
    const RunningRampCase kCases[] = {
        {"reset at 48 kHz", 48000.0, 0, 4800.0},
        {"reset at 22050 Hz", 22050.0, 0, 2205.0},
        {"bypass on and off", 44100.0, 1000, 6615.0},
    };
    const Stereo before = Programme(1000, 21, 0.5);
    const Stereo after = Programme(7000, 22, 0.5);
    for (const RunningRampCase& c : kCases)
    {
        SCOPED_TRACE(c.event);
        // Both run alike; the plain one's ramp is switched off after the event, so the faded
        // one's output is the plain one's times the ramp.
        auto faded = MakePlugin();
        auto plain = MakePlugin();
        for (Kestrovane* p : {faded.get(), plain.get()})
        {
            p->SelectEnginePath(EnginePath::Direct);
            SetParam(*p, kSaturation, 30.0);
            RunFrames(*p, 4411); // the construction ramp ends
            SetParam(*p, kBypass, 1.0);
            SetParam(*p, kBypass, 0.0);
            Render(*p, before, 1000);
            ASSERT_TRUE(p->fadeActive);
            ASSERT_EQ(p->fadeCounter, 1000);
            if (c.rate != 44100.0)
            {
                p->StoreSampleRate(c.rate);
                p->HandleReset();
            }
            else
            {
                SetParam(*p, kBypass, 1.0);
                SetParam(*p, kBypass, 0.0);
            }
        }
        // Must come after the event, since the event itself would switch the fade on again.
        plain->fadeActive = false;
        const Stereo a = Render(*faded, after, 512);
        const Stereo b = Render(*plain, after, 512);
        for (int j = 0; j < 7000; ++j)
        {
            // After the bypass change, frame 0 is scaled by 1001/6615, about 0.151, and full level
            // comes at frame 5614. After the 48 kHz reset it starts at 1/4800. The 7000 frames
            // outlast each ramp, so the steady part at factor 1 is checked as well.
            const double g = std::min(1.0, (c.counter + j + 1) / c.lengthFrames);
            ASSERT_NEAR(a.left[j], b.left[j] * g, 1e-15) << j;
            ASSERT_NEAR(a.right[j], b.right[j] * g, 1e-15) << j;
        }
        EXPECT_FALSE(faded->fadeActive);
    }
}

TEST(KestrovaneHandleReset, SameIntegerRateRecomputesNothing)
{
    auto plug = MakePlugin();
    SetParam(*plug, kPresetSat, 2);
    // 5000 frames are more than the 4411 of the construction ramp, so a fade found active after
    // the reset could have been started by nothing else.
    RunFrames(*plug, 5000);
    ASSERT_FALSE(plug->fadeActive);
    Render(*plug, Programme(700, 4), 700);
    const auto up = std::make_unique<PolyphaseUpsampler>(plug->upsamplers[0]);
    const CrossoverState crossover = plug->crossover[0];
    const double rise = plug->shaperUnits[0].rise;
    const double release = plug->envelopes[3].releaseCoef;
    // Rates are compared as integers: 44100.5 counts as 44100, so filters and coefficients stay as
    // they are, while meterRate takes the fractional value.
    plug->StoreSampleRate(44100.5);
    plug->HandleReset();
    EXPECT_FALSE(plug->fadeActive);
    EXPECT_EQ(plug->meterRate, 44100.5);
    EXPECT_EQ(plug->lastSampleRate, 44100);
    EXPECT_EQ(std::memcmp(&plug->upsamplers[0], up.get(), sizeof(PolyphaseUpsampler)), 0);
    EXPECT_EQ(std::memcmp(&plug->crossover[0], &crossover, sizeof crossover), 0);
    EXPECT_EQ(plug->shaperUnits[0].rise, rise);
    EXPECT_EQ(plug->envelopes[3].releaseCoef, release);
}

TEST(KestrovaneHandleReset, NewRateRedesignsFadesAndReportsLatency)
{
    auto plug = MakePlugin();
    SetParam(*plug, kPresetSat, 0);
    RunFrames(*plug, 5000);
    plug->downsamplers[1].phase = 1; // a redesign sets it back
    // Leaves fadeSeconds at 0.15, so the 0.1 expected after the reset shows that the reset wrote
    // it. The 7000 frames below then run this ramp out.
    SetParam(*plug, kBypass, 1.0);
    SetParam(*plug, kBypass, 0.0);
    RunFrames(*plug, 7000);
    ASSERT_FALSE(plug->fadeActive);

    plug->StoreSampleRate(48000.0);
    plug->HandleReset();
    EXPECT_TRUE(plug->fadeActive);
    EXPECT_EQ(plug->fadeCounter, 0);
    EXPECT_EQ(plug->fadeSeconds, 0.1);
    EXPECT_EQ(plug->lastSampleRate, 48000);
    EXPECT_EQ(plug->Latency(), 24);
    EXPECT_FALSE(plug->latencyPending);
    EXPECT_EQ(plug->downsamplers[1].phase, 3);
    const double a = std::exp(-kTwoPi * (170.0 / (4 * 48000.0)));
    EXPECT_EQ(plug->crossover[0].a, a);
    EXPECT_EQ(plug->crossover[1].b, 1.0 - a);
    // Frames per millisecond at four times the rate, 192 here. The rise below comes to about
    // 0.96877; with 176.4 for 44.1 kHz the same formula gives the 0.96606 listed for voicing 0
    // above.
    const double m = 4 * 48000.0 * 0.001;
    EXPECT_DOUBLE_EQ(plug->shaperUnits[2].rise, std::exp(-2.0 / (std::pow(25.0, 1.8) * m * 0.001)));
    // The envelopes run at the plain rate, not at four times it: 5 ms is 240 frames, and the 500
    // ms average below is 24000.
    EXPECT_DOUBLE_EQ(plug->envelopes[2].attackCoef,
                     std::exp(kFollowerCurve / (5.0 * 48000.0 * 0.001)));
    EXPECT_DOUBLE_EQ(plug->envelopes[6].averageCoef,
                     std::exp(kFollowerCurve / (500.0 * 48000.0 * 0.001)));
}

TEST(KestrovaneHandleReset, SetsMeterFloorsAndFollowers)
{
    auto plug = MakePlugin();
    // Left untouched after creation, it supplies the values that the disturbed instance has to
    // return to.
    const auto reference = MakePlugin();
    const double floorAmplitude = std::pow(10.0, -24.0 / 20.0);

    // Everything the reset sets is moved elsewhere first, so that a step it leaves out shows.
    struct Floor
    {
        const char* what;
        double* db;
        double* amplitude;
    };
    std::vector<Floor> floors;
    for (IMeter* meter : plug->levelBar)
        if (meter)
            floors.push_back({"level bar", &meter->floorDb, &meter->floorAmplitude});
    for (IMeterRange* band : plug->rangeBand)
        if (band)
            floors.push_back({"range band", &band->floorDb, &band->floorAmplitude});
    for (IMeterBar* marker : plug->peakMarker)
        if (marker)
            floors.push_back({"peak marker", &marker->floorDb, &marker->floorAmplitude});
    ASSERT_NE(plug->scaleMarks, nullptr);
    floors.push_back({"scale", &plug->scaleMarks->lowDb, &plug->scaleMarks->lowAmplitude});
    // Empty meter slots are skipped above, so this count keeps the test from passing with floors
    // missing: six from the meters and one from the scale.
    ASSERT_EQ(floors.size(), 7u);
    for (const Floor& f : floors)
    {
        *f.db = -60.0;
        *f.amplitude = 0.001;
    }
    std::vector<double>& positions = plug->scaleMarks->positions;
    ASSERT_FALSE(positions.empty());
    std::fill(positions.begin(), positions.end(), -1.0);
    // The first six envelopes take follower times and the last two an averaging time, so each
    // group is moved off its values through its own setter.
    for (int i = 0; i < 6; ++i)
        plug->envelopes[i].SetFollowerTimes(50.0, 50.0, 44100.0, -1.0);
    for (int i = 6; i < 8; ++i)
        plug->envelopes[i].SetAveragingTime(50.0, 44100.0);

    // The rate has not changed, so this shows that floors, scale positions and envelope times are
    // set even when a reset skips the filter redesign.
    plug->HandleReset();

    for (const Floor& f : floors)
    {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(*f.db, -24.0);
        EXPECT_NEAR(*f.amplitude, floorAmplitude, 1e-16);
    }
    EXPECT_EQ(positions, reference->scaleMarks->positions);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(plug->envelopes[i].attackCoef, reference->envelopes[i].attackCoef);
        EXPECT_EQ(plug->envelopes[i].releaseCoef, reference->envelopes[i].releaseCoef);
        EXPECT_EQ(plug->envelopes[i].averageCoef, reference->envelopes[i].averageCoef);
    }
    // Fixed figures back up the comparison with the reference, which would miss an error common to
    // both instances. The eight-decimal ones allow half a unit in the last place.
    EXPECT_EQ(plug->envelopes[0].attackCoef, kFollowerInstantCoef);
    EXPECT_NEAR(plug->envelopes[1].releaseCoef, 0.99996710, 5e-9);
    EXPECT_NEAR(plug->envelopes[3].attackCoef, 0.99802764, 5e-9);
    EXPECT_NEAR(plug->envelopes[4].releaseCoef, 0.99999093, 5e-9);
    EXPECT_EQ(plug->envelopes[5].attackCoef, kFollowerInstantCoef);
    EXPECT_NEAR(plug->envelopes[7].averageCoef, 0.99998026, 5e-9);
}

TEST(KestrovaneHandlePresetRecalled, RederivesTheFiveAudioParameters)
{
    auto plug = MakePlugin();
    RunFrames(*plug, 5000);
    // The values go into the parameters without SetParam, so the engine fields checked below have
    // to be brought up to date by the single recall call.
    plug->GetParam(kInGain)->SetClamped(-6.0);
    plug->GetParam(kSaturation)->SetClamped(50.0);
    plug->GetParam(kBypass)->SetClamped(1.0);
    plug->GetParam(kPresetSat)->SetClamped(2.0);
    plug->HandlePresetRecalled();
    EXPECT_NEAR(plug->inputGain / std::pow(10.0, -6.0 / 20.0), 1.0, 1e-12);
    EXPECT_EQ(plug->saturationAmount, 0.5);
    EXPECT_TRUE(plug->bypassed);
    // shaperIndex is not the voicing number: voicing 2 gives 4, voicing 0 gives 3 and row 5 gives
    // 7.
    EXPECT_EQ(plug->shaperIndex, 4);
    EXPECT_TRUE(plug->fadeActive);
    EXPECT_EQ(plug->fadeSeconds, 0.15);
    // One short block is needed for the bypass latency of 0 to be reported.
    RunFrames(*plug, 8);
    EXPECT_EQ(plug->Latency(), 0);
    EXPECT_EQ(plug->fadeCounter, 0); // waits while bypassed
}
