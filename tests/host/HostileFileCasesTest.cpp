// Hostile host cases: the files the host replaces and its own streams (full devices, size
// limits, long names, ACLs).
#include "HostileCases.h"
#include "platform/TestAcl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace hostile;

// {dir}/in.wav: a second of 16-bit stereo, 176 kB; its float render takes 353 kB.
std::string WithInput(const ScratchFolder& dir)
{
    // Two interleaved channels of 44100 frames make 88200 samples, at two bytes each in the input
    // and four in a float render.
    std::vector<float> samples(2 * 44100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.25f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    // The result follows the convention of a row's preparation, so callers can return it as it is:
    // "" to go on, a reason to skip.
    return WriteAudio(dir.File("in.wav"), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples)
               ? ""
               : "cannot write the input";
}

// A name of exactly that many bytes, ending in the extension.
std::string NameOfBytes(size_t bytes, const std::string& extension)
{
    // The count includes the extension: 255 with ".wav" gives 251 letters and 4 more bytes. It
    // must not be less than the extension's length, or the unsigned subtraction wraps round.
    return std::string(bytes - extension.size(), 'n') + extension;
}

// Rows whose names only fit where the folder holds names of up to 255 bytes, as most do.
std::string WithInputAndNameMax255(const ScratchFolder& dir, HostRunOptions&)
{
    // A failing pathconf returns -1, which also differs from 255 and skips the row.
    if (pathconf(dir.path.c_str(), _PC_NAME_MAX) != 255)
        return "names here are not limited to 255 bytes";
    return WithInput(dir);
}

// The small filesystem a row mounts while it prepares and drops when it checks what is on disk.
std::unique_ptr<SmallFilesystem>& RowDisk()
{
    // Preparation and check are separate functions that share no locals, so the mount is held here
    // between them. There is a single slot: a row that still needs its disk must not overlap with
    // another that mounts one.
    static std::unique_ptr<SmallFilesystem> disk;
    return disk;
}

std::vector<HostileCase> FileCases()
{
    // Besides the message, most rows check what the folder holds, since a failed write must
    // neither damage the old output nor leave a temporary behind.
    return {
        {"StandardOutputOnAFullDeviceFails",
         [](const ScratchFolder&, HostRunOptions& run)
         {
             struct stat st
             {
             };
             // The type is checked too: an ordinary file of that name would accept the writes and
             // the expected failure would not come.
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
             // With descriptor 1 closed, the next file opened may be given that number, and
             // anything printed to standard output would then land in that file.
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
             // The complete 44100 frames above show that the render itself is kept, although the
             // run ends with 1 because its summary could not be printed.
             EXPECT_EQ(ReadWholeFile(dir.File("out.wav")).find("taken"), std::string::npos);
         }},
        {"FileSizeLimitRefusesTheOutput",
         [](const ScratchFolder& dir, HostRunOptions& run)
         {
             WriteWholeFile(dir.File("out.wav"), kOldOutput);
             // 102400 bytes are fewer than the render needs, so the write must fail partway. The
             // input is larger than that too, but this process writes it, not the limited host.
             run.fileSizeLimit = 100 * 1024; // ulimit -f 100
             return WithInput(dir);
         },
         {"process", "{dir}/in.wav", "{dir}/out.wav"},
         1,
         "{dir}/out.wav: cannot be written (File too large)",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("out.wav")), kOldOutput);
             // The exact listing would also show a partly written temporary.
             EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
         }},
        {"LongestOutputNameIsWritten",
         WithInputAndNameMax255,
         {"process", "{dir}/in.wav", "{dir}/" + NameOfBytes(255, ".wav"), "--bypass", "on"},
         0,
         "",
         [](const ScratchFolder& dir, const HostResult&)
         {
             // The name uses up all 255 bytes, so a temporary file named by adding anything to it
             // could not be created.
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
             // No summary was printed, in keeping with a run that stops before it has rendered.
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
             WriteWholeFile(path, kOldOutput);
             // The plain mode is set before the ACL, because a chmod afterwards would alter the
             // ACL's mask.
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
             // Shows that the save really replaced the content; without that, kept attributes
             // would prove nothing.
             EXPECT_NE(ReadWholeFile(path), kOldOutput);
             EXPECT_EQ(AttributeOf(path, "user.tag"), "blue");
             // Copying the mode alone would not do: without the ACL, mode 0664 would let the
             // owning group write, which its entry forbids.
             EXPECT_EQ(AttributeOf(path, kAccessAcl), NobodyMayWriteAcl()); // group::r--
             struct stat st
             {
             };
             ASSERT_EQ(stat(path.c_str(), &st), 0);
             // With an ACL present, the group digit of the mode shows the mask, not the owning
             // group's entry. Hence 6 here although that group may only read.
             EXPECT_EQ(st.st_mode & 07777, 0664u);
         }},
        {"HardLinkedOutputIsANewFile",
         [](const ScratchFolder& dir, HostRunOptions&)
         {
             WriteWholeFile(dir.File("out.wav"), kOldOutput);
             // Both names now share one file, so writing into out.wav in place would change
             // other.wav as well.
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
             // An empty path is how a failed mount shows; the slot is cleared and the row skipped.
             if (RowDisk()->path.empty())
             {
                 RowDisk().reset();
                 return "no tmpfs can be mounted here (needs root)";
             }
             // The old output must be stored while there is still room, before the filling starts.
             WriteWholeFile(dir.File("disk/x.fxp"), kOldOutput);
             const int fill = open(dir.File("disk/fill").c_str(), O_WRONLY | O_CREAT, 0644);
             const std::string block(4096, 'f');
             // Writes 4096-byte blocks until one fails; 64k holds at most 16 of them. If the file
             // could not be opened, the loop does not start.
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
             // Directory iteration has no fixed order, so the names are sorted before the compare.
             std::sort(names.begin(), names.end());
             EXPECT_EQ(names, (std::vector<std::string>{"fill", "x.fxp"}));
             // Dropped only now, since the checks above read files that live on the mount.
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
             // The old output goes in while the folder can still be written.
             WriteWholeFile(folder + "/out.wav", kOldOutput);
             // The file itself is writable by everyone, so a refusal can only come from its
             // folder.
             chmod((folder + "/out.wav").c_str(), 0666);
             // Both branches are true on failure: root makes the mount read-only, others take the
             // write permission from the folder. The system's reason differs between the two, so
             // the expected cause stops before it.
             if (geteuid() == 0 ? !RowDisk()->MakeReadOnly() : chmod(folder.c_str(), 0555) != 0)
                 return std::string("the folder cannot be made read-only");
             // The input lies beside the read-only folder, not in it, and can still be written.
             return WithInput(dir);
         },
         {"process", "{dir}/in.wav", "{dir}/ro/out.wav"},
         1,
         "{dir}/ro/out.wav: cannot be written (cannot create a file in folder {dir}/ro: ",
         [](const ScratchFolder& dir, const HostResult&)
         {
             EXPECT_EQ(ReadWholeFile(dir.File("ro/out.wav")), kOldOutput);
             // The mount goes first, so that the chmod reaches the plain folder beneath it. For an
             // ordinary user the slot is empty and this does nothing.
             RowDisk().reset();
             // Gives the owner write permission again, without which the files inside could not be
             // deleted.
             chmod(dir.File("ro").c_str(), 0755);
         }},
    };
}
} // namespace

// The test body and these rows are in separate source files and meet through the HostileCases
// fixture, so both must be linked into the same program.
INSTANTIATE_TEST_SUITE_P(HostFiles, HostileCases, testing::ValuesIn(FileCases()), RowName);
