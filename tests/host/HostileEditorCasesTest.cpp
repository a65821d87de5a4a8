// Hostile host cases: event scripts, the snapshot's editor, escaped messages and the bundle.
#include "HostileCases.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace hostile;

// A row's preparation that writes one file and nothing else.
std::function<std::string(const ScratchFolder&, HostRunOptions&)> WithFile(std::string name,
                                                                           std::string text)
{
    // The text and name are captured by copy because the row outlives this call: the runner
    // invokes the function long after the parameters are gone.
    return [name, text](const ScratchFolder& dir, HostRunOptions&)
    {
        WriteWholeFile(dir.File(name), text);
        return std::string();
    };
}

// A script that saves the setting through the preset menu to the file it names.
std::string SaveScript(const std::string& item, const std::string& file)
{
    // Makes three script lines, for example "menu Save setting to FXP", "file a.fxp" and "click 10
    // 193". The runner replaces "{dir}" only in arguments and causes, not inside files, so a
    // caller passes a real path here.
    return "menu " + item + "\nfile " + file + "\nclick 10 193\n";
}

// snapshot o.png --events SCRIPT, in the row's folder.
std::vector<std::string> SnapshotWith(const std::string& script)
{
    // "{dir}" stays literal until the runner swaps in the row's folder; a script such as
    // "/dev/zero" passes through unchanged.
    return {"snapshot", "{dir}/o.png", "--events", script};
}

// Matches the type of a row's last field, so rows name it directly or call it from their own
// check. It looks at o.png alone.
void NoSnapshot(const ScratchFolder& dir, const HostResult&)
{
    EXPECT_FALSE(FileExists(dir.File("o.png")));
}

// The rows are built before any scratch folder exists, so a path is either spelled with "{dir}" or
// made inside a row's preparation.
std::vector<HostileCase> EditorCases()
{
    // Lambdas below capture this by value, since they run after the function has returned.
    const std::string kSaveFxp = "Save setting to FXP";
    // Each row fills the fields of HostileCase by position. In these rows a file that cannot be
    // opened or is refused as a whole gives exit code 1, and a script refused for one of its lines
    // gives 2.
    return {
        // Event scripts are read as settings files are: regular files of a bounded size.
        {"EventsFromAFifoFailAtOnce",
         [](const ScratchFolder& dir, HostRunOptions&)
         { return ::mkfifo(dir.File("s.ev").c_str(), 0600) == 0 ? "" : "no FIFO here"; },
         SnapshotWith("{dir}/s.ev"), 1, "s.ev: is not a regular file", NoSnapshot},
        {"EventsFromADeviceFailAtOnce", Nothing, SnapshotWith("/dev/zero"), 1,
         "/dev/zero: is not a regular file", NoSnapshot},
        {"EventsFromAFolderFail", Nothing, SnapshotWith("{dir}"), 1, "{dir}: is a folder",
         NoSnapshot},
        {"EventsOverOneMebibyteFail", WithFile("big.ev", std::string((1 << 20) + 1, '\n')),
         SnapshotWith("{dir}/big.ev"), 1, "big.ev: is too large (1048577 bytes, at most 1048576)",
         NoSnapshot},
        {"EventLineOverTheLimitNamesTheLine",
         WithFile("long.ev", "tick\n" + std::string(9000, '#') + "\n"),
         SnapshotWith("{dir}/long.ev"), 2,
         "long.ev:2: the line is 9000 bytes long; a line holds at most 8192", NoSnapshot},
        {"EventLineWithNulIsShownEscaped",
         WithFile("nul.ev", std::string("tick\nfile a\0b\x1b[2J\n", 18)),
         SnapshotWith("{dir}/nul.ev"), 2,
         "nul.ev:2: the line holds a NUL byte ('file a\\x00b\\x1b[2J')",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             NoSnapshot(dir, r);
             // The expected cause proves the escaped form is present; this proves the raw escape
             // byte is absent from the whole message.
             EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
         }},
        {"UnknownEventIsShownEscaped", WithFile("esc.ev", "tick\x1b]0;title\x07 3\n"),
         SnapshotWith("{dir}/esc.ev"), 2, "esc.ev:1: unknown event 'tick\\x1b]0;title\\x07'",
         NoSnapshot},
        // Messages about scripts name their cause and their line.
        {"MissingEventsNameTheCause", Nothing, SnapshotWith("{dir}/absent.ev"), 1,
         "absent.ev: cannot be opened (No such file or directory)", NoSnapshot},
        {"UnreadableEventsNameTheCause",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             // The content goes in first, as mode 0 would keep an ordinary user from opening the
             // file to write it.
             WriteWholeFile(dir.File("locked.ev"), "tick\n");
             ::chmod(dir.File("locked.ev").c_str(), 0);
             // Permission bits do not stop root from reading, so the expected failure could not
             // occur and the row is skipped.
             return ::geteuid() == 0 ? "run as root: every file can be read" : "";
         },
         SnapshotWith("{dir}/locked.ev"), 1, "locked.ev: cannot be opened (Permission denied)",
         NoSnapshot},
        {"TicksOverTheLimitNameTheLine", WithFile("t.ev", "tick 30000\n\ntick 6000\n"),
         SnapshotWith("{dir}/t.ev"), 2,
         "t.ev:3: the script's 36000 ticks and the frame painted after them come to more than "
         "36000 editor frames",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             NoSnapshot(dir, r);
             // The run was given no --frames option, so a message naming it would send the user to
             // the wrong setting.
             EXPECT_EQ(r.err.find("--frames"), std::string::npos) << r.err;
         }},
        // The snapshot's editor saves over none of the files the run reads or writes.
        {"EditorSaveKeepsTheInputAudio",
         [kSaveFxp](const ScratchFolder& dir, HostRunOptions&)
         {
             const std::vector<float> samples(2000, 0.25f);
             // WAV data under an .fxp name lets the editor's FXP save aim at the very file that
             // --input reads.
             WriteAudio(dir.File("a.fxp"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
             // The later check receives only the folder and the result, so the reference copy is
             // kept on disk.
             WriteWholeFile(dir.File("a.orig"), ReadWholeFile(dir.File("a.fxp")));
             WriteWholeFile(dir.File("s.ev"), SaveScript(kSaveFxp, dir.File("a.fxp")));
             return std::string();
         },
         {"snapshot", "{dir}/o.png", "--input", "{dir}/a.fxp", "--events", "{dir}/s.ev"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("a.fxp")), ReadWholeFile(dir.File("a.orig")));
             // A refused save does not change the exit code, which stays 0, so the refusal has to
             // be read from the output.
             EXPECT_EQ(r.out.find("Saved to FXP"), std::string::npos) << r.out;
             EXPECT_TRUE(FileExists(dir.File("o.png")));
         }},
        {"EditorSaveKeepsItsOwnScript",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             // Running inside the folder lets the command line and the script both use the bare
             // name "x.txt" for the same file.
             run.folder = dir.path;
             // The script's own file is the target of the save it asks for.
             WriteWholeFile(dir.File("x.txt"), SaveScript("Save setting to text file", "x.txt"));
             return std::string();
         },
         {"snapshot", "o.png", "--events", "x.txt"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             // The expected text is built by the same call as in the preparation; change both
             // together.
             EXPECT_EQ(ReadWholeFile(dir.File("x.txt")),
                       SaveScript("Save setting to text file", "x.txt"));
             EXPECT_NE(r.out.find("status: \"Error Saving\""), std::string::npos) << r.out;
         }},
        {"EditorSaveKeepsTheSnapshotBehindALink",
         [kSaveFxp](const ScratchFolder& dir, HostRunOptions&)
         {
             // The old text is a marker: it must be gone once the snapshot is written.
             WriteWholeFile(dir.File("o.png"), "old");
             WriteWholeFile(dir.File("s.ev"), SaveScript(kSaveFxp, dir.File("link.fxp")));
             // A link's relative target is resolved from the link's own folder, so link.fxp leads
             // to the o.png beside it. Comparing names alone would not reveal that the two are one
             // file.
             return ::symlink("o.png", dir.File("link.fxp").c_str()) == 0 ? "" : "no links here";
         },
         SnapshotWith("{dir}/s.ev"), 0, "",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_EQ(r.out.find("Saved to FXP"), std::string::npos) << r.out;
             // A PNG file starts with one non-text byte and then "PNG", so the compare begins at
             // offset 1. Had the old text stayed, this would yield "ld".
             EXPECT_EQ(ReadWholeFile(dir.File("o.png")).substr(1, 3), "PNG");
         }},
        // Paths and texts from files reach neither stream as terminal control sequences.
        {"ShowEscapesTheNameInItsMessage",
         Nothing,
         {"show", "{dir}/f\x1b[31mred\x07.fxp"},
         1,
         "f\\x1b[31mred\\x07.fxp: ",
         [](const ScratchFolder&, const HostResult& r)
         {
             EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
             // Searches for either byte, the escape or the bell, not for the two in sequence.
             EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << r.err;
             EXPECT_EQ(LineCount(r.err), 1);
         }},
        // UTF-8 stays readable; a C1 control (CSI as U+009B) and a stray byte do not.
        {"MessagesKeepUtf8AndEscapeTheRest",
         Nothing,
         {"show", "{dir}/M\xc3\xbcller\xc2\x9b\xff.fxp"},
         1,
         "M\xc3\xbcller\\xc2\\x9b\\xff.fxp: ",
         nullptr},
        {"ProcessSummaryEscapesOut",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             // Samples are interleaved, so 2000 values in two channels make 1000 frames.
             const std::vector<float> samples(2000, 0.25f);
             return WriteAudio(dir.File("in.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                               samples)
                        ? ""
                        : "cannot write the input";
         },
         {"process", "{dir}/in.wav", "{dir}/o\x1b[2J.wav"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_NE(r.out.find("o\\x1b[2J.wav: "), std::string::npos) << r.out;
             EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
             EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
             // Only the printed name is escaped; the file on disk keeps the raw byte it was asked
             // for.
             EXPECT_TRUE(FileExists(dir.File("o\x1b[2J.wav")));
         }},
        // A bundle is always a file named by its path, never a library the system finds.
        {"BundleNameIsNeverLookedUp",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             // The folder is empty, so only a search of the system's library paths could find this
             // bare name. The "./" in the cause shows it was taken as a path instead.
             run.folder = dir.path;
             return std::string();
         },
         {"--bundle", "libm.so.6", "info"},
         1,
         "./libm.so.6: the plug-in bundle cannot be opened (No such file or directory)",
         [](const ScratchFolder&, const HostResult& r)
         {
             EXPECT_EQ(r.out, "");
             EXPECT_EQ(LineCount(r.err), 1);
         }},
        {"BundleNameInItsFolderLoads",
         [](const ScratchFolder&, HostRunOptions& run)
         {
             // The counterpart of the row above: a bare name does load when the file lies in the
             // working folder.
             run.folder = KESTROVANE_BUNDLE_DIR;
             return std::string();
         },
         {"--bundle", "Kestrovane.so", "info"},
         0,
         "",
         [](const ScratchFolder&, const HostResult& r)
         { EXPECT_NE(r.out.find("type 'EFN2'"), std::string::npos) << r.err; }},
        {"BundleThatIsNoLibraryIsNamed",
         WithFile("fake.so", "not a library\n"),
         {"--bundle", "{dir}/fake.so", "info"},
         1,
         "fake.so: cannot be loaded as a library (",
         [](const ScratchFolder&, const HostResult& r)
         {
             // This is the loader's wording for a file it cannot open. The file here exists and is
             // readable, so those words would name the wrong cause.
             EXPECT_EQ(r.err.find("cannot open shared object file"), std::string::npos) << r.err;
             EXPECT_EQ(LineCount(r.err), 1);
         }},
        {"BundleThatIsAFifoFailsAtOnce",
         [](const ScratchFolder& dir, HostRunOptions&)
         { return ::mkfifo(dir.File("fifo.so").c_str(), 0600) == 0 ? "" : "no FIFO here"; },
         {"--bundle", "{dir}/fifo.so", "info"},
         1,
         "fifo.so: the plug-in bundle is not a regular file",
         nullptr},
    };
}
} // namespace

// The prefix keeps these rows apart from other sections' in reports, as in
// HostEditor/HostileCases.EndAsTheRowSays/ShowEscapesTheNameInItsMessage. RowName requires every
// name in this list to be unique.
INSTANTIATE_TEST_SUITE_P(HostEditor, HostileCases, testing::ValuesIn(EditorCases()), RowName);
