// kestrovane save and show, and process --load / --factory, run as a user would.
#include "HostRun.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// Makes the input for the process tests with libsndfile directly: 44.1 kHz stereo float, with
// values within -0.6 to 0.6 that are the same in each run, so two renders of it can be compared
// byte by byte. Returns false if the file cannot be opened, fully written or closed.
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
    // sf_close stands first so that it runs even after a short write; with "ok" in front, the file
    // would then stay open.
    return sf_close(f) == 0 && ok;
}

void Write(const std::string& path, const std::string& bytes)
{
    // The stream lives only for this statement, so the file is closed when Write returns. Bytes go
    // out unchanged, zeros included, and an existing file is emptied first.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The value show prints after a label such as "Saturation:".
std::string Shown(const std::string& out, const std::string& label)
{
    const size_t at = out.find(label);
    if (at == std::string::npos)
        return "(missing)";
    // Skips the padding after the label, then takes the rest of the line: "Saturation:   40.00 %"
    // gives "40.00 %". Without a newline the length runs past the end, and substr stops at the end
    // of the text. The colon belongs to the label, which keeps "Saturation:" apart from
    // "Saturation Mode:".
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
    // Expected sizes in bytes. A state is 8 + 5 * 4 + 5 * 8 = 68 (see StateWith), whatever its
    // values. The size of the text depends on the values: "-6.000000" and "12.500000" take nine
    // characters each, where "0.000000" takes eight.
    const Case cases[] = {{"s.fxp", 136}, {"s.fxb", 168}, {"s.txt", 144}, {"s.state", 68}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A bank holds no setting, so it takes no setting options.
        const bool bank = std::string(c.name) == "s.fxb";
        std::vector<std::string> args = {"save", dir.File(c.name)};
        if (!bank)
            args.insert(args.end(), {"--saturation", "12.5", "--mode", "3", "--out-gain", "-6"});
        const HostResult r = RunHost(args);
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
    // The same five settings go into each form, so show must print the same values whichever file
    // it reads. The files are kept for the checks on names after the loop.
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
    // Bytes 16 to 19 of an FXP hold the plug-in's id. Changing the last one leaves size and
    // structure intact, so the id alone is the reason for the refusal, shown as '1X3X'.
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
    // Command lines refused for their wording alone. None of the files named exists, so exit code
    // 2 instead of 1 shows that the command line is judged first: --load beside --factory is
    // refused as a combination, not because x.fxp is missing.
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
        {"save", dir.File("a.fpx")},
        {"save", dir.File("a")},
        {"save", dir.File("a.fxb"), "--saturation", "5"},
        {"save", dir.File("a.fxb"), "--factory", "Kestrovane-B"},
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
    // Each step sets something the later ones must carry along: --factory Kestrovane-C gives mode
    // 2 and --saturation sets 7.25, then the FXP passes both on, and the last step adds an input
    // gain of -1.5.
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

// Renders once with flags, then once through each file form saved with those flags. Equal bytes
// mean that no form loses a value, or precision, that reaches the output.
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
    // Index 2 is the output file and index 8 the value after --mode (command, two files, then
    // --in-gain 3, --saturation 60, --mode 2). A change to the order of the flags needs a change
    // here.
    five[2] = dir.File("five.wav");
    five[8] = "5";
    ASSERT_EQ(RunHost(five).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(dir.File("over.wav")), ReadWholeFile(dir.File("five.wav")));
}

TEST(ProcessCommand, FactoryPresetSoundsLikeItsMode)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteStereoWav(dir.File("in.wav")));
    // Both runs give --saturation 50, so what remains to compare is what the preset sets: mode 2
    // for Kestrovane-C. A preset that changed a gain would also break the equality.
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

namespace
{
// Passed to runs that meet a FIFO or /dev/zero. Opening a FIFO with nobody at the other end can
// block, and /dev/zero never ends, so a program that tried to read them whole might not return by
// itself.
constexpr int kRunLimitSeconds = 60;

// Works on its own copy, so the caller's bytes stay whole. An n above the length would pad with
// zeros; the callers here pass less.
std::string Cut(std::string bytes, size_t n)
{
    bytes.resize(n);
    return bytes;
}
// Overwrites four bytes with v, highest byte first as FXP files store numbers: 0xFFFFFFF0 at
// offset 56 puts FF FF FF F0 in bytes 56 to 59. The four bytes must already exist, since
// operator[] does not extend the string.
std::string WithWord(std::string bytes, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return bytes;
}
// The raw state of a fresh instance with the five values given.
std::string StateWith(const double (&values)[5])
{
    // 10005.0 takes 8 bytes, the five integers 20 and the five values 40: 68 in all, the size of a
    // saved .state file.
    std::string b;
    // The width of each entry follows from the type of the argument, which is why the integers are
    // cast to int32_t and the first number is written as a double. Bytes keep the order they have
    // in memory, unlike the words WithWord writes.
    auto put = [&b](const auto& v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(10005.0);
    put(int32_t(1));
    put(int32_t(2));
    put(int32_t(0));
    put(int32_t(-8675309));
    put(int32_t(-8675309));
    // The order is input gain, output gain, saturation, bypass, mode, the same as in the text
    // form.
    for (double v : values)
        put(v);
    return b;
}
} // namespace

TEST(ShowCommand, FilesThatAreNoSettingExitWithOneThroughShowAndLoad)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteStereoWav(dir.File("in.wav")));
    ASSERT_EQ(RunHost({"save", dir.File("good.fxp"), "--in-gain", "5"}).exitCode, 0);
    const std::string good = ReadWholeFile(dir.File("good.fxp"));
    ASSERT_EQ(good.size(), 136u);
    // Builds the FXP form that lists single values: the 56 header bytes with "FxCk" at byte 8,
    // then 12 values of 4 bytes, one short of 13.
    std::string plain = Cut(good, 56);
    plain.replace(8, 4, "FxCk");
    plain.append(12 * 4, '\0');
    std::string noise;
    for (int i = 0; i < 300; ++i)
        noise.push_back(static_cast<char>((i * 167 + 13) % 251));

    std::filesystem::create_directory(dir.File("folder"));
    std::filesystem::create_directory(dir.File("folder.fxp"));
    ASSERT_EQ(mkfifo(dir.File("x.fxp").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.File("x.state").c_str(), 0600), 0);
    // A WAV under a .state name: the content has to be checked, whatever the extension says.
    std::filesystem::copy_file(dir.File("in.wav"), dir.File("in.state"));
    Write(dir.File("noise"), noise);
    Write(dir.File("README"), "Kestrovane: a saturation effect.\nSee the manual.\n");
    Write(dir.File("one"), "x");
    // 40 bytes end inside the second value: 28 bytes come before the values, and the other 12 hold
    // one and a half of them.
    Write(dir.File("cut.state"), Cut(StateWith({0, 0, 0, 0, 0}), 40));
    // The first 60 bytes are header, with the chunk size in the last four. Cut at 60, none of the
    // 76 chunk bytes is left; cut at 100, 40 of them are.
    Write(dir.File("cut60.fxp"), Cut(good, 60));
    Write(dir.File("cut100.fxp"), Cut(good, 100));
    Write(dir.File("chunk0.fxp"), WithWord(good, 56, 0));
    // Read as a signed number this is -16; read as unsigned it would be a length of over four
    // billion.
    Write(dir.File("negative.fxp"), WithWord(good, 56, 0xFFFFFFF0u));
    Write(dir.File("plain12.fxp"), plain);
    Write(dir.File("large.txt"), std::string((size_t(1) << 20) + 1, ' '));

    struct Case
    {
        std::string file;
        const char* cause;
    };
    const Case kCases[] = {
        {dir.File("folder"), "is a folder"},
        {dir.File("folder.fxp"), "is a folder"},
        {"/dev/zero", "is not a regular file"},
        {dir.File("x.fxp"), "is not a regular file"},
        {dir.File("x.state"), "is not a regular file"},
        {dir.File("in.wav"), "not a Kestrovane setting"},
        {dir.File("in.state"), "not a Kestrovane setting"},
        {dir.File("noise"), "not a Kestrovane setting"},
        {dir.File("README"), "not a Kestrovane setting"},
        {dir.File("one"), "not a Kestrovane setting"},
        {dir.File("cut.state"), "not a Kestrovane setting (the state is cut short at 40 bytes)"},
        {dir.File("cut60.fxp"), "cut short (a chunk of 76 bytes, 0 in the file)"},
        {dir.File("cut100.fxp"), "cut short (a chunk of 76 bytes, 40 in the file)"},
        {dir.File("chunk0.fxp"), "cut short (the state ends inside its 0-byte chunk)"},
        {dir.File("negative.fxp"), "cut short (chunk size -16)"},
        {dir.File("plain12.fxp"), "cut short (12 of 13 values)"},
        {dir.File("large.txt"), "is too large (1048577 bytes, at most 1048576)"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.file);
        const HostResult shown = RunHost({"show", c.file}, "", kRunLimitSeconds);
        EXPECT_EQ(shown.exitCode, 1);
        EXPECT_EQ(shown.err, "kestrovane show: " + c.file + ": " + c.cause + "\n");
        EXPECT_EQ(shown.out, "");

        const HostResult processed =
            RunHost({"process", dir.File("in.wav"), dir.File("out.wav"), "--load", c.file}, "",
                    kRunLimitSeconds);
        EXPECT_EQ(processed.exitCode, 1);
        // The error text of process is only searched for this line, while show and save must print
        // it and nothing else.
        EXPECT_NE(processed.err.find("kestrovane process: " + c.file + ": " + c.cause + "\n"),
                  std::string::npos)
            << processed.err;
        EXPECT_FALSE(FileExists(dir.File("out.wav")));

        const HostResult saved =
            RunHost({"save", dir.File("out.fxp"), "--load", c.file}, "", kRunLimitSeconds);
        EXPECT_EQ(saved.exitCode, 1);
        EXPECT_EQ(saved.err, "kestrovane save: " + c.file + ": " + c.cause + "\n");
        EXPECT_FALSE(FileExists(dir.File("out.fxp")));
    }
}

TEST(ShowCommand, NamesAreShownWithControlCharactersEscaped)
{
    ScratchFolder dir;
    // The name holds an escape sequence, a bell and a final backslash. That backslash stands
    // before the closing quote and must not be taken as escaping it. The q is not a hex digit, so
    // it ends the \x07 in the source.
    Write(dir.File("n.txt"),
          "Kestrovane_MakePresetFromNamedParams(\"\x1b[2J\x07q\\\",5, kInGain, 1.000000, kOutGain, "
          "0.000000, kSaturation, 0.000000, kBypass, false, kPresetSat, 1);");
    ASSERT_EQ(RunHost({"save", dir.File("p.fxp")}).exitCode, 0);
    std::string program = ReadWholeFile(dir.File("p.fxp"));
    // The name field starts at byte 28. Six bytes replace six, so what follows stays at its
    // offset.
    program.replace(28, 6, "\x1b]0;t\x07");
    Write(dir.File("p.fxp"), program);
    // A backslash in the name is doubled in the output, which tells it apart from one that begins
    // an escape such as \x1b.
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

TEST(ProcessCommand, DamagedBypassIsShownAndAppliedAlike)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteStereoWav(dir.File("in.wav")));
    struct Case
    {
        const char* name;
        double bypass;
        const char* shown;
    };
    // Bypass is stored as a double, so a file can hold something between 0 and 1. 0.3 must count
    // as off and 0.7 as on, in the listing as in the sound.
    const Case kCases[] = {
        {"off.state", 0.0, "off"},
        {"low.state", 0.3, "off"},
        {"high.state", 0.7, "on"},
        {"on.state", 1.0, "on"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Write(dir.File(c.name), StateWith({0.0, 0.0, 40.0, c.bypass, 2.0}));
        const HostResult shown = RunHost({"show", dir.File(c.name)});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(Shown(shown.out, "Bypass:"), c.shown);
        const HostResult r =
            RunHost({"process", dir.File("in.wav"), dir.File(std::string(c.name) + ".wav"),
                     "--load", dir.File(c.name)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const std::string off = ReadWholeFile(dir.File("off.state.wav"));
    const std::string on = ReadWholeFile(dir.File("on.state.wav"));
    // Bypass must change the sound, or the two comparisons below would hold whatever the program
    // did with 0.3 and 0.7.
    EXPECT_NE(off, on);
    EXPECT_EQ(ReadWholeFile(dir.File("low.state.wav")), off);
    EXPECT_EQ(ReadWholeFile(dir.File("high.state.wav")), on);
}

TEST(SaveCommand, SavingOverExistingFiles)
{
    namespace fs = std::filesystem;
    struct Form
    {
        const char* extension;
        size_t size;
    };
    // The text is 142 bytes because only --mode is given: both gains and the saturation are each
    // written as "0.000000".
    const Form kForms[] = {{".fxp", 136}, {".txt", 142}, {".state", 68}};
    for (const Form& form : kForms)
    {
        SCOPED_TRACE(form.extension);
        ScratchFolder dir;
        auto file = [&](const char* stem) { return dir.File(stem + std::string(form.extension)); };
        Write(file("private"), "old");
        fs::permissions(file("private"), fs::perms::owner_read | fs::perms::owner_write);
        Write(file("target"), "old");
        fs::create_symlink("target" + std::string(form.extension), file("link"));
        Write(file("locked"), "old");
        fs::permissions(file("locked"),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::create_symlink("/dev/null", file("device"));
        ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);

        struct Case
        {
            const char* what;
            std::string path;
            const char* cause; // empty: saved
        };
        const Case kCases[] = {
            {"mode kept", file("private"), ""},
            {"link kept and target written", file("link"), ""},
            {"read-only refused", file("locked"), "is read-only"},
            {"device refused", file("device"), "is not a regular file"},
            {"FIFO refused", file("fifo"), "is not a regular file"},
        };
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.what);
            const HostResult r = RunHost({"save", c.path, "--mode", "3"}, "", kRunLimitSeconds);
            if (*c.cause)
            {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err, "kestrovane save: " + c.path + ": " + c.cause + "\n");
            }
            else
            {
                EXPECT_EQ(r.exitCode, 0) << r.err;
            }
        }
        // The owner-only rights must outlive the save; a new file put in its place with default
        // rights could be readable by others.
        EXPECT_EQ(fs::status(file("private")).permissions() & fs::perms::mask,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(ReadWholeFile(file("private")).size(), form.size);
        // The link has to stay a link while the bytes land in the file it points to; moving a new
        // file onto the link's name would replace it.
        EXPECT_TRUE(fs::is_symlink(file("link")));
        EXPECT_EQ(ReadWholeFile(file("target")).size(), form.size);
        EXPECT_EQ(ReadWholeFile(file("locked")), "old");
        EXPECT_TRUE(fs::is_symlink(file("device")));
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
        EXPECT_TRUE(fs::is_fifo(file("fifo")));
        // Nothing else was left in the folder.
        EXPECT_EQ(dir.Entries().size(), 6u);
    }
}
