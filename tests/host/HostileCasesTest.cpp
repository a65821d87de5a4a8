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
std::vector<HostileCase> EditorCases()
{
    return {};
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
