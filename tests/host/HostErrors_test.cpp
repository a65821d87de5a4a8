/*
 * Runs the built host's process command on small generated files and checks its exit code, its
 * messages and what it leaves on disk. Files that cannot be read or written give 1, wrong
 * arguments give 2, and help or a finished render gives 0. Each test that needs files works in a
 * ScratchFolder of its own, filled before the host starts.
 */
#include "HostRun.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
// A short 16-bit WAV file of a ramp, with the given channel count.
bool WriteWav(const std::string& path, int channels, int frames = 2000)
{
    SF_INFO info = {};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    // Interleaved, so the count is frames times channels, while sf_writef_short below takes and
    // returns frames.
    std::vector<short> samples(static_cast<size_t>(frames * channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>((i * 37) % 20000 - 10000);
    const bool ok = sf_writef_short(f, samples.data(), frames) == frames;
    // The close comes first in the condition so that the file is closed even after a short write.
    return sf_close(f) == 0 && ok;
}

void WriteText(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the host opens it.
    std::ofstream(path, std::ios::binary) << text;
}
} // namespace

TEST(ProcessCommand, FailuresNameTheFileAndLeaveNoOutput)
{
    ScratchFolder dir;
    // Without a folder the path is empty and File("stereo.wav") would name /stereo.wav, so the
    // test stops here.
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(WriteWav(dir.File("stereo.wav"), 2));
    ASSERT_TRUE(WriteWav(dir.File("three.wav"), 3));
    WriteText(dir.File("notes.wav"), "these are not samples\n");
    std::filesystem::create_directory(dir.File("folder"));
    // Taken once all inputs exist. The cases share the folder, so anything a run leaves behind
    // shows as a difference.
    const std::vector<std::string> before = dir.Entries();

    // The file at fault may be the input or the output, so the path the message must contain has a
    // field of its own.
    struct FailureCase
    {
        const char* what;
        std::string in;
        std::string out;
        std::string named;
        const char* cause;
    };
    const FailureCase kCases[] = {
        {"missing input", dir.File("absent.wav"), dir.File("out.wav"), dir.File("absent.wav"),
         "No such file"},
        {"unreadable format", dir.File("notes.wav"), dir.File("out.wav"), dir.File("notes.wav"),
         "not an audio file (no format the host reads)"},
        {"three channels", dir.File("three.wav"), dir.File("out.wav"), dir.File("three.wav"),
         "3 channels"},
        {"output folder missing", dir.File("stereo.wav"), dir.File("nowhere/out.wav"),
         dir.File("nowhere/out.wav"), "cannot be written"},
        {"output is a folder", dir.File("stereo.wav"), dir.File("folder"), dir.File("folder"), ""},
    };
    for (const FailureCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        const HostResult r = RunHost({"process", c.in, c.out});
        // RunHost leaves -1 when a signal ends the program, so a crash does not pass for a
        // reported failure.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(LineCount(r.err), 1) << r.err;
        // rfind with position 0 matches only at the start of the text, which makes this a prefix
        // test.
        EXPECT_EQ(r.err.rfind("kestrovane process: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        // Nothing new in the folder: no output, no partial file.
        EXPECT_EQ(dir.Entries(), before);
        // Entries lists only the top level, so a file written inside the folder has to be looked
        // for separately.
        EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
    }
}

TEST(ProcessCommand, UsageErrorsExitWithTwo)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteWav(dir.File("in.wav"), 1));
    // The input is a valid file, so the arguments alone are left to cause the error.
    const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
    const std::vector<std::vector<std::string>> kCases = {
        {"process"},
        {"process", in},
        {"process", in, out, dir.File("third.wav")},
        {"process", "--frobnicate", in, out},
        {"process", in, out, "--block"},
        {"process", in, out, "--block", "0"},
        {"process", in, out, "--block", "many"},
    };
    for (const std::vector<std::string>& args : kCases)
    {
        SCOPED_TRACE(args.size() > 1 ? args.back() : args[0]);
        const HostResult r = RunHost(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(LineCount(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("kestrovane process: ", 0), 0u) << r.err;
        EXPECT_FALSE(FileExists(out));
    }
}

TEST(ProcessCommand, HelpExitsWithZero)
{
    // Asked-for help belongs on standard output, and it needs no file names.
    const HostResult r = RunHost({"process", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("usage: kestrovane process IN OUT", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(ProcessCommand, MonoAndStereoFilesProduceOutputOfTheSameShape)
{
    ScratchFolder dir;
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        // The channel count in the names keeps the stereo run from finding the mono run's output.
        const std::string in = dir.File("in" + std::to_string(channels) + ".wav");
        const std::string out = dir.File("out" + std::to_string(channels) + ".wav");
        ASSERT_TRUE(WriteWav(in, channels, 3000));
        const HostResult r = RunHost({"process", in, out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // libsndfile wants the format field zero before it opens a file for reading.
        SF_INFO info = {};
        SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.samplerate, 44100);
        // As many frames as went in: the render neither cuts the end nor adds a tail.
        EXPECT_EQ(info.frames, 3000);
        sf_close(f);
        EXPECT_FALSE(FileExists(out + ".partial"));
    }
}
