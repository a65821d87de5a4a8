// The command line as users of other audio tools write it: --name=value, "--" before a file
// whose name starts with a dash, --version, help COMMAND, and one rule for --mode everywhere.
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <string>
#include <vector>

namespace
{
bool WriteStereoWav(const std::string& path, int frames = 3000)
{
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.7f * static_cast<float>(((i * 7919) % 2000) / 1000.0 - 1.0);
    return WriteAudio(path, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples);
}
} // namespace

// Runs each command twice, once with values after a space and once after "=", and compares the
// files written. The joined runs also move the file names among the options, so the result must
// not depend on where they stand.
TEST(OptionForms, ValuesAfterAnEqualsSignAreTheSameAsAfterASpace)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteStereoWav(dir.File("in.wav")));
    // "-6" after --in-gain starts with a dash but must be read as its value, not as another
    // option.
    const HostResult spaced =
        RunHost({"process", dir.File("in.wav"), dir.File("spaced.wav"), "--saturation", "40",
                 "--mode", "3", "--in-gain", "-6", "--block", "64", "--bits", "24"});
    ASSERT_EQ(spaced.exitCode, 0) << spaced.err;
    const HostResult joined =
        RunHost({"process", "--saturation=40", "--mode=3", dir.File("in.wav"), "--in-gain=-6",
                 "--block=64", dir.File("joined.wav"), "--bits=24"});
    ASSERT_EQ(joined.exitCode, 0) << joined.err;
    EXPECT_EQ(ReadWholeFile(dir.File("joined.wav")), ReadWholeFile(dir.File("spaced.wav")));

    ASSERT_EQ(RunHost({"save", dir.File("a.txt"), "--factory", "Kestrovane-E", "--out-gain", "-3"})
                  .exitCode,
              0);
    ASSERT_EQ(
        RunHost({"save", "--factory=Kestrovane-E", "--out-gain=-3", dir.File("b.txt")}).exitCode,
        0);
    EXPECT_EQ(ReadWholeFile(dir.File("a.txt")), ReadWholeFile(dir.File("b.txt")));
    EXPECT_EQ(RunHost({"--bundle=" KESTROVANE_BUNDLE_DIR, "info"}).exitCode, 0);

    // An empty value after "=" is a missing value; the next word stays a file name.
    const HostResult empty =
        RunHost({"process", "--saturation=", dir.File("in.wav"), dir.File("empty.wav")});
    EXPECT_EQ(empty.exitCode, 2);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test that
    // leaves the rest of the message open.
    EXPECT_EQ(empty.err.rfind("kestrovane process: --saturation needs", 0), 0u) << empty.err;
    EXPECT_FALSE(FileExists(dir.File("empty.wav")));
}

TEST(OptionForms, DoubleDashEndsTheOptions)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteStereoWav(dir.File("-in.wav")));
    // The run starts in the scratch folder, so the names can be given without a folder in front
    // and really begin with a dash.
    const HostResult unknown = RunHost({"process", "-in.wav", "-out.wav"}, dir.path);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err, "kestrovane process: unknown option '-in.wav'\n");
    const HostResult r =
        RunHost({"process", "--saturation", "20", "--", "-in.wav", "-out.wav"}, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(FileExists(dir.File("-out.wav")));
    // After "--" an option is a file name like any other.
    const HostResult late =
        RunHost({"process", "--", "-in.wav", "-out.wav", "--bits", "16"}, dir.path);
    EXPECT_EQ(late.exitCode, 2);
    EXPECT_EQ(late.err, "kestrovane process: needs an input and an output file (see 'kestrovane "
                        "process --help')\n");
    ASSERT_EQ(RunHost({"save", "--", "-s.fxp"}, dir.path).exitCode, 0);
    EXPECT_EQ(RunHost({"show", "--", "-s.fxp"}, dir.path).exitCode, 0);
}

TEST(OptionForms, VersionAndHelpForACommand)
{
    const HostResult version = RunHost({"--version"});
    ASSERT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out,
              "kestrovane 1.0.5\nplug-in bundle " KESTROVANE_BUNDLE_DIR "/Kestrovane.so 1.0.5\n");
    // With no plug-in to load, the program's own line is still printed; the failure shows in the
    // exit code and in the error text, which names the path.
    const HostResult missing = RunHost({"--bundle", "/nonexistent/Kestrovane.so", "--version"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "kestrovane 1.0.5\n");
    EXPECT_NE(missing.err.find("/nonexistent/Kestrovane.so"), std::string::npos) << missing.err;

    for (const char* command : {"info", "process", "save", "show", "snapshot"})
    {
        SCOPED_TRACE(command);
        const HostResult help = RunHost({"help", command});
        ASSERT_EQ(help.exitCode, 0) << help.err;
        EXPECT_EQ(help.out.rfind(std::string("usage: kestrovane ") + command, 0), 0u) << help.out;
        EXPECT_EQ(help.out, RunHost({command, "--help"}).out);
        EXPECT_EQ(help.out, RunHost({command, "-h"}).out);
    }
    EXPECT_EQ(RunHost({"help"}).out, RunHost({"--help"}).out);
    const HostResult unknown = RunHost({"help", "render"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err, "kestrovane help: unknown command 'render' (see 'kestrovane --help')\n");
    // The formats process writes are listed in its help.
    const std::string processHelp = RunHost({"help", "process"}).out;
    // An entry such as "aiff/aif" is searched as one string, so the help must list both spellings
    // together with the slash.
    for (const char* extension :
         {"wav", "rf64", "w64", "aiff/aif", "caf", "flac", "ogg/oga", "opus", "mp3", "au/snd"})
        EXPECT_NE(processHelp.find(extension), std::string::npos) << extension;
}

TEST(OptionForms, ModeTakesTheEditorsLettersAndClampsAlikeInSaveAndProcess)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteStereoWav(dir.File("in.wav")));
    struct Case
    {
        const char* given;
        const char* same; // the digit it stands for
        const char* warning;
    };
    // Letters count from A in either case, so "c" is the third voicing, 2. Numbers beyond the
    // range are clamped with a warning: 1e10 does not fit a 32-bit integer and must still end at
    // 5.
    const Case kCases[] = {
        {"A", "0", ""},
        {"c", "2", ""},
        {"F", "5", ""},
        {"1e10", "5", "warning: --mode 1e10 is outside 0 to 5; using 5\n"},
        {"-2", "0", "warning: --mode -2 is outside 0 to 5; using 0\n"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.given);
        for (const char* command : {"process", "save"})
        {
            SCOPED_TRACE(command);
            // process needs an input file ahead of its output and writes audio; save takes only
            // the output and writes a text preset.
            const bool process = std::string(command) == "process";
            const std::string ext = process ? ".wav" : ".txt";
            std::vector<std::string> given = {command}, same = {command};
            if (process)
            {
                given.push_back(dir.File("in.wav"));
                same.push_back(dir.File("in.wav"));
            }
            given.insert(given.end(), {dir.File(std::string("given") + ext), "--mode", c.given,
                                       "--saturation", "30"});
            same.insert(same.end(), {dir.File(std::string("same") + ext), "--mode", c.same,
                                     "--saturation", "30"});
            const HostResult r = RunHost(given);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // The test on the first character tells an empty warning from a real one. For "-2"
            // with save the whole error text is "kestrovane save: warning: --mode -2 is outside 0
            // to 5; using 0".
            EXPECT_EQ(r.err, *c.warning ? std::string("kestrovane ") + command + ": " + c.warning
                                        : std::string());
            // Both runs must succeed before the comparison, because each case writes to the same
            // two names and a failed run could leave the files of the case before it.
            ASSERT_EQ(RunHost(same).exitCode, 0);
            EXPECT_EQ(ReadWholeFile(dir.File(std::string("given") + ext)),
                      ReadWholeFile(dir.File(std::string("same") + ext)));
        }
    }
    // A number beyond the range is clamped, but a fraction, a letter after F, a word or two
    // letters name no voicing and are refused.
    for (const char* bad : {"2.5", "G", "two", "AB"})
        for (const char* command : {"process", "save"})
        {
            SCOPED_TRACE(std::string(command) + " " + bad);
            const HostResult r =
                std::string(command) == "process"
                    ? RunHost({"process", dir.File("in.wav"), dir.File("x.wav"), "--mode", bad})
                    : RunHost({"save", dir.File("x.txt"), "--mode", bad});
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, std::string("kestrovane ") + command +
                                 ": --mode needs a voicing, 0 to 5 or A to F (got '" + bad +
                                 "')\n");
        }
}

TEST(OptionForms, MessagesQuoteTheValueAsGiven)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteStereoWav(dir.File("in.wav")));
    // 100.0000001 becomes 100 when rounded to a float or printed with six digits, so the range
    // check needs more precision than that and the message needs the text as given. The plus sign
    // of "+24.5" must survive too.
    const HostResult r = RunHost({"process", dir.File("in.wav"), dir.File("out.wav"),
                                  "--saturation", "100.0000001", "--out-gain=+24.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The warning for --out-gain comes first though --saturation was given first; the comparison
    // fixes that order.
    EXPECT_EQ(r.err, "kestrovane process: warning: --out-gain +24.5 is outside -24 to 24; using "
                     "24\nkestrovane process: warning: --saturation 100.0000001 is outside 0 to "
                     "100; using 100\n");
    struct Case
    {
        std::vector<std::string> args;
        const char* message;
    };
    // With no value at all the message ends after the accepted range; with a bad one it adds "(got
    // ...)".
    const Case kCases[] = {
        {{"process", "in.wav", "out.wav", "--block"},
         "--block needs a whole number of frames from 1 to 65536"},
        {{"process", "in.wav", "out.wav", "--block=0"},
         "--block needs a whole number of frames from 1 to 65536 (got '0')"},
        {{"process", "in.wav", "out.wav", "--bits", "8"}, "--bits needs 16 or 24 (got '8')"},
        {{"process", "in.wav", "out.wav", "--in-gain", "loud"},
         "--in-gain needs a number in dB (got 'loud')"},
        {{"process", "in.wav", "out.wav", "--frobnicate=2"}, "unknown option '--frobnicate=2'"},
        {{"save", "x.fpx"}, "x.fpx: unknown extension '.fpx' (use .fxp, .fxb, .txt or .state)"},
        {{"save", "x"}, "x: has no extension (use .fxp, .fxb, .txt or .state)"},
        {{"save", "b.fxb", "--saturation", "5"},
         "b.fxb: a bank file holds no setting (--saturation cannot go into it)"},
        {{"save", "b.fxb", "--load", "s.fxp"},
         "b.fxb: a bank file holds no setting (--load cannot go into it)"},
        {{"snapshot", "x.png", "--frames"}, "--frames needs a whole number from 0 to 36000"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.message);
        const HostResult bad = RunHost(c.args, dir.path);
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_EQ(bad.err, "kestrovane " + c.args[0] + ": " + c.message + "\n");
    }
    // out.wav comes from the first run above. The refused commands must add nothing, so x.fpx,
    // b.fxb and x.png are absent.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>({"in.wav", "out.wav"}));

    // A text preset beyond what the preset menu reads is said to be too large.
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the program reads it.
        std::ofstream(dir.File("huge.txt"), std::ios::binary) << std::string(2000000, 'a');
    }
    const HostResult huge = RunHost({"save", dir.File("x.fxp"), "--load", dir.File("huge.txt")});
    EXPECT_EQ(huge.exitCode, 1);
    EXPECT_EQ(huge.err, "kestrovane save: " + dir.File("huge.txt") +
                            ": is too large (2000000 bytes, at most 1048576)\n");
    std::filesystem::remove(dir.File("huge.txt"));

    // save and snapshot name the system's cause.
    const HostResult save = RunHost({"save", dir.File("nowhere/a.fxp")});
    EXPECT_EQ(save.exitCode, 1);
    EXPECT_EQ(save.err, "kestrovane save: " + dir.File("nowhere/a.fxp") +
                            ": cannot be written (No such file or directory)\n");
    const HostResult snapshot = RunHost({"snapshot", dir.File("nowhere/a.png")});
    EXPECT_EQ(snapshot.exitCode, 1);
    EXPECT_EQ(snapshot.err, "kestrovane snapshot: " + dir.File("nowhere/a.png") +
                                ": cannot be written (No such file or directory)\n");
}
