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
#include <unistd.h>

namespace
{
constexpr int kMaxLinkDepth = 40; // as the system's own path lookup
constexpr int kNameAttempts = 32;

// Names of temporaries that exist on disk, for RemovePendingTemporaries. Fixed storage and
// lock-free flags, because a signal handler reads it.
constexpr int kPendingSlots = 16;
constexpr size_t kPendingPathBytes = 4096;
struct PendingSlot
{
    std::atomic<bool> taken{false}; // reserved by a replacement
    std::atomic<bool> armed{false}; // path holds a name to remove
    char path[kPendingPathBytes] = {};
};
PendingSlot gPending[kPendingSlots];

int RegisterPending(const std::string& path)
{
    if (path.size() >= kPendingPathBytes)
        return -1;
    for (int i = 0; i < kPendingSlots; ++i)
    {
        bool expected = false;
        if (gPending[i].taken.compare_exchange_strong(expected, true))
        {
            std::memcpy(gPending[i].path, path.c_str(), path.size() + 1);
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

// A hidden name beside the target that no one else is likely to pick.
std::string TemporaryName(const std::string& folder, const std::string& base)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}() ^ unsigned(getpid())};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x%04x", unsigned(random()),
                  counter.fetch_add(1) & 0xFFFFu);
    return (folder == "/" ? std::string("/") : folder + "/") + "." + base + suffix;
}

// Protected files, looked up by every Open: few entries, each (owner, device, inode).
struct ProtectedFile
{
    const void* owner;
    dev_t device;
    ino_t inode;
};
std::recursive_mutex gProtectedMutex;
std::vector<ProtectedFile> gProtected;

bool IsProtected(const struct stat& info)
{
    std::lock_guard<std::recursive_mutex> lock(gProtectedMutex);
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
    if (!ResolveTarget(path, targetPath, info, exists, error))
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
            (::faccessat(AT_FDCWD, targetPath.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES))
            return Fail("is read-only");
    }

    const std::string folder = FolderOf(targetPath);
    const std::string base = BaseOf(targetPath);
    int openErrno = 0;
#ifdef O_TMPFILE
    // Linking an unnamed file into place goes through /proc; without it the temporary is named.
    if (::access("/proc/self/fd", X_OK) == 0)
    {
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        unnamed = fd >= 0;
    }
#endif
    for (int attempt = 0; fd < 0 && attempt < kNameAttempts; ++attempt)
    {
        const std::string name = TemporaryName(folder, base);
        ScopedFatalSignalsBlocked blocked;
        // 0666 lets the umask decide, as for any file the user creates.
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            tempPath = name;
            tempSlot = RegisterPending(tempPath);
        }
        else if (errno != EEXIST)
        {
            openErrno = errno;
            break;
        }
        else
            openErrno = errno;
    }
    if (fd < 0)
        return FailErrno("cannot be written", openErrno);

    if (exists)
    {
        // Owner first: changing it may clear set-id bits that fchmod then restores.
        if (::fchown(fd, info.st_uid, info.st_gid) != 0)
            (void)!::fchown(fd, uid_t(-1), info.st_gid);
        if (::fchmod(fd, info.st_mode & 07777) != 0)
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
        const std::string folder = FolderOf(targetPath);
        const std::string base = BaseOf(targetPath);
        int linkErrno = EEXIST;
        for (int attempt = 0; attempt < kNameAttempts && linkErrno == EEXIST; ++attempt)
        {
            const std::string name = TemporaryName(folder, base);
            if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            {
                tempPath = name;
                tempSlot = RegisterPending(tempPath);
                linkErrno = 0;
            }
            else
                linkErrno = errno;
        }
        if (linkErrno != 0)
            return FailErrno("cannot be written", linkErrno);
        unnamed = false;
    }
    // Closed before the rename, so that nothing can fail once the new file has the name.
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return FailErrno("cannot be written", errno);
    if (std::rename(tempPath.c_str(), targetPath.c_str()) != 0)
        return FailErrno("cannot be written", errno);
    UnregisterPending(tempSlot);
    tempSlot = -1;
    tempPath.clear();

    // The new name is on disk once its folder is.
    const int dir = ::open(FolderOf(targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

void FileReplacement::Discard()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    unnamed = false;
    if (!tempPath.empty())
    {
        ScopedFatalSignalsBlocked blocked;
        ::unlink(tempPath.c_str());
        UnregisterPending(tempSlot);
        tempSlot = -1;
        tempPath.clear();
    }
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
            ::unlink(slot.path);
}

bool ProtectFromReplacement(const void* owner, const std::string& path)
{
    struct stat info
    {
    };
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(gProtectedMutex);
    gProtected.push_back(ProtectedFile{owner, info.st_dev, info.st_ino});
    return true;
}

void ReleaseProtectedFiles(const void* owner)
{
    std::lock_guard<std::recursive_mutex> lock(gProtectedMutex);
    std::erase_if(gProtected, [owner](const ProtectedFile& p) { return p.owner == owner; });
}
