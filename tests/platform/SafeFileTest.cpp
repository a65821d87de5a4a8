/*
 * Runs the atomic file replacement and the capped whole-file read against a real filesystem,
 * checking contents, permission bits, attributes and the exact list of names left in the folder.
 * Apart from the device test, every test works in its own temporary folder, which goes when the
 * test ends. Replacements run either in one call or through open, write and commit, so that a test
 * can look at the folder between the steps. Two tests fork, because killing the writer or covering
 * /proc must not affect the test process itself. Tests skip where the system lacks what they need,
 * such as ACLs or mount namespaces.
 */
#include "platform/SafeFile.h"
#include "platform/TestAcl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Owns one temporary folder and removes it with its contents. Copying is deleted because a second
// owner would remove the folder while the first still uses it.
class Scratch
{
public:
    Scratch()
    {
        // A variable that is set but empty counts as unset, so the folder below the build
        // directory is used then too.
        const char* base = std::getenv("KESTROVANE_TEST_TMP");
        const std::string root = base && *base ? base : KESTROVANE_BINARY_DIR "/test-tmp";
        fs::create_directories(root);
        std::string pattern = root + "/safefile-XXXXXX";
        // mkdtemp writes the chosen name over the X characters in place. If it fails, path stays
        // empty, which is why tests assert on it before using the folder.
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~Scratch()
    {
        // The overloads taking an error code report failure through it, so a failed clean-up does
        // not throw out of the destructor.
        std::error_code ignored;
        if (!path.empty())
        {
            // Removing entries needs write and search permission on the folder, so the owner's are
            // restored first in case a test took them away.
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
            fs::remove_all(path, ignored);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }
    // Lists names starting with a dot as well, so a leftover temporary shows up. Iteration order
    // is unspecified, hence the sort: callers compare with a sorted list.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string path;
};

void Put(const std::string& path, const std::string& text, mode_t mode)
{
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the mode changes. chmod ignores the umask and therefore gives exactly the requested bits.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, which differs from the "old" and "new"
// the tests look for.
std::string Get(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Follows links, so a link yields its target's mode. 0 stands for a failed stat.
mode_t ModeOf(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets the umask and puts the previous one back on leaving the scope. The umask belongs to the
// whole process, so a changed one would carry over into later tests.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : saved(umask(mask)) {}
    ~ScopedUmask() { umask(saved); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved;
};
} // namespace

TEST(FileReplacement, ReplacesOnlyWhatTheUserMayReplace)
{
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    // A file created with 0666 under this mask ends up as 0644, the mode expected of fresh.fxp and
    // missing.fxp.
    const ScopedUmask mask(022);
    Put(dir.File("private.fxp"), "old", 0600);
    Put(dir.File("target.fxp"), "old", 0640);
    // Relative link texts resolve from the link's own folder, so chain.fxp leads to link.fxp and
    // on to target.fxp, all inside the scratch folder.
    symlink("target.fxp", dir.File("link.fxp").c_str());
    symlink("link.fxp", dir.File("chain.fxp").c_str());
    Put(dir.File("locked.fxp"), "old", 0444);
    mkfifo(dir.File("pipe.fxp").c_str(), 0644);
    fs::create_directory(dir.File("folder.fxp"));
    symlink("missing.fxp", dir.File("dangling.fxp").c_str());

    struct ReplaceCase
    {
        const char* name;
        bool written;
        const char* cause;  // start of the error, when refused
        const char* holder; // the file that then holds "new"
        mode_t mode;        // its permission bits
    };
    const ReplaceCase kCases[] = {
        {"private.fxp", true, "", "private.fxp", 0600},
        {"link.fxp", true, "", "target.fxp", 0640},
        {"chain.fxp", true, "", "target.fxp", 0640},
        {"fresh.fxp", true, "", "fresh.fxp", 0644},
        {"dangling.fxp", true, "", "missing.fxp", 0644},
        {"locked.fxp", false, "is read-only", "", 0},
        {"pipe.fxp", false, "is not a regular file", "", 0},
        {"folder.fxp", false, "is a folder", "", 0},
        {"no-folder/x.fxp", false, "cannot be written (No such file or directory)", "", 0},
    };
    for (const ReplaceCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Both link.fxp and chain.fxp write to this file. Without the reset, the second case would
        // find "new" left by the first and pass even if it wrote nothing.
        Put(dir.File("target.fxp"), "old", 0640);
        std::string error;
        EXPECT_EQ(WriteFileAtomically(dir.File(c.name), "new", 3, &error), c.written) << error;
        if (c.written)
        {
            EXPECT_EQ(Get(dir.File(c.holder)), "new");
            EXPECT_EQ(ModeOf(dir.File(c.holder)), c.mode);
        }
        else
            EXPECT_EQ(error.rfind(c.cause, 0), 0u) << error;
    }
    // Links stay links; refused files are untouched.
    EXPECT_TRUE(fs::is_symlink(dir.File("link.fxp")));
    EXPECT_TRUE(fs::is_symlink(dir.File("chain.fxp")));
    EXPECT_TRUE(fs::is_symlink(dir.File("dangling.fxp")));
    EXPECT_EQ(Get(dir.File("locked.fxp")), "old");
    EXPECT_TRUE(fs::is_fifo(dir.File("pipe.fxp")));
    // No temporary is left beside them.
    const std::vector<std::string> expected = {
        "chain.fxp",  "dangling.fxp", "folder.fxp", "fresh.fxp",   "link.fxp",
        "locked.fxp", "missing.fxp",  "pipe.fxp",   "private.fxp", "target.fxp"};
    // Eight of these names were set up above; fresh.fxp and missing.fxp come from the writes, the
    // latter through the dangling link.
    EXPECT_EQ(dir.Entries(), expected);
}

TEST(FileReplacement, DeviceIsRefused)
{
    struct stat st
    {
    };
    if (stat("/dev/null", &st) != 0 || !S_ISCHR(st.st_mode))
        GTEST_SKIP() << "no /dev/null here";
    std::string error;
    EXPECT_FALSE(WriteFileAtomically("/dev/null", "x", 1, &error));
    EXPECT_EQ(error, "is not a regular file");
    // A replacement by rename could put a plain file where the device was, so the node's type is
    // checked again as well as the error.
    EXPECT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(FileReplacement, OldFileStaysUntilCommitAndAfterDiscard)
{
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    Put(dir.File("out.wav"), "old", 0644);
    {
        FileReplacement file;
        ASSERT_TRUE(file.Open(dir.File("out.wav"))) << file.Error();
        ASSERT_TRUE(file.Write("new bytes", 9));
        // Bytes already written stay invisible under the target's name until Commit.
        EXPECT_EQ(Get(dir.File("out.wav")), "old");
        file.Discard();
    }
    EXPECT_EQ(Get(dir.File("out.wav")), "old");
    {
        FileReplacement file;
        ASSERT_TRUE(file.Open(dir.File("out.wav")));
        ASSERT_TRUE(file.Write("abandoned", 9));
    } // destroyed without Commit
    EXPECT_EQ(Get(dir.File("out.wav")), "old");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.wav"});

    FileReplacement file;
    ASSERT_TRUE(file.Open(dir.File("out.wav")));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_EQ(Get(dir.File("out.wav")), "new");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.wav"});
}

// SIGKILL cannot be caught, so neither a destructor nor a signal handler gets to clean up. The
// folder stays tidy only if the unfinished data never had a name in it.
TEST(FileReplacement, KilledWriterLeavesNothing)
{
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    Put(dir.File("out.wav"), "old", 0644);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The pipe makes the parent wait until the child has opened and written. A kill before that
    // would leave the folder unchanged and prove nothing.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        FileReplacement file;
        const std::string block(1 << 16, 'x');
        const bool ok = file.Open(dir.File("out.wav")) && file.Write(block.data(), block.size());
        (void)!write(ready[1], ok ? "1" : "0", 1);
        pause(); // killed here, mid-write
        // Leaves without running destructors: the child's copy of dir would otherwise delete the
        // folder the parent is about to inspect.
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, '1');
    kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped its descriptors are closed, so the folder is in its final state for
    // the checks below.
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(Get(dir.File("out.wav")), "old");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.wav"});
}

// Names at the filesystem's limit leave no room for a suffix, so a temporary named after its
// target would fail here. With a limit of 255, the cases use 242, 255, 255, 256 and 295 bytes.
TEST(FileReplacement, AnyNameTheFolderHoldsIsReplaced)
{
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    const long nameMax = pathconf(dir.path.c_str(), _PC_NAME_MAX);
    // Also catches the -1 of a failed pathconf before it turns into a huge size_t, and keeps the
    // subtractions below from wrapping.
    ASSERT_GT(nameMax, 20);
    const size_t longest = size_t(nameMax);
    struct NameCase
    {
        size_t bytes;
        bool exists;  // an old file is there first
        bool written; // else refused at Open, before any byte
    };
    const NameCase kCases[] = {
        {longest - 13, false, true}, {longest, false, true},       {longest, true, true},
        {longest + 1, false, false}, {longest + 40, false, false},
    };
    std::vector<std::string> expected;
    for (const NameCase& c : kCases)
    {
        SCOPED_TRACE(c.bytes);
        // Four bytes go to the extension, so the name has exactly c.bytes. The differing letter
        // keeps the new and the existing name of equal length apart.
        const std::string name = std::string(c.bytes - 4, c.exists ? 'e' : 'n') + ".fxp";
        if (c.exists)
            Put(dir.File(name), "old", 0644);
        FileReplacement file;
        ASSERT_EQ(file.Open(dir.File(name)), c.written) << file.Error();
        if (!c.written)
        {
            EXPECT_EQ(file.Error().rfind("cannot be written (File name too long", 0), 0u)
                << file.Error();
            continue;
        }
        ASSERT_TRUE(file.Write("new", 3));
        ASSERT_TRUE(file.Commit()) << file.Error();
        EXPECT_EQ(Get(dir.File(name)), "new");
        if (!c.exists)
            expected.push_back(name);
    }
    // The name that existed beforehand is added once here. Refused names are absent from the list,
    // so a file created for one would fail the comparison.
    expected.push_back(std::string(longest - 4, 'e') + ".fxp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Entries(), expected);
}

// Without /proc an unnamed temporary cannot be linked into place, so the temporary has a name:
// the same short one whatever the target's length, and gone once a signal handler runs.
TEST(FileReplacement, NamedTemporaryIsShortAndGoesOnAFatalSignal)
{
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string target =
        dir.File(std::string(size_t(pathconf(dir.path.c_str(), _PC_NAME_MAX)) - 4, 't') + ".wav");
    // The namespace and mounts affect the child alone. Making the mounts private first keeps the
    // empty tmpfs over /proc from spreading outside. The child answers by exit status, since test
    // failures recorded in it would not reach the parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // A user namespace of its own lets a user without root mount there too.
        if ((unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0)
            _exit(77);
        // Counts names with the 12-character prefix and at most 31 characters in all, far shorter
        // than the target's.
        const auto temporaries = [&dir]
        {
            int n = 0;
            for (const std::string& name : dir.Entries())
                n += name.rfind(".kestrovane-", 0) == 0 && name.size() < 32;
            return n;
        };
        FileReplacement pending;
        if (!pending.Open(target) || !pending.Write("abandoned", 9))
            _exit(1);
        // The temporary must be the only entry, which also shows that the target does not exist
        // before Commit.
        if (temporaries() != 1 || dir.Entries().size() != 1)
            _exit(2);
        // Called directly in place of a signal handler, while pending is still open, so its
        // destructor cannot be what removes the file.
        RemovePendingTemporaries();
        if (!dir.Entries().empty())
            _exit(3);
        // A further replacement must still work after that clean-up and leave just the target.
        FileReplacement file;
        if (!file.Open(target) || !file.Write("new", 3) || !file.Commit() || Get(target) != "new" ||
            dir.Entries().size() != 1)
            _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child exited by itself and was not ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0); // else the number of the step that failed
}

TEST(FileReplacement, KeepsAttributesAndAccessAclAndWidensNothing)
{
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.File("shared.fxp");
    Put(path, "old", 0644);
    if (!SetAttribute(path, "user.tag", "blue") ||
        !SetAttribute(path, kAccessAcl, NobodyMayWriteAcl()))
        GTEST_SKIP() << "no extended attributes or ACLs on this filesystem";
    // Owner 6, mask 6 and other 4 give mode 0664, although the owning group's own entry is 4.
    // Copying only the mode bits would give that group write access, so the ACL is compared as
    // well.
    const std::string acl = AttributeOf(path, kAccessAcl);
    const mode_t mode = ModeOf(path);
    ASSERT_EQ(mode, mode_t(0664)); // the mask shows in the group bits

    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "new", 3, &error)) << error;
    EXPECT_EQ(Get(path), "new");
    EXPECT_EQ(AttributeOf(path, "user.tag"), "blue");
    EXPECT_EQ(AttributeOf(path, kAccessAcl), acl); // group::r-- stays r--
    EXPECT_EQ(ModeOf(path), mode);
}

TEST(FileReplacement, FoldersDefaultAclGivesTheReplacementNoAccess)
{
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string folder = dir.File("shared");
    fs::create_directory(folder);
    const std::string path = folder + "/plain.fxp";
    // Created before the folder gets its default ACL, so it inherits none. A file created there
    // afterwards starts with those entries, and the replacement must not keep them.
    Put(path, "old", 0640);
    const std::string everyoneWrites = AclBytes({{kAclUserObject, 7, kAclNoId},
                                                 {kAclUser, 7, kNobody},
                                                 {kAclGroupObject, 7, kAclNoId},
                                                 {kAclMask, 7, kAclNoId},
                                                 {kAclOther, 7, kAclNoId}});
    if (!SetAttribute(folder, kDefaultAcl, everyoneWrites))
        GTEST_SKIP() << "no ACLs on this filesystem";
    ASSERT_EQ(AttributeOf(path, kAccessAcl), "(none)");

    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "new", 3, &error)) << error;
    EXPECT_EQ(Get(path), "new");
    EXPECT_EQ(AttributeOf(path, kAccessAcl), "(none)");
    EXPECT_EQ(ModeOf(path), mode_t(0640));
}

TEST(ReadWholeFile, ReadsOnlyRegularFilesWithinTheCap)
{
    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    Put(dir.File("small.txt"), "twelve bytes", 0644);
    Put(dir.File("large.txt"), std::string(100, 'x'), 0644);
    mkfifo(dir.File("pipe.txt").c_str(), 0644); // no writer: reading it would wait for ever
    fs::create_directory(dir.File("folder.txt"));

    struct ReadCase
    {
        std::string path;
        size_t cap;
        const char* error; // empty: read whole
    };
    // The cap is inclusive: 12 bytes pass with a cap of 12, 100 fail with 99. /dev/zero never
    // ends, so it has to be refused by its type.
    const ReadCase kCases[] = {
        {dir.File("small.txt"), 12, ""},
        {dir.File("large.txt"), 99, "is too large (100 bytes, at most 99)"},
        {dir.File("pipe.txt"), 99, "is not a regular file"},
        {dir.File("folder.txt"), 99, "is a folder"},
        {dir.File("absent.txt"), 99, "cannot be opened (No such file or directory)"},
        {"/dev/zero", 99, "is not a regular file"},
    };
    for (const ReadCase& c : kCases)
    {
        SCOPED_TRACE(c.path);
        // Starts filled so that a read which appends, or a refusal which leaves the old bytes, is
        // noticed.
        std::vector<unsigned char> bytes = {1, 2, 3};
        std::string error;
        const bool ok = ReadWholeFile(c.path, bytes, c.cap, &error);
        EXPECT_EQ(ok, *c.error == '\0');
        EXPECT_EQ(error, c.error);
        if (ok)
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Get(c.path));
        else
            EXPECT_TRUE(bytes.empty());
    }
}
