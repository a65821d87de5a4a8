#include "platform/SafeFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kMaxLinkDepth = 40; // as the system's own path lookup
constexpr int kNameAttempts = 32;

// Temporaries that exist on disk, for RemovePendingTemporaries: each a name in a folder held
// open. Fixed storage and lock-free flags, because a signal handler reads it.
constexpr int kPendingSlots = 16;
constexpr size_t kTemporaryNameBytes = 32;
struct PendingSlot
{
    std::atomic<bool> taken{false}; // reserved by a replacement
    std::atomic<bool> armed{false}; // folder and name hold an entry to remove
    int folder = -1;                // not owned: the replacement's descriptor of its folder
    char name[kTemporaryNameBytes] = {};
};
PendingSlot gPending[kPendingSlots];

int RegisterPending(int folder, const std::string& name)
{
    if (name.size() >= kTemporaryNameBytes)
        return -1;
    for (int i = 0; i < kPendingSlots; ++i)
    {
        bool expected = false;
        if (gPending[i].taken.compare_exchange_strong(expected, true))
        {
            gPending[i].folder = folder;
            std::memcpy(gPending[i].name, name.c_str(), name.size() + 1);
            gPending[i].armed.store(true, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void UnregisterPending(int slot)
{
    if (slot < 0)
        return;
    gPending[slot].armed.store(false, std::memory_order_release);
    gPending[slot].taken.store(false, std::memory_order_release);
}

// Holds back the signals whose handlers remove temporaries, while a name is created or moved, so
// a handler never sees a name half registered.
class ScopedFatalSignalsBlocked
{
public:
    ScopedFatalSignalsBlocked() noexcept
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &saved);
    }
    ~ScopedFatalSignalsBlocked() noexcept { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    ScopedFatalSignalsBlocked(const ScopedFatalSignalsBlocked&) = delete;
    ScopedFatalSignalsBlocked& operator=(const ScopedFatalSignalsBlocked&) = delete;

private:
    sigset_t saved;
};

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name for the temporary that no one else is likely to pick. Its length is fixed, so any
// name the folder can hold can be replaced.
std::string TemporaryName()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}() ^ unsigned(getpid())};
    char name[kTemporaryNameBytes];
    std::snprintf(name, sizeof name, ".kestrovane-%08x%04x", unsigned(random()),
                  counter.fetch_add(1) & 0xFFFFu);
    return name;
}

// Protected files, looked up by every Open: few entries, each (owner, device, inode).
struct ProtectedFile
{
    const void* owner;
    dev_t device;
    ino_t inode;
};
std::mutex gProtectedMutex;
std::vector<ProtectedFile> gProtected;

bool IsProtected(const struct stat& info)
{
    std::lock_guard<std::mutex> lock(gProtectedMutex);
    return std::any_of(gProtected.begin(), gProtected.end(),
                       [&](const ProtectedFile& p)
                       { return p.device == info.st_dev && p.inode == info.st_ino; });
}

std::string ErrnoText(int code)
{
    return code == 0 ? std::string("unknown error") : std::string(std::strerror(code));
}

// Follows symbolic links to the file they name. exists false: nothing is there yet (a new file,
// or a link to a missing one, which the replacement then creates).
bool ResolveTarget(const std::string& path, std::string& resolved, struct stat& info, bool& exists,
                   std::string& error)
{
    std::string current = path;
    for (int depth = 0; depth <= kMaxLinkDepth; ++depth)
    {
        if (::lstat(current.c_str(), &info) != 0)
        {
            if (errno != ENOENT)
            {
                error = "cannot be written (" + ErrnoText(errno) + ")";
                return false;
            }
            exists = false;
            resolved = current;
            return true;
        }
        if (!S_ISLNK(info.st_mode))
        {
            exists = true;
            resolved = current;
            return true;
        }
        std::string link(size_t(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0 || size_t(n) >= link.size())
        {
            error = "cannot be written (" + ErrnoText(n < 0 ? errno : ENAMETOOLONG) + ")";
            return false;
        }
        link.resize(size_t(n));
        current = (link.front() == '/') ? link : FolderOf(current) + "/" + link;
    }
    error = "cannot be written (" + ErrnoText(ELOOP) + ")";
    return false;
}

// A new file could not be made beside the target: for a refusal, the folder is the cause.
std::string CreateFailure(const std::string& folder, int code)
{
    if (code != EACCES && code != EPERM && code != EROFS)
        return "cannot be written (" + ErrnoText(code) + ")";
    const std::string where =
        folder == "." ? std::string("the current folder") : "folder " + folder;
    return "cannot be written (cannot create a file in " + where + ": " + ErrnoText(code) + ")";
}

constexpr const char* kAccessAclName = "system.posix_acl_access";

// Fills bytes from a query that gives the size it needs for an empty buffer, asking again when
// the answer grows between the two calls (listxattr, getxattr). false when the query fails.
template <typename Query> bool ReadSized(const Query& query, std::vector<char>& bytes)
{
    bytes.clear();
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const ssize_t size = query(nullptr, 0);
        if (size < 0)
            return false;
        bytes.resize(size_t(size));
        const ssize_t got = query(bytes.data(), bytes.size());
        if (got >= 0)
        {
            bytes.resize(size_t(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// The owning group's permissions under an access ACL (its own entry limited by the mask) as the
// mode bits 0070; -1 when the bytes are not an ACL. The system's form: a 32-bit version 2, then
// 8-byte entries of a 16-bit tag, 16-bit permissions and a 32-bit id, all little-endian.
int AclGroupBits(const std::vector<char>& acl)
{
    constexpr unsigned kGroupObject = 0x04, kMask = 0x10;
    const auto word = [&acl](size_t at)
    {
        return unsigned(static_cast<unsigned char>(acl[at])) |
               unsigned(static_cast<unsigned char>(acl[at + 1])) << 8;
    };
    if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || word(0) != 2 || word(2) != 0)
        return -1;
    int group = -1;
    unsigned mask = 7;
    for (size_t at = 4; at < acl.size(); at += 8)
    {
        if (word(at) == kGroupObject)
            group = int(word(at + 2) & 7);
        else if (word(at) == kMask)
            mask = word(at + 2) & 7;
    }
    return group < 0 ? -1 : int(unsigned(group) & mask) << 3;
}

// Carries the old file's extended attributes, its access ACL among them, over to the new one. A
// file capability stays behind, as the system drops it whenever a file's content changes. Where
// the old file has no access ACL, one the new file took from its folder's default goes, so that
// no one gains access. Returns mode, narrowed where an ACL could not be carried over.
mode_t CopyAttributes(const std::string& from, int to, mode_t mode)
{
    // The names, each ending in a zero byte; none where the filesystem keeps no attributes.
    std::vector<char> names;
    if (!ReadSized([&from](char* list, size_t size)
                   { return ::listxattr(from.c_str(), list, size); },
                   names))
        names.clear();
    if (!names.empty() && names.back() != '\0')
        names.push_back('\0');
    bool hadAcl = false;
    std::vector<char> value;
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
    {
        const char* name = names.data() + at;
        if (std::strcmp(name, "security.capability") == 0)
            continue;
        const bool acl = std::strcmp(name, kAccessAclName) == 0;
        hadAcl = hadAcl || acl;
        // One that only a privileged user may set (trusted.*, security.*) may be refused: left out.
        const bool copied = ReadSized([&from, name](char* bytes, size_t size)
                                      { return ::getxattr(from.c_str(), name, bytes, size); },
                                      value) &&
                            ::fsetxattr(to, name, value.data(), value.size(), 0) == 0;
        if (acl && !copied)
        {
            // The mode's group bits show the ACL's mask, which may grant more than the group had.
            const int groupBits = AclGroupBits(value);
            mode &= groupBits < 0 ? ~mode_t(077) : ~mode_t(070) | mode_t(groupBits);
        }
    }
    if (!hadAcl)
        (void)::fremovexattr(to, kAccessAclName);
    return mode;
}
} // namespace

FileReplacement::~FileReplacement()
{
    Discard();
}

bool FileReplacement::Fail(const std::string& cause)
{
    error = cause;
    Discard();
    return false;
}

bool FileReplacement::FailErrno(const char* what, int code)
{
    return Fail(std::string(what) + " (" + ErrnoText(code) + ")");
}

bool FileReplacement::Open(const std::string& path)
{
    Discard();
    error.clear();
    if (path.empty())
        return Fail("has no name");

    struct stat info
    {
    };
    bool exists = false;
    std::string target;
    if (!ResolveTarget(path, target, info, exists, error))
        return Fail(error);
    if (exists)
    {
        if (S_ISDIR(info.st_mode))
            return Fail("is a folder");
        if (!S_ISREG(info.st_mode))
            return Fail("is not a regular file");
        if (IsProtected(info))
            return Fail("is a file this program is using");
        // A file without any write permission is write-protected, even for a user who could
        // override it.
        if ((info.st_mode & 0222) == 0 ||
            (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES))
            return Fail("is read-only");
    }

    folderPath = FolderOf(target);
    targetName = BaseOf(target);
    // Every later step names its files in this folder, so no path grows past the system's limit.
    folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return FailErrno("cannot be written", errno);
    // A name the folder cannot hold is refused now, not when the finished file takes it.
    const long nameMax = ::fpathconf(folder, _PC_NAME_MAX);
    if (!exists && nameMax > 0 && targetName.size() > size_t(nameMax))
        return Fail("cannot be written (File name too long: " + std::to_string(targetName.size()) +
                    " bytes, at most " + std::to_string(nameMax) + ")");

    int openErrno = 0;
#ifdef O_TMPFILE
    // Linking an unnamed file into place goes through /proc; without it the temporary is named.
    if (::access("/proc/self/fd", X_OK) == 0)
    {
        fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        unnamed = fd >= 0;
        openErrno = fd >= 0 ? 0 : errno;
    }
#endif
    for (int attempt = 0; fd < 0 && attempt < kNameAttempts; ++attempt)
    {
        const std::string name = TemporaryName();
        ScopedFatalSignalsBlocked blocked;
        // 0666 lets the umask decide, as for any file the user creates.
        fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            tempName = name;
            tempSlot = RegisterPending(folder, tempName);
        }
        else
        {
            openErrno = errno;
            if (openErrno != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return Fail(CreateFailure(folderPath, openErrno));

    if (exists)
    {
        // The owner's write permission lets the attributes on (a filesystem without modes may
        // refuse it); the mode comes last, as an ACL and a change of owner both touch it.
        (void)::fchmod(fd, 0600);
        const mode_t mode = CopyAttributes(target, fd, info.st_mode & 07777);
        if (::fchown(fd, info.st_uid, info.st_gid) != 0)
            (void)!::fchown(fd, uid_t(-1), info.st_gid);
        struct stat now
        {
        };
        // Set-id bits only go with the owner they had.
        const bool known = ::fstat(fd, &now) == 0;
        const mode_t setId = (known && now.st_uid == info.st_uid ? 0 : S_ISUID) |
                             (known && now.st_gid == info.st_gid ? 0 : S_ISGID);
        if (::fchmod(fd, mode & ~setId) != 0)
            return FailErrno("cannot be written", errno);
    }
    return true;
}

bool FileReplacement::Write(const void* data, size_t size)
{
    if (fd < 0)
        return Fail("is not open for writing");
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FailErrno("cannot be written", n < 0 ? errno : ENOSPC);
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool FileReplacement::Commit()
{
    if (fd < 0)
        return Fail("is not open for writing");
    // Some filesystems report a full disk only here.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return FailErrno("cannot be written", errno);

    ScopedFatalSignalsBlocked blocked;
    if (unnamed)
    {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        int linkErrno = EEXIST;
        for (int attempt = 0; attempt < kNameAttempts && linkErrno == EEXIST; ++attempt)
        {
            const std::string name = TemporaryName();
            if (::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            {
                tempName = name;
                tempSlot = RegisterPending(folder, tempName);
                linkErrno = 0;
            }
            else
                linkErrno = errno;
        }
        if (linkErrno != 0)
            return Fail(CreateFailure(folderPath, linkErrno));
        unnamed = false;
    }
    // Closed before the rename, so that nothing can fail once the new file has the name.
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return FailErrno("cannot be written", errno);
    if (::renameat(folder, tempName.c_str(), folder, targetName.c_str()) != 0)
        return Fail(CreateFailure(folderPath, errno));
    UnregisterPending(tempSlot);
    tempSlot = -1;
    tempName.clear();

    // The new name is on disk once its folder is.
    const int dir = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        (void)::fsync(dir);
        ::close(dir);
    }
    Discard();
    return true;
}

void FileReplacement::Discard()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    unnamed = false;
    if (!tempName.empty())
    {
        ScopedFatalSignalsBlocked blocked;
        ::unlinkat(folder, tempName.c_str(), 0);
        UnregisterPending(tempSlot);
        tempSlot = -1;
        tempName.clear();
    }
    // Only once no pending entry refers to it.
    if (folder >= 0)
        ::close(folder);
    folder = -1;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* error)
{
    FileReplacement file;
    const bool ok =
        (size == 0 || data) && file.Open(path) && file.Write(data, size) && file.Commit();
    if (!ok && error)
        *error = file.Error().empty() ? std::string("cannot be written") : file.Error();
    return ok;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, size_t maxBytes,
                   std::string* error)
{
    bytes.clear();
    std::string cause;
    // Non-blocking, so that opening a FIFO does not wait for a writer; regular files ignore it.
    const int fd =
        path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info
    {
    };
    if (fd < 0)
        cause = "cannot be opened (" + ErrnoText(path.empty() ? ENOENT : errno) + ")";
    else if (::fstat(fd, &info) != 0)
        cause = "cannot be read (" + ErrnoText(errno) + ")";
    else if (S_ISDIR(info.st_mode))
        cause = "is a folder";
    else if (!S_ISREG(info.st_mode))
        cause = "is not a regular file";
    else if (uint64_t(info.st_size) > maxBytes)
        cause = "is too large (" + std::to_string(info.st_size) + " bytes, at most " +
                std::to_string(maxBytes) + ")";
    else
    {
        // One byte past the cap tells a file that grew since fstat.
        bytes.resize(size_t(info.st_size) + 1 <= maxBytes ? size_t(info.st_size) + 1
                                                          : maxBytes + 1);
        size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                cause = "cannot be read (" + ErrnoText(errno) + ")";
                break;
            }
            if (n == 0)
                break;
            done += size_t(n);
            if (done == bytes.size() && done <= maxBytes)
                bytes.resize(done + 4096 <= maxBytes + 1 ? done + 4096 : maxBytes + 1);
        }
        if (cause.empty() && done > maxBytes)
            cause = "is too large (more than " + std::to_string(maxBytes) + " bytes)";
        bytes.resize(done);
    }
    if (fd >= 0)
        ::close(fd);
    if (!cause.empty())
    {
        bytes.clear();
        if (error)
            *error = cause;
        return false;
    }
    return true;
}

void RemovePendingTemporaries() noexcept
{
    for (PendingSlot& slot : gPending)
        if (slot.armed.load(std::memory_order_acquire))
            ::unlinkat(slot.folder, slot.name, 0);
}

bool ProtectFromReplacement(const void* owner, const std::string& path)
{
    struct stat info
    {
    };
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return false;
    std::lock_guard<std::mutex> lock(gProtectedMutex);
    gProtected.push_back(ProtectedFile{owner, info.st_dev, info.st_ino});
    return true;
}

void ReleaseProtectedFiles(const void* owner)
{
    std::lock_guard<std::mutex> lock(gProtectedMutex);
    std::erase_if(gProtected, [owner](const ProtectedFile& p) { return p.owner == owner; });
}
