// The host under hostile input and outside trouble: one row a case, each the command, the exit
// code, the cause its message names, and what is on disk afterwards.
#include "TestAudio.h"
#include "platform/TestAcl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
struct HostileCase
{
    const char* name; // the test's name: letters and digits only
    // Makes the fixtures in the folder and sets how the program is run; returns a reason to skip
    // the row when the machine cannot set it up, else "".
    std::function<std::string(const ScratchFolder& dir, HostRunOptions& run)> prepare;
    std::vector<std::string> args; // "{dir}" stands for the folder
    int exitCode;
    std::string cause; // found on standard error; "" when nothing is printed that matters
    // What is on disk afterwards (and anything else the row checks of the result).
    std::function<void(const ScratchFolder& dir, const HostResult& result)> afterwards;
};

// Rows print by name in test reports.
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string InFolder(std::string text, const std::string& folder)
{
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, folder);
    return text;
}

std::string Nothing(const ScratchFolder&, HostRunOptions&)
{
    return "";
}

// -- Audio input and output: items 1, 2, 3, 5, 7 (input paths), 12 (audio messages)
std::vector<HostileCase> AudioCases()
{
    return {
        {"MissingInputNamesTheCause",
         Nothing,
         {"process", "{dir}/absent.wav", "{dir}/out.wav"},
         1,
         "absent.wav: No such file or directory",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_FALSE(FileExists(dir.File("out.wav"))); }},
    };
}
// -- end of audio cases

// -- Files the host replaces and its own streams: items 6, 7 (output names), 9
const std::string kOldOutput = "the old output";

void PutText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// {dir}/in.wav: a second of 16-bit stereo, 176 kB; its float render takes 353 kB.
std::string WithInput(const ScratchFolder& dir)
{
    std::vector<float> samples(2 * 44100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.25f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    return WriteAudio(dir.File("in.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples)
               ? ""
               : "cannot write the input";
}

// A name of exactly that many bytes, ending in the extension.
std::string NameOfBytes(size_t bytes, const std::string& extension)
{
    return std::string(bytes - extension.size(), 'n') + extension;
}

// Rows whose names only fit where the folder holds names of up to 255 bytes, as most do.
std::string WithInputAndNameMax255(const ScratchFolder& dir, HostRunOptions&)
{
    if (pathconf(dir.path.c_str(), _PC_NAME_MAX) != 255)
        return "names here are not limited to 255 bytes";
    return WithInput(dir);
}

// The small filesystem a row mounts while it prepares and drops when it checks what is on disk.
std::unique_ptr<SmallFilesystem>& RowDisk()
{
    static std::unique_ptr<SmallFilesystem> disk;
    return disk;
}

std::vector<HostileCase> FileCases()
{
    return {
        {"StandardOutputOnAFullDeviceFails",
         [](const ScratchFolder&, HostRunOptions& run)
         {
             struct stat st
             {
             };
             if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
                 return std::string("no /dev/full here");
             run.stdoutPath = "/dev/full";
             return std::string();
         },
         {"info"},
         1,
         "kestrovane info: standard output: cannot be written (No space left on device)",
         [](const ScratchFolder&, const HostResult& r) { EXPECT_EQ(LineCount(r.err), 1); }},
        {"ClosedStandardOutputTakesNoFile",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             run.closeStdout = true;
             return WithInput(dir);
         },
         {"process", "{dir}/in.wav", "{dir}/out.wav"},
         1,
         "kestrovane process: standard output: cannot be written (Bad file descriptor)",
         [](const ScratchFolder& dir, const HostResult&)
         {
             // The summary is refused, not written into the output file.
             EXPECT_EQ(ReadAudio(dir.File("out.wav")).Frames(), 44100u);
             EXPECT_EQ(ReadWholeFile(dir.File("out.wav")).find("taken"), std::string::npos);
         }},
        {"FileSizeLimitRefusesTheOutput",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             PutText(dir.File("out.wav"), kOldOutput);
             run.fileSizeLimit = 100 * 1024; // ulimit -f 100
             return WithInput(dir);
         },
         {"process", "{dir}/in.wav", "{dir}/out.wav"},
         1,
         "{dir}/out.wav: cannot be written (File too large)",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("out.wav")), kOldOutput);
             EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
         }},
        {"LongestOutputNameIsWritten",
         WithInputAndNameMax255,
         {"process", "{dir}/in.wav", "{dir}/" + NameOfBytes(255, ".wav"), "--bypass", "on"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadAudio(dir.File(NameOfBytes(255, ".wav"))).Frames(), 44100u);
             EXPECT_EQ(dir.Entries().size(), 2u);
         }},
        {"OverlongOutputNameFailsBeforeTheRender",
         WithInputAndNameMax255,
         {"process", "{dir}/in.wav", "{dir}/" + NameOfBytes(256, ".wav")},
         1,
         ".wav: cannot be written (File name too long",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_EQ(r.out, "");
             EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.wav"});
         }},
        {"OverlongSnapshotNameFailsBeforeTheRender",
         WithInputAndNameMax255,
         {"snapshot", "{dir}/" + NameOfBytes(256, ".png"), "--input", "{dir}/in.wav"},
         1,
         ".png: cannot be written (File name too long",
         [](const ScratchFolder& dir, const HostResult&)
         { EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.wav"}); }},
        {"ReplacedFileKeepsItsAclAndAttributes",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             const std::string path = dir.File("x.fxp");
             PutText(path, kOldOutput);
             chmod(path.c_str(), 0644);
             if (!SetAttribute(path, "user.tag", "blue") ||
                 !SetAttribute(path, kAccessAcl, NobodyMayWriteAcl()))
                 return "no extended attributes or ACLs on this filesystem";
             return "";
         },
         {"save", "{dir}/x.fxp", "--saturation", "20"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult&)
         {
             const std::string path = dir.File("x.fxp");
             EXPECT_NE(ReadWholeFile(path), kOldOutput);
             EXPECT_EQ(AttributeOf(path, "user.tag"), "blue");
             EXPECT_EQ(AttributeOf(path, kAccessAcl), NobodyMayWriteAcl()); // group::r--
             struct stat st
             {
             };
             ASSERT_EQ(stat(path.c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0664u);
         }},
        {"HardLinkedOutputIsANewFile",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             PutText(dir.File("out.wav"), kOldOutput);
             if (link(dir.File("out.wav").c_str(), dir.File("other.wav").c_str()) != 0)
                 return std::string("no hard links here");
             return WithInput(dir);
         },
         {"process", "{dir}/in.wav", "{dir}/out.wav"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadAudio(dir.File("out.wav")).Frames(), 44100u);
             EXPECT_EQ(ReadWholeFile(dir.File("other.wav")), kOldOutput);
         }},
        {"FullDiskNamesTheCause",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             RowDisk() = std::make_unique<SmallFilesystem>(dir.File("disk"), "64k");
             if (RowDisk()->path.empty())
             {
                 RowDisk().reset();
                 return "no tmpfs can be mounted here (needs root)";
             }
             PutText(dir.File("disk/x.fxp"), kOldOutput);
             const int fill = open(dir.File("disk/fill").c_str(), O_WRONLY | O_CREAT, 0644);
             const std::string block(4096, 'f');
             while (fill >= 0 && write(fill, block.data(), block.size()) > 0)
             {
             }
             close(fill);
             return "";
         },
         {"save", "{dir}/disk/x.fxp", "--saturation", "20"},
         1,
         "{dir}/disk/x.fxp: cannot be written (No space left on device)",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("disk/x.fxp")), kOldOutput);
             std::vector<std::string> names; // and no temporary left beside them
             for (const auto& e : std::filesystem::directory_iterator(dir.File("disk")))
                 names.push_back(e.path().filename().string());
             std::sort(names.begin(), names.end());
             EXPECT_EQ(names, (std::vector<std::string>{"fill", "x.fxp"}));
             RowDisk().reset();
         }},
        {"ReadOnlyFolderIsTheCause",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             const std::string folder = dir.File("ro");
             // Root writes into any folder it may not: its folder is a read-only filesystem.
             if (geteuid() == 0)
             {
                 RowDisk() = std::make_unique<SmallFilesystem>(folder, "1m");
                 if (RowDisk()->path.empty())
                 {
                     RowDisk().reset();
                     return std::string("no tmpfs can be mounted here");
                 }
             }
             else
                 mkdir(folder.c_str(), 0755);
             PutText(folder + "/out.wav", kOldOutput);
             chmod((folder + "/out.wav").c_str(), 0666);
             if (geteuid() == 0 ? !RowDisk()->MakeReadOnly() : chmod(folder.c_str(), 0555) != 0)
                 return std::string("the folder cannot be made read-only");
             return WithInput(dir);
         },
         {"process", "{dir}/in.wav", "{dir}/ro/out.wav"},
         1,
         "{dir}/ro/out.wav: cannot be written (cannot create a file in folder {dir}/ro: ",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("ro/out.wav")), kOldOutput);
             RowDisk().reset();
             chmod(dir.File("ro").c_str(), 0755);
         }},
    };
}
// -- end of file cases

// -- Event scripts, the snapshot's editor, messages and the bundle: items 4, 8, 10, 11, 12
// Writes bytes to a file of the folder, for the rows' scripts and fake files.
void WriteBytesTo(const ScratchFolder& dir, const std::string& name, const std::string& bytes)
{
    std::ofstream(dir.File(name), std::ios::binary) << bytes;
}

// A row's preparation that writes one file and nothing else.
std::function<std::string(const ScratchFolder&, HostRunOptions&)> WithFile(std::string name,
                                                                           std::string text)
{
    return [name, text](const ScratchFolder& dir, HostRunOptions&)
    {
        WriteBytesTo(dir, name, text);
        return std::string();
    };
}

// A script that saves the setting through the preset menu to the file it names.
std::string SaveScript(const std::string& item, const std::string& file)
{
    return "menu " + item + "\nfile " + file + "\nclick 10 193\n";
}

// snapshot o.png --events SCRIPT, in the row's folder.
std::vector<std::string> SnapshotWith(const std::string& script)
{
    return {"snapshot", "{dir}/o.png", "--events", script};
}

void NoSnapshot(const ScratchFolder& dir, const HostResult&)
{
    EXPECT_FALSE(FileExists(dir.File("o.png")));
}

std::vector<HostileCase> EditorCases()
{
    const std::string kSaveFxp = "Save setting to FXP";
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
             WriteBytesTo(dir, "locked.ev", "tick\n");
             ::chmod(dir.File("locked.ev").c_str(), 0);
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
             EXPECT_EQ(r.err.find("--frames"), std::string::npos) << r.err;
         }},
        // The snapshot's editor saves over none of the files the run reads or writes.
        {"EditorSaveKeepsTheInputAudio",
         [kSaveFxp](const ScratchFolder& dir, HostRunOptions&)
         {
             const std::vector<float> samples(2000, 0.25f);
             WriteAudio(dir.File("a.fxp"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
             WriteBytesTo(dir, "a.orig", ReadWholeFile(dir.File("a.fxp")));
             WriteBytesTo(dir, "s.ev", SaveScript(kSaveFxp, dir.File("a.fxp")));
             return std::string();
         },
         {"snapshot", "{dir}/o.png", "--input", "{dir}/a.fxp", "--events", "{dir}/s.ev"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("a.fxp")), ReadWholeFile(dir.File("a.orig")));
             EXPECT_EQ(r.out.find("Saved to FXP"), std::string::npos) << r.out;
             EXPECT_TRUE(FileExists(dir.File("o.png")));
         }},
        {"EditorSaveKeepsItsOwnScript",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             run.folder = dir.path;
             WriteBytesTo(dir, "x.txt", SaveScript("Save setting to text file", "x.txt"));
             return std::string();
         },
         {"snapshot", "o.png", "--events", "x.txt"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("x.txt")),
                       SaveScript("Save setting to text file", "x.txt"));
             EXPECT_NE(r.out.find("status: \"Error Saving\""), std::string::npos) << r.out;
         }},
        {"EditorSaveKeepsTheSnapshotBehindALink",
         [kSaveFxp](const ScratchFolder& dir, HostRunOptions&)
         {
             WriteBytesTo(dir, "o.png", "old");
             WriteBytesTo(dir, "s.ev", SaveScript(kSaveFxp, dir.File("link.fxp")));
             return ::symlink("o.png", dir.File("link.fxp").c_str()) == 0 ? "" : "no links here";
         },
         SnapshotWith("{dir}/s.ev"), 0, "",
         [](const ScratchFolder& dir, const HostResult& r)
         {
             EXPECT_EQ(r.out.find("Saved to FXP"), std::string::npos) << r.out;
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
             EXPECT_TRUE(FileExists(dir.File("o\x1b[2J.wav")));
         }},
        // A bundle is always a file named by its path, never a library the system finds.
        {"BundleNameIsNeverLookedUp",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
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
// -- end of editor cases

std::vector<HostileCase> AllCases()
{
    std::vector<HostileCase> all;
    for (auto* section : {AudioCases, FileCases, EditorCases})
        for (HostileCase& c : section())
            all.push_back(std::move(c));
    return all;
}

class HostileCases : public testing::TestWithParam<HostileCase>
{
};
} // namespace

TEST_P(HostileCases, EndAsTheRowSays)
{
    const HostileCase& c = GetParam();
    ScratchFolder dir;
    ASSERT_FALSE(dir.path.empty());
    HostRunOptions run;
    run.limitSeconds = 120;
    if (const std::string skip = c.prepare(dir, run); !skip.empty())
        GTEST_SKIP() << skip;
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(InFolder(a, dir.path));
    const HostResult r = RunHostWith(args, run);
    // No input ends the host with a signal.
    EXPECT_LT(r.exitCode, 128) << r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (!c.cause.empty())
    {
        EXPECT_NE(r.err.find(InFolder(c.cause, dir.path)), std::string::npos) << r.err;
    }
    if (c.exitCode != 0)
    {
        EXPECT_EQ(r.err.rfind("kestrovane ", 0), 0u) << r.err;
    }
    if (c.afterwards)
        c.afterwards(dir, r);
}

INSTANTIATE_TEST_SUITE_P(Host, HostileCases, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<HostileCase>& info)
                         { return std::string(info.param.name); });
