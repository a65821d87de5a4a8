#pragma once
// Runs the built kestrovane program and collects its exit code, standard output and error.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

struct HostResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool FileExists(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0;
}

// A fresh folder under the build tree's test area, removed with its files at the end.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char* base = std::getenv("KESTROVANE_TEST_TMP");
        std::string root = base && *base ? base : KESTROVANE_BINARY_DIR "/test-tmp";
        mkdir(root.c_str(), 0755);
        std::string pattern = root + "/host-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            path = buf.data();
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const;

    std::string path;
};

inline std::vector<std::string> ScratchFolder::Entries() const
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A small tmpfs over a new folder, for as long as the object lives; empty path where this machine
// does not let the test mount one (not root).
class SmallFilesystem
{
public:
    SmallFilesystem(const std::string& folder, const char* size)
    {
        const std::string options = std::string("size=") + size;
        if (mkdir(folder.c_str(), 0755) == 0 &&
            mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0)
            path = folder;
    }
    ~SmallFilesystem()
    {
        if (!path.empty())
            umount2(path.c_str(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    // Makes it read-only from now on; false when the system refuses.
    bool MakeReadOnly()
    {
        return !path.empty() &&
               mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    std::string path;
};

// Runs build/kestrovane with the arguments, in the folder when one is given (for relative
// names); output is captured through files. With a limit, a run still going after that many
// seconds is killed (it hung) and fails the test.
inline HostResult RunHost(const std::vector<std::string>& args, const std::string& folder = "",
                          int limitSeconds = 0)
{
    HostResult result;
    ScratchFolder capture;
    const std::string outPath = capture.File("stdout"), errPath = capture.File("stderr");
    const std::string program = KESTROVANE_BINARY_DIR "/kestrovane";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        ADD_FAILURE() << "cannot start " << program;
        return result;
    }
    if (limitSeconds > 0)
    {
        const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        pollfd ready{exited, POLLIN, 0};
        if (exited >= 0 && ::poll(&ready, 1, limitSeconds * 1000) == 0)
        {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "kestrovane still ran after " << limitSeconds << " s";
        }
        if (exited >= 0)
            ::close(exited);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    return result;
}

// How RunHostWith starts the program, beyond its arguments.
struct HostRunOptions
{
    std::string folder;     // working folder, for relative names ("" keeps the test's)
    int limitSeconds = 0;   // killed (and the test failed) when it runs longer; 0: no limit
    std::string stdinBytes; // fed through a pipe, then closed (a stream, not a file)
    std::string stdoutPath; // standard output goes here ("/dev/full", say) instead of captured
    long long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes, as `ulimit -f`; -1: unchanged
    bool closeStdout = false;     // run with standard output closed, as `>&-`
};

// Runs build/kestrovane as RunHost does, with the options above. The exit code is 128 + the
// signal's number when a signal ended it, so a crash is told from a failure.
inline HostResult RunHostWith(const std::vector<std::string>& args, const HostRunOptions& options)
{
    HostResult result;
    ScratchFolder capture;
    const std::string outPath =
        options.stdoutPath.empty() ? capture.File("stdout") : options.stdoutPath;
    const std::string errPath = capture.File("stderr");
    const std::string program = KESTROVANE_BINARY_DIR "/kestrovane";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int feed[2] = {-1, -1};
    if (::pipe(feed) != 0)
    {
        ADD_FAILURE() << "cannot make a pipe";
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // Only what is safe between fork and exec.
        ::dup2(feed[0], 0);
        ::close(feed[0]);
        ::close(feed[1]);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(120);
        if (options.closeStdout)
            ::close(1);
        if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0)
            ::_exit(121);
        if (options.fileSizeLimit >= 0)
        {
            const rlimit limit{rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(122);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(feed[0]);
    if (pid < 0)
    {
        ::close(feed[1]);
        ADD_FAILURE() << "cannot start " << program;
        return result;
    }
    // A program that stops reading early is not a test failure: the pipe's reader has gone.
    void (*previous)(int) = ::signal(SIGPIPE, SIG_IGN);
    for (size_t done = 0; done < options.stdinBytes.size();)
    {
        const ssize_t n =
            ::write(feed[1], options.stdinBytes.data() + done, options.stdinBytes.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(feed[1]);
    ::signal(SIGPIPE, previous);
    if (options.limitSeconds > 0)
    {
        const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        pollfd ready{exited, POLLIN, 0};
        if (exited >= 0 && ::poll(&ready, 1, options.limitSeconds * 1000) == 0)
        {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "kestrovane still ran after " << options.limitSeconds << " s";
        }
        if (exited >= 0)
            ::close(exited);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid)
        result.exitCode = WIFEXITED(status)     ? WEXITSTATUS(status)
                          : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                : -1;
    if (options.stdoutPath.empty())
        result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    return result;
}

// Counts the lines of text.
inline int LineCount(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}
