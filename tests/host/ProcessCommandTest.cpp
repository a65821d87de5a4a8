// kestrovane process with the engine: voicings, latency compensation, bypass, block sizes,
// output formats, parameter clamping and the argument errors.
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
// Runs the process command on synthesised audio and checks the exit code, the messages and, where
// a file should result, the audio written. Each test makes its own scratch folder, writes a float
// WAV into it with the helpers below, calls Process with extra options and reads the output back.
// The tests share no state but the sample rate and those helpers, so they can run in any order.
// Within a test, the exit code is generally asserted before the output is read, because a failed
// run leaves nothing worth comparing.
constexpr int kRate = 44100;

// Two tones and a little noise, louder on the left.
std::vector<float> Programme(int channels, int frames, unsigned seed = 5)
{
    // A fixed seed makes repeated calls return the same samples, so a failure can be reproduced.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> s(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double t = static_cast<double>(i) / kRate;
            // The amplitudes keep the sum inside full scale: at most 0.7 + 0.2 + 0.05 = 0.95 on
            // the left and 0.5 + 0.2 + 0.05 = 0.75 on the right. Raising them could push the
            // source past 1.0.
            const double tone = (c == 0 ? 0.7 : 0.5) * std::sin(2 * M_PI * 220.0 * t) +
                                0.2 * std::sin(2 * M_PI * (c == 0 ? 1250.0 : 3100.0) * t);
            // Noise is drawn once per sample, not per frame, so the two channels differ in noise
            // as well as in tone.
            s[static_cast<size_t>(i * channels + c)] = static_cast<float>(tone) + noise(rng);
        }
    return s;
}

bool WriteFloatWav(const std::string& path, int channels, const std::vector<float>& samples)
{
    // Float samples are stored without rounding or clipping, which the exact comparisons with the
    // source rely on.
    return WriteAudio(path, channels, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples);
}

Audio Read(const std::string& path)
{
    return ReadAudio(path);
}
} // namespace

TEST(ProcessCommand, EveryVoicingSaturatesAStereoFile)
{
    ScratchFolder dir;
    const std::string in = dir.File("in.wav");
    const std::vector<float> source = Programme(2, 30000);
    ASSERT_TRUE(WriteFloatWav(in, 2, source));
    std::vector<Audio> outputs;
    for (int mode = 0; mode <= 5; ++mode)
    {
        SCOPED_TRACE(mode);
        const std::string out = dir.File("mode" + std::to_string(mode) + ".wav");
        // Passes no --bits, so the subtype check below also pins the default for WAV, which is
        // float.
        const HostResult r =
            Process(in, out, {"--saturation", "50", "--mode", std::to_string(mode)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(LineCount(r.out), 1) << r.out;
        EXPECT_NE(r.out.find("2 channels"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("44100 Hz"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("real time"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("dBFS"), std::string::npos) << r.out;
        const Audio a = Read(out);
        ASSERT_EQ(a.channels, 2);
        EXPECT_EQ(a.rate, kRate);
        EXPECT_EQ(a.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        // The length must match the input exactly: latency compensation may neither shorten nor
        // lengthen the file.
        ASSERT_EQ(a.Frames(), 30000u);
        double energy = 0.0;
        for (float v : a.samples)
        {
            // An assertion rather than an expectation, so that a voicing that overshoots reports
            // one sample and not thousands.
            ASSERT_LE(std::fabs(v), 0.999f);
            energy += static_cast<double>(v) * v;
        }
        // Rejects a silent or nearly silent render. Over 60000 samples, a sum of 100 is an RMS of
        // about 0.04, while the source itself sums to roughly 12000.
        EXPECT_GT(energy, 100.0);
        EXPECT_NE(a.samples, source);
        // Compares each voicing with all those before it, 15 pairs in total, so two modes that
        // fall back to the same processing are caught.
        for (const Audio& earlier : outputs)
            EXPECT_NE(a.samples, earlier.samples);
        outputs.push_back(a);
    }
}

TEST(ProcessCommand, MonoFileRendersInEveryVoicing)
{
    ScratchFolder dir;
    const std::string in = dir.File("mono.wav");
    ASSERT_TRUE(WriteFloatWav(in, 1, Programme(1, 8000)));
    for (int mode = 0; mode <= 5; ++mode)
    {
        SCOPED_TRACE(mode);
        const std::string out = dir.File("m" + std::to_string(mode) + ".aiff");
        const HostResult r =
            Process(in, out, {"--saturation", "80", "--mode", std::to_string(mode)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The comma is part of the match: it tells the singular "1 channel," from "1 channels".
        EXPECT_NE(r.out.find("1 channel,"), std::string::npos) << r.out;
        const Audio a = Read(out);
        EXPECT_EQ(a.channels, 1);
        EXPECT_EQ(a.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
        EXPECT_EQ(a.Frames(), 8000u);
    }
}

TEST(ProcessCommand, LatencyCompensationLinesTheOutputUpWithTheInput)
{
    // Voicing 4 at Saturation 0 passes the signal through the filters (band-limited, so not
    // exactly): with compensation the output matches the input best with no shift, without it
    // best 24 frames late.
    ScratchFolder dir;
    const std::string in = dir.File("in.wav");
    const int frames = 12000;
    std::vector<float> source(2 * frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        // The channels carry different tones, so a swap of left and right would also show up as a
        // large error.
        source[2 * i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 330.0 * t) +
                                           0.2 * std::sin(2 * M_PI * 2900.0 * t));
        source[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * M_PI * 710.0 * t));
    }
    ASSERT_TRUE(WriteFloatWav(in, 2, source));
    const std::vector<std::string> clean = {"--mode", "4", "--saturation", "0"};
    ASSERT_EQ(Process(in, dir.File("aligned.wav"), clean).exitCode, 0);
    // The second run differs from the first in this one flag, so any difference between the files
    // comes from compensation.
    std::vector<std::string> late = clean;
    late.push_back("--no-latency-compensation");
    ASSERT_EQ(Process(in, dir.File("late.wav"), late).exitCode, 0);

    const Audio aligned = Read(dir.File("aligned.wav"));
    const Audio raw = Read(dir.File("late.wav"));
    ASSERT_EQ(aligned.Frames(), static_cast<size_t>(frames));
    ASSERT_EQ(raw.Frames(), static_cast<size_t>(frames));
    // The compensated file is the raw output without its first 24 frames.
    for (size_t i = 0; i + 24 < static_cast<size_t>(frames); ++i)
        for (size_t ch = 0; ch < 2; ++ch)
            ASSERT_EQ(aligned.samples[2 * i + ch], raw.samples[2 * (i + 24) + ch]) << i;

    // The filters delay by 24.5 frames and 24 are reported, so the best whole-frame match of the
    // compensated output lies at a shift of 0 or -1, and nowhere else.
    auto error = [&](int lag)
    {
        double e = 0.0;
        // Only the later half is summed, which leaves the start of the render out. Stopping 40
        // frames early keeps i + lag in range: with lags from -4 to 3, the frames read run from
        // 5996 to 11962 of 12000.
        for (int i = 6000; i < frames - 40; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const double d = aligned.samples[static_cast<size_t>(2 * (i + lag) + ch)] -
                                 source[static_cast<size_t>(2 * i + ch)];
                e += d * d;
            }
        return e;
    };
    // The errors are sums of squares, so the factor of 4 below asks for twice the difference in
    // amplitude at every other shift.
    const double near = std::min(error(0), error(-1));
    for (int lag : {-4, -3, -2, 1, 2, 3})
        EXPECT_LT(near * 4.0, error(lag)) << "lag " << lag;
}

TEST(ProcessCommand, BypassCopiesTheFileUnchanged)
{
    ScratchFolder dir;
    const std::string in = dir.File("in.wav");
    std::vector<float> source = Programme(2, 5000);
    source[100] = 1.5f; // beyond full scale, passed through as it is
    ASSERT_TRUE(WriteFloatWav(in, 2, source));
    // Full saturation is set on purpose: if bypass did not take effect, the output would differ
    // from the source.
    const HostResult r =
        Process(in, dir.File("out.wav"), {"--bypass", "on", "--saturation", "100"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Read(dir.File("out.wav")).samples, source);
}

TEST(ProcessCommand, BlockSizeDoesNotChangeTheOutput)
{
    ScratchFolder dir;
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(WriteFloatWav(in, 2, Programme(2, 6000)));
    std::vector<float> first;
    // 6000 frames do not divide evenly by 37, 512 or 4096 (6000 = 162 * 37 + 6), so a remainder at
    // the end is covered too. The run with block 1 becomes the reference for the others.
    for (const char* block : {"1", "37", "512", "4096"})
    {
        SCOPED_TRACE(block);
        const std::string out = dir.File(std::string("b") + block + ".wav");
        const HostResult r =
            Process(in, out, {"--saturation", "70", "--mode", "2", "--block", block});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Audio a = Read(out);
        if (first.empty())
            first = a.samples;
        else
            EXPECT_EQ(a.samples, first);
    }
}

TEST(ProcessCommand, OutputFormatFollowsTheExtensionAndBits)
{
    ScratchFolder dir;
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(WriteFloatWav(in, 2, Programme(2, 3000)));
    struct FormatCase
    {
        const char* name;
        std::vector<std::string> extra;
        int major;
        int subtype;
    };
    // An empty option list tests the default: float for WAV and AIFF, but 24-bit for FLAC, which
    // stores integers only. The upper-case "out.AIFF" checks that the extension's case is ignored.
    const FormatCase kCases[] = {
        {"out.wav", {}, SF_FORMAT_WAV, SF_FORMAT_FLOAT},
        {"out16.wav", {"--bits", "16"}, SF_FORMAT_WAV, SF_FORMAT_PCM_16},
        {"out.aif", {"--bits", "24"}, SF_FORMAT_AIFF, SF_FORMAT_PCM_24},
        {"out.AIFF", {}, SF_FORMAT_AIFF, SF_FORMAT_FLOAT},
        {"out.flac", {}, SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
        {"out16.flac", {"--bits", "16"}, SF_FORMAT_FLAC, SF_FORMAT_PCM_16},
    };
    for (const FormatCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const HostResult r = Process(in, dir.File(c.name), c.extra);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Audio a = Read(dir.File(c.name));
        // libsndfile packs the container and the sample encoding into one integer; the two masks
        // separate them.
        EXPECT_EQ(a.format & SF_FORMAT_TYPEMASK, c.major);
        EXPECT_EQ(a.format & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(a.Frames(), 3000u);
    }
}

TEST(ProcessCommand, OutOfRangeValuesAreClampedWithAWarning)
{
    ScratchFolder dir;
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(WriteFloatWav(in, 2, Programme(2, 4000)));
    // The value -40 starts with a dash and must still be read as the value of --in-gain, not as
    // another option.
    const HostResult clamped = Process(in, dir.File("clamped.wav"),
                                       {"--saturation", "150", "--in-gain", "-40", "--mode", "9"});
    ASSERT_EQ(clamped.exitCode, 0) << clamped.err;
    EXPECT_EQ(LineCount(clamped.err), 3) << clamped.err;
    EXPECT_NE(clamped.err.find("warning: --saturation 150"), std::string::npos) << clamped.err;
    EXPECT_NE(clamped.err.find("warning: --in-gain -40"), std::string::npos) << clamped.err;
    EXPECT_NE(clamped.err.find("warning: --mode 9"), std::string::npos) << clamped.err;
    // Renders at the limits themselves, 100, -24 and 5. Equal samples prove which values the first
    // run was clamped to, and the empty error text proves that a limit counts as in range.
    const HostResult limits = Process(in, dir.File("limits.wav"),
                                      {"--saturation", "100", "--in-gain", "-24", "--mode", "5"});
    ASSERT_EQ(limits.exitCode, 0) << limits.err;
    EXPECT_EQ(limits.err, "");
    EXPECT_EQ(Read(dir.File("clamped.wav")).samples, Read(dir.File("limits.wav")).samples);
}

TEST(ProcessCommand, BadOptionValuesAreUsageErrors)
{
    ScratchFolder dir;
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(WriteFloatWav(in, 1, Programme(1, 1000)));
    const std::string out = dir.File("out.wav");
    // Unlike a number out of range, these are refused, not clamped. "nan" and "inf" matter because
    // common number parsers accept them, and the one-element cases leave an option without its
    // value.
    const std::vector<std::vector<std::string>> kCases = {
        {"--saturation", "lots"}, {"--in-gain"},           {"--out-gain", "nan"}, {"--mode", "2.5"},
        {"--mode", "two"},        {"--bypass", "maybe"},   {"--bypass"},          {"--bits", "12"},
        {"--bits", "32"},         {"--saturation", "inf"},
    };
    for (const std::vector<std::string>& extra : kCases)
    {
        SCOPED_TRACE(extra[0] + (extra.size() > 1 ? " " + extra[1] : ""));
        const HostResult r = Process(in, out, extra);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(LineCount(r.err), 1) << r.err;
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(r.err.rfind("kestrovane process: ", 0), 0u) << r.err;
        // All cases share one output path, so a file left by one of them would make the later ones
        // fail as well.
        EXPECT_FALSE(FileExists(out));
    }
}

TEST(ProcessCommand, UnknownOutputFormatFailsWithoutAFile)
{
    ScratchFolder dir;
    const std::string in = dir.File("in.wav");
    ASSERT_TRUE(WriteFloatWav(in, 2, Programme(2, 1000)));
    // Taken after the input is written, so the comparison at the end also catches a temporary file
    // left behind, not just the output.
    const std::vector<std::string> before = dir.Entries();
    // MPEG-4 audio is one libsndfile does not write.
    const HostResult r = Process(in, dir.File("out.m4a"));
    // A format that cannot be written is a failure of the run, 1, as opposed to the 2 given for a
    // malformed option value.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(LineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(dir.File("out.m4a")), std::string::npos) << r.err;
    EXPECT_EQ(dir.Entries(), before);
}
