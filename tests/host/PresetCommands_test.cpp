// kestrovane save and show, and process --load / --factory, run as a user would.
#include "HostRun.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
bool WriteStereoWav(const std::string& path, int frames = 4000)
{
    SF_INFO info = {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.6f * static_cast<float>(((i * 7919) % 2000) / 1000.0 - 1.0);
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The value show prints after a label such as "Saturation:".
std::string Shown(const std::string& out, const std::string& label)
{
    const size_t at = out.find(label);
    if (at == std::string::npos)
        return "(missing)";
    size_t start = out.find_first_not_of(' ', at + label.size());
    return out.substr(start, out.find('\n', start) - start);
}
} // namespace

TEST(SaveCommand, WritesEachFormByExtension)
{
    ScratchFolder dir;
    struct Case
    {
        const char* name;
        size_t size;
    };
    const Case cases[] = {
        {"s.fxp", 136}, {"s.fxb", 168}, {"s.txt", 144}, {"s.state", 68}, {"s", 68}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HostResult r = RunHost(
            {"save", dir.File(c.name), "--saturation", "12.5", "--mode", "3", "--out-gain", "-6"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadWholeFile(dir.File(c.name)).size(), c.size);
    }
    EXPECT_EQ(ReadWholeFile(dir.File("s.txt")),
              "Kestrovane_MakePresetFromNamedParams(\"preset\",5, kInGain, 0.000000, kOutGain, "
              "-6.000000, "
              "kSaturation, 12.500000, kBypass, false, kPresetSat, 3);");
    for (const std::string& name : dir.Entries())
        EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
}

TEST(ShowCommand, PrintsWhatEachFileHolds)
{
    ScratchFolder dir;
    for (const char* name : {"s.fxp", "s.txt", "s.state"})
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(RunHost({"save", dir.File(name), "--in-gain", "30", "--saturation", "40",
                           "--bypass", "on", "--mode", "4"})
                      .exitCode,
                  0);
        const HostResult r = RunHost({"show", dir.File(name)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Shown(r.out, "In Gain:"), "24.00 dB"); // 30 was clamped when saved
        EXPECT_EQ(Shown(r.out, "Out Gain:"), "0.00 dB");
        EXPECT_EQ(Shown(r.out, "Saturation:"), "40.00 %");
        EXPECT_EQ(Shown(r.out, "Bypass:"), "on");
        EXPECT_EQ(Shown(r.out, "Saturation Mode:"), "4");
        EXPECT_EQ(Shown(r.out, "Saturation range:"), "Default Values");
    }
    EXPECT_EQ(Shown(RunHost({"show", dir.File("s.txt")}).out, "Name:"), "\"preset\"");
    EXPECT_EQ(Shown(RunHost({"show", dir.File("s.fxp")}).out, "Name:"), "(none)");

    ASSERT_EQ(RunHost({"save", dir.File("b.fxb")}).exitCode, 0);
    const HostResult bank = RunHost({"show", dir.File("b.fxb")});
    ASSERT_EQ(bank.exitCode, 0) << bank.err;
    EXPECT_EQ(Shown(bank.out, "Kind:"), "bank file (FXB)");
    EXPECT_NE(bank.err.find("Loaded from FXB"), std::string::npos) << bank.err;
}

TEST(ShowCommand, RefusedFilesExitWithOne)
{
    ScratchFolder dir;
    ASSERT_EQ(RunHost({"save", dir.File("good.fxp")}).exitCode, 0);
    std::string other = ReadWholeFile(dir.File("good.fxp"));
    other[19] = 'X';
    Write(dir.File("other.fxp"), other);
    Write(dir.File("short.fxp"), "CcnK");
    Write(dir.File("junk.txt"), "not a preset at all");
    Write(dir.File("empty.state"), "");
    struct Case
    {
        std::string file;
        const char* cause;
    };
    const Case cases[] = {
        {dir.File("other.fxp"), "another plug-in (id '1X3X'"},
        {dir.File("short.fxp"), "too short"},
        {dir.File("junk.txt"), "Error Loading Preset"},
        {dir.File("empty.state"), "holds no state"},
        {dir.File("missing.fxb"), "cannot be opened"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const HostResult r = RunHost({"show", c.file});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("kestrovane show: " + c.file + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(SaveCommand, UsageAndFailures)
{
    ScratchFolder dir;
    const std::vector<std::vector<std::string>> usage = {
        {"save"},
        {"save", dir.File("a.fxp"), dir.File("b.fxp")},
        {"save", dir.File("a.fxp"), "--in-gain", "loud"},
        {"save", dir.File("a.fxp"), "--bypass", "maybe"},
        {"save", dir.File("a.fxp"), "--mode"},
        {"save", dir.File("a.fxp"), "--factory", "Kestrovane-G"},
        {"save", dir.File("a.fxp"), "--load"},
        {"save", dir.File("a.fxp"), "--load", dir.File("x.fxp"), "--factory", "Kestrovane-A"},
        {"save", dir.File("a.fxp"), "--frobnicate"},
        {"show"},
        {"show", dir.File("a"), dir.File("b")},
    };
    for (const std::vector<std::string>& args : usage)
    {
        SCOPED_TRACE(args.back());
        const HostResult r = RunHost(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(LineCount(r.err), 1) << r.err;
    }
    for (const char* name : {"nowhere/a.fxp", "nowhere/a.txt", "nowhere/a.state"})
    {
        const HostResult r = RunHost({"save", dir.File(name)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(dir.File(name) + ": cannot be written"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(dir.Entries().empty());
    for (const char* command : {"save", "show"})
    {
        const HostResult r = RunHost({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: kestrovane ") + command, 0), 0u) << r.out;
    }
}

TEST(SaveCommand, ConvertsBetweenForms)
{
    ScratchFolder dir;
    ASSERT_EQ(
        RunHost({"save", dir.File("a.txt"), "--factory", "Kestrovane-C", "--saturation", "7.25"})
            .exitCode,
        0);
    ASSERT_EQ(RunHost({"save", dir.File("b.fxp"), "--load", dir.File("a.txt")}).exitCode, 0);
    ASSERT_EQ(
        RunHost({"save", dir.File("c.state"), "--load", dir.File("b.fxp"), "--in-gain", "-1.5"})
            .exitCode,
        0);
    const HostResult r = RunHost({"show", dir.File("c.state")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Shown(r.out, "In Gain:"), "-1.50 dB");
    EXPECT_EQ(Shown(r.out, "Saturation:"), "7.25 %");
    EXPECT_EQ(Shown(r.out, "Saturation Mode:"), "2");
}

TEST(ProcessCommand, LoadSoundsLikeTheSameFlags)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteStereoWav(dir.File("in.wav")));
    const std::vector<std::string> flags = {"--in-gain", "3", "--saturation", "60",
                                            "--mode",    "2", "--out-gain",   "-2"};
    std::vector<std::string> direct = {"process", dir.File("in.wav"), dir.File("direct.wav")};
    direct.insert(direct.end(), flags.begin(), flags.end());
    ASSERT_EQ(RunHost(direct).exitCode, 0);
    const std::string reference = ReadWholeFile(dir.File("direct.wav"));

    for (const char* name : {"s.fxp", "s.txt", "s.state"})
    {
        SCOPED_TRACE(name);
        std::vector<std::string> save = {"save", dir.File(name)};
        save.insert(save.end(), flags.begin(), flags.end());
        ASSERT_EQ(RunHost(save).exitCode, 0);
        const std::string out = dir.File(std::string("loaded-") + name + ".wav");
        const HostResult r =
            RunHost({"process", dir.File("in.wav"), out, "--load", dir.File(name)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadWholeFile(out), reference);
    }
    // A flag given beside --load wins over the loaded value.
    const HostResult over = RunHost({"process", dir.File("in.wav"), dir.File("over.wav"), "--load",
                                     dir.File("s.fxp"), "--mode", "5"});
    ASSERT_EQ(over.exitCode, 0) << over.err;
    std::vector<std::string> five = direct;
    five[2] = dir.File("five.wav");
    five[8] = "5";
    ASSERT_EQ(RunHost(five).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir.File("over.wav")), ReadWholeFile(dir.File("five.wav")));
}

TEST(ProcessCommand, FactoryPresetSoundsLikeItsMode)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteStereoWav(dir.File("in.wav")));
    const HostResult r = RunHost({"process", dir.File("in.wav"), dir.File("c.wav"), "--factory",
                                  "Kestrovane-C", "--saturation", "50"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Preset Loaded-> Kestrovane-C"), std::string::npos) << r.err;
    ASSERT_EQ(RunHost({"process", dir.File("in.wav"), dir.File("m.wav"), "--mode", "2",
                       "--saturation", "50"})
                  .exitCode,
              0);
    EXPECT_EQ(ReadWholeFile(dir.File("c.wav")), ReadWholeFile(dir.File("m.wav")));
}

TEST(ProcessCommand, RefusedLoadIsAnErrorAndWritesNothing)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteStereoWav(dir.File("in.wav")));
    Write(dir.File("junk.txt"), "Kestrovane_MakePresetFromNamedParams(\"short\");");
    Write(dir.File("junk.fxp"), std::string(200, 'x'));
    for (const char* name : {"junk.txt", "junk.fxp", "missing.fxp"})
    {
        SCOPED_TRACE(name);
        const HostResult r =
            RunHost({"process", dir.File("in.wav"), dir.File("out.wav"), "--load", dir.File(name)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("kestrovane process: " + dir.File(name) + ": "), std::string::npos)
            << r.err;
        EXPECT_FALSE(FileExists(dir.File("out.wav")));
    }
    const HostResult junk = RunHost(
        {"process", dir.File("in.wav"), dir.File("out.wav"), "--load", dir.File("junk.txt")});
    EXPECT_NE(junk.err.find("Error Loading Preset"), std::string::npos) << junk.err;
}

TEST(ShowCommand, NamesAreShownWithControlCharactersEscaped)
{
    ScratchFolder dir;
    Write(dir.File("n.txt"),
          "Kestrovane_MakePresetFromNamedParams(\"\x1b[2J\x07q\\\",5, kInGain, 1.000000, kOutGain, "
          "0.000000, kSaturation, 0.000000, kBypass, false, kPresetSat, 1);");
    ASSERT_EQ(RunHost({"save", dir.File("p.fxp")}).exitCode, 0);
    std::string program = ReadWholeFile(dir.File("p.fxp"));
    program.replace(28, 6, "\x1b]0;t\x07");
    Write(dir.File("p.fxp"), program);
    const struct
    {
        const char* file;
        const char* name;
    } kCases[] = {{"n.txt", "\"\\x1b[2J\\x07q\\\\\""}, {"p.fxp", "\"\\x1b]0;t\\x07\""}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.file);
        const HostResult r = RunHost({"show", dir.File(c.file)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Shown(r.out, "Name:"), c.name);
        EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos);
    }
}
