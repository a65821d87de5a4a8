#include "platform/Clipboard.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// A tool that has not finished by then is taken as failed and killed.
constexpr auto kToolDeadline = std::chrono::seconds(5);
// Nothing that holds a text preset comes near it.
constexpr size_t kMaxClipboardBytes = size_t(1) << 20;

std::string FindOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size())
    {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        struct stat info
        {
        };
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// A pipe whose ends do not pass into the spawned tools (only the dup2'ed copies do).
bool MakePipe(int fds[2])
{
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
}

int RemainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Writes all of text to a non-blocking pipe; a tool that stops reading ends it with false.
// SIGPIPE is held back meanwhile so that a tool exiting early cannot kill the caller.
bool FeedInput(int fd, const std::string& text, Clock::time_point deadline)
{
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    bool ok = true, brokenPipe = false;
    size_t done = 0;
    while (ok && done < text.size())
    {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w > 0)
        {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd p{fd, POLLOUT, 0};
            const int remaining = RemainingMs(deadline);
            ok = remaining > 0 && ::poll(&p, 1, remaining) > 0;
            continue;
        }
        brokenPipe = w < 0 && errno == EPIPE;
        ok = false;
    }
    if (brokenPipe && !alreadyPending)
    {
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

// Reads the tool's output until it closes it, the deadline passes or the cap is reached.
bool DrainOutput(int fd, std::string& output, Clock::time_point deadline)
{
    // Pieces of at most 127 bytes, as a line reader with a 128-byte buffer takes them.
    char piece[128];
    for (;;)
    {
        pollfd p{fd, POLLIN, 0};
        const int remaining = RemainingMs(deadline);
        if (remaining == 0)
            return false;
        const int ready = ::poll(&p, 1, remaining);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t r = ::read(fd, piece, sizeof(piece) - 1);
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            return true;
        if (output.size() + static_cast<size_t>(r) > kMaxClipboardBytes)
            return false;
        output.append(piece, static_cast<size_t>(r));
    }
}

// Waits for the tool until the deadline, then kills it. true when it exited with status 0.
bool AwaitTool(pid_t pid, Clock::time_point deadline)
{
    int status = 0;
    for (;;)
    {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR)
            return false;
        if (RemainingMs(deadline) == 0)
        {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            return false;
        }
        const timespec pause{0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Runs program with arguments, no shell: input (when given) on its stdin, its stdout into output
// (when given), everything else to /dev/null. true when the tool ran and exited with status 0.
bool RunTool(const std::string& program, const std::vector<std::string>& arguments,
             const std::string* input, std::string* output)
{
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if ((input && !MakePipe(inPipe)) || (output && !MakePipe(outPipe)))
    {
        for (int fd : {inPipe[0], inPipe[1]})
            if (fd >= 0)
                ::close(fd);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A copy tool that stays behind to serve the selection must not hold a pipe of ours open.
    if (output)
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, pipeSignal;
    sigemptyset(&none);
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (input)
        ::close(inPipe[0]);
    if (output)
        ::close(outPipe[1]);
    if (spawned != 0)
    {
        if (input)
            ::close(inPipe[1]);
        if (output)
            ::close(outPipe[0]);
        return false;
    }

    const Clock::time_point deadline = Clock::now() + kToolDeadline;
    bool ok = true;
    if (input)
    {
        ::fcntl(inPipe[1], F_SETFL, ::fcntl(inPipe[1], F_GETFL) | O_NONBLOCK);
        ok = FeedInput(inPipe[1], *input, deadline);
        ::close(inPipe[1]);
    }
    if (output)
    {
        ok = DrainOutput(outPipe[0], *output, deadline) && ok;
        ::close(outPipe[0]);
    }
    return AwaitTool(pid, ok ? deadline : Clock::now()) && ok;
}

void WarnOnce(const char* what)
{
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        std::fprintf(stderr, "kestrovane: clipboard: %s; the text was not copied\n", what);
}
} // namespace

ClipboardTools FindClipboardTools()
{
    ClipboardTools tools;
#if defined(__APPLE__)
    tools.copyProgram = FindOnPath("pbcopy");
    tools.pasteProgram = FindOnPath("pbpaste");
#else
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
    {
        tools.copyProgram = FindOnPath("wl-copy");
        tools.pasteProgram = FindOnPath("wl-paste");
        tools.pasteArguments = {"--no-newline"};
        if (!tools.copyProgram.empty() && !tools.pasteProgram.empty())
            return tools;
    }
    if (const std::string xclip = FindOnPath("xclip"); !xclip.empty())
        return ClipboardTools{
            xclip, {"-selection", "clipboard", "-in"}, xclip, {"-selection", "clipboard", "-out"}};
    if (const std::string xsel = FindOnPath("xsel"); !xsel.empty())
        return ClipboardTools{xsel, {"-b", "-i"}, xsel, {"-b", "-o"}};
    tools = ClipboardTools();
#endif
    return tools;
}

bool CopyTextToSystemClipboard(const std::string& text)
{
    const ClipboardTools tools = FindClipboardTools();
    if (tools.copyProgram.empty())
    {
        WarnOnce("no clipboard tool found (pbcopy, wl-copy, xclip or xsel)");
        return false;
    }
    // The clipboard receives exactly the line and the one line feed an echo would add.
    const std::string input = text + "\n";
    if (!RunTool(tools.copyProgram, tools.copyArguments, &input, nullptr))
    {
        WarnOnce((tools.copyProgram + " failed").c_str());
        return false;
    }
    return true;
}

std::string ReadSystemClipboardText()
{
    const ClipboardTools tools = FindClipboardTools();
    std::string text;
    if (tools.pasteProgram.empty() ||
        !RunTool(tools.pasteProgram, tools.pasteArguments, nullptr, &text))
        return std::string();
    return text;
}
