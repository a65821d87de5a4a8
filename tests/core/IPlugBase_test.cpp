/*
 * Sends noise through IPlugBase's host entry point, RenderFromHost, and compares the result with
 * values worked out in the test. PlainPlug shows what the framework does with its own hooks, and
 * FrameworkTestPlug, whose output depends on the previous input, shows whether state carries
 * across blocks. The audio tests cover float and double conversion, slicing, mono operation and
 * the delayed master bypass. The others check the version, the architecture text and the parameter
 * list.
 */
#include "FrameworkTestPlug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// A plug-in that keeps the framework's own hooks.
class PlainPlug : public IPlugRTAS
{
public:
    explicit PlainPlug(int version = 0x00010005)
        : IPlugRTAS(1, "1-1 2-2", 1, "Plain", "", "Maker", version, 1, 2, 512, false, false)
    {
    }
};

// A fixed seed repeats the same signal on each run. Callers give the two channels different seeds,
// so swapped channels show up.
std::vector<float> Noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

// Runs a stereo signal through the plug in blocks of the given length.
void RenderStereo(IPlugBase& plug, const std::vector<float> (&in)[2], std::vector<float> (&out)[2],
                  size_t block)
{
    // The outputs start at -7, outside the noise range of -1 to 1, so a frame that is never
    // written stands out. The block length must be above 0 or the loop would not advance.
    const size_t n = in[0].size();
    out[0].assign(n, -7.0f);
    out[1].assign(n, -7.0f);
    for (size_t at = 0; at < n; at += block)
    {
        // The last block may be shorter: 300 frames in blocks of 64 end with one of 44.
        const int frames = static_cast<int>(std::min(block, n - at));
        const float* ins[2] = {in[0].data() + at, in[1].data() + at};
        float* outs[2] = {out[0].data() + at, out[1].data() + at};
        plug.RenderFromHost(ins, outs, frames);
    }
}

// Comparing bytes tells 0.0 from -0.0, which == would not.
bool BitEqual(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}
} // namespace

TEST(IPlugBase, VersionNumberAndText)
{
    struct VersionCase
    {
        int packed;
        int decimal;
        const char* text;
    };
    // The packed number holds the major version above two bytes for minor and patch. 0x00020A03 is
    // 2, 10 and 3, so its decimal form is 2 * 10000 + 10 * 100 + 3 = 21003.
    const VersionCase kCases[] = {
        {0x00010005, 10005, "v1.0.5"}, {0x00020A03, 21003, "v2.10.3"}, {0x00000000, 0, "v0.0.0"}};
    for (const VersionCase& c : kCases)
    {
        SCOPED_TRACE(c.text);
        const PlainPlug plug(c.packed);
        EXPECT_EQ(plug.VersionNumber(false), c.packed);
        EXPECT_EQ(plug.VersionNumber(true), c.decimal);
        EXPECT_EQ(plug.VersionText(), c.text);
    }
}

TEST(IPlugBase, ArchitectureTextNamesThisBuild)
{
#if defined(__x86_64__)
    EXPECT_EQ(IPlugBase::ArchitectureText(), "x86-64");
#elif defined(__aarch64__)
    EXPECT_EQ(IPlugBase::ArchitectureText(), "arm64");
#else
    EXPECT_FALSE(IPlugBase::ArchitectureText().empty());
#endif
}

TEST(IPlugBase, DefaultHooksReleaseTheMutexAndCopyAudio)
{
    PlainPlug plug;
    plug.HandleReset();
    plug.HandleParamChange(0);
    EXPECT_FALSE(HeldElsewhere(plug.pluginMutex));

    const std::vector<float> in[2] = {Noise(300, 1), Noise(300, 2)};
    std::vector<float> out[2];
    RenderStereo(plug, in, out, 64);
    // Float to double and back loses nothing, so the copy must be exact. It is not delayed either,
    // although the plug reports a latency of 512.
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], in[1]);
    EXPECT_FALSE(HeldElsewhere(plug.pluginMutex));
}

TEST(IPlugBase, RenderConvertsFloatToDoubleAndBack)
{
    FrameworkTestPlug plug;
    plug.scale = 0.3;
    // Include a subnormal float and one near the float limit.
    std::vector<float> in[2] = {Noise(1000, 3), Noise(1000, 4)};
    // Flushing subnormals to zero, or doing the sums in float, would change the results around
    // these two samples.
    in[0][10] = 1e-40f;
    in[1][11] = -3.4e38f;
    std::vector<float> out[2];
    RenderStereo(plug, in, out, 1000);
    for (int c = 0; c < 2; ++c)
    {
        double previous = 0.0;
        for (size_t i = 0; i < in[c].size(); ++i)
        {
            const double x = static_cast<double>(in[c][i]);
            // The sum is made in double and rounded to float once, as the plug does it; rounding
            // at an earlier step could change the last bit.
            const float expected = static_cast<float>(x * 0.3 + previous);
            previous = x;
            ASSERT_TRUE(BitEqual(out[c][i], expected)) << "channel " << c << " frame " << i;
        }
    }
}

TEST(IPlugBase, BlockLengthDoesNotChangeTheOutput)
{
    const std::vector<float> in[2] = {Noise(10000, 5), Noise(10000, 6)};
    std::vector<float> reference[2];
    {
        FrameworkTestPlug plug;
        plug.scale = 0.5;
        RenderStereo(plug, in, reference, 10000); // longer than the default buffers: sliced
    }
    // Blocks of 1 and 7 frames make the previous input cross many block borders, and a lost or
    // repeated frame there would alter the output.
    for (size_t block : {1u, 7u, 64u, 4096u})
    {
        SCOPED_TRACE(block);
        FrameworkTestPlug plug;
        plug.scale = 0.5;
        std::vector<float> out[2];
        RenderStereo(plug, in, out, block);
        EXPECT_EQ(out[0], reference[0]);
        EXPECT_EQ(out[1], reference[1]);
    }
}

TEST(IPlugBase, MonoReadsSilenceAndWritesTheSecondChannelAside)
{
    FrameworkTestPlug plug;
    plug.SetActiveChannels(1, 1);
    plug.scribbleSecondInput = true; // silence must be silence again on the next block
    const std::vector<float> in = Noise(256, 7);
    std::vector<float> out(256, 0.0f);
    // The host hands over one channel: arrays of a single pointer.
    const float* ins[1] = {in.data()};
    float* outs[1] = {out.data()};
    // The plug overwrites its second input with 1.0 after each block, so the second and third
    // rounds show that the silence is written afresh.
    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE(block);
        plug.RenderFromHost(ins, outs, 256);
        EXPECT_TRUE(plug.secondInputSilent);
        // The second channel needs buffers of its own: the plug writes it after the first, and a
        // shared output would replace the sound the host hears.
        EXPECT_NE(plug.lastInputs[1], plug.lastInputs[0]);
        EXPECT_NE(plug.lastOutputs[1], plug.lastOutputs[0]);
        EXPECT_NE(plug.lastOutputs[1], plug.lastInputs[1]);
    }
    // Each round plays the same 256 samples, so the third starts with the last sample of the
    // second, in[255], as its previous input.
    double previous = in[255];
    EXPECT_EQ(out[0], static_cast<float>(double(in[0]) + previous));
    EXPECT_EQ(out[1], static_cast<float>(double(in[1]) + double(in[0])));
}

TEST(IPlugBase, MasterBypassDelaysInputByTheReportedLatency)
{
    for (int latency : {512, 24, 1, 0, IPlugBase::kMaxLatency})
    {
        SCOPED_TRACE(latency);
        FrameworkTestPlug plug;
        plug.ChangeLatency(latency);
        // The largest allowed latency has to be accepted as it is, not reduced.
        EXPECT_EQ(plug.Latency(), latency);
        plug.SetMasterBypass(true);
        const size_t n = 9000;
        const std::vector<float> in[2] = {Noise(n, 8), Noise(n, 9)};
        std::vector<float> out[2];
        RenderStereo(plug, in, out, 100);
        // While bypassed, the plug's own RenderBlock is not called at all.
        EXPECT_EQ(plug.renderCalls, 0);
        for (int c = 0; c < 2; ++c)
        {
            for (size_t i = 0; i < n; ++i)
            {
                // The delay line starts out silent, so the first latency frames are zero and input
                // follows from there. Blocks of 100 frames try delays both longer and shorter than
                // a block; latency 0 is a plain copy.
                const float expected = i < size_t(latency) ? 0.0f : in[c][i - size_t(latency)];
                ASSERT_TRUE(BitEqual(out[c][i], expected)) << "channel " << c << " frame " << i;
            }
        }
    }
}

TEST(IPlugBase, MasterBypassPicksUpTheInputHeardBeforeIt)
{
    // The delay line is fed while the effect runs, so engaging the bypass mid-stream plays the
    // input of the last latency samples, not silence.
    FrameworkTestPlug plug;
    plug.ChangeLatency(24);
    const size_t n = 1000;
    const std::vector<float> in[2] = {Noise(n, 10), Noise(n, 11)};
    std::vector<float> out[2] = {std::vector<float>(n), std::vector<float>(n)};
    for (size_t at = 0; at < n; at += 50)
    {
        // The bypass comes on at frame 500, exactly on a block border.
        plug.SetMasterBypass(at >= 500);
        const float* ins[2] = {in[0].data() + at, in[1].data() + at};
        float* outs[2] = {out[0].data() + at, out[1].data() + at};
        plug.RenderFromHost(ins, outs, 50);
    }
    for (int c = 0; c < 2; ++c)
        for (size_t i = 500; i < n; ++i)
            ASSERT_TRUE(BitEqual(out[c][i], in[c][i - 24])) << "channel " << c << " frame " << i;
}

TEST(IPlugBase, ParameterListAndCountAreTheConstructorsOwn)
{
    const FrameworkTestPlug plug;
    EXPECT_EQ(plug.NParams(), 3);
    EXPECT_EQ(plug.paramCount, 3);
    // An index outside 0 to 2 yields null, so callers have to check before they use the result.
    EXPECT_EQ(plug.GetParam(-1), nullptr);
    EXPECT_EQ(plug.GetParam(3), nullptr);
    EXPECT_EQ(plug.Latency(), FrameworkTestPlug::kInitialLatency);
    EXPECT_EQ(plug.attachedEditor, nullptr);
}
