/*
 * Shared groundwork for a command-line host: it loads the plug-in bundle, parses numbers, checks
 * files, prints messages and ends the process. Loading turns a path into a shared library, then
 * its two entry points, then a plug-in group, which the look-ups of effect types and of the
 * bundle's version depend on. Reported messages go through one escaping step to standard error, so
 * closing the standard streams has to come after the last report.
 */
#include "host/HostCommon.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

std::string gBundlePath;

// Also runs after a Load that stopped halfway, so each member is tested. The group goes first,
// because close is a function inside the library that handle keeps open.
LoadedBundle::~LoadedBundle()
{
    if (group && close)
        close(group);
    group = nullptr;
    if (handle)
        dlclose(handle);
}

std::string ExecutableFolder()
{
    // readlink adds no terminator, so one byte is held back for the one written below.
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return "./";
    path[n] = '\0';
    std::string p(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

// On false, error holds the cause and whatever was already opened stays in the members for the
// destructor to release.
bool LoadedBundle::Load(const std::string& path, std::string& error)
{
    libraryPath = path.empty() ? ExecutableFolder() + "Kestrovane.bundle/Kestrovane.so" : path;
    struct stat info
    {
    };
    const bool found = ::stat(libraryPath.c_str(), &info) == 0;
    // A folder stands for the library inside it: "X.bundle" becomes "X.bundle/Kestrovane.so". A
    // missing path ending in ".bundle" is treated alike, so the error names the library file that
    // was looked for.
    if ((found && S_ISDIR(info.st_mode)) ||
        (!found && path.size() > 7 && path.compare(path.size() - 7, 7, ".bundle") == 0))
    {
        if (libraryPath.back() != '/')
            libraryPath.push_back('/');
        libraryPath.append("Kestrovane.so");
    }
    // dlopen searches the system's library path for a name without a slash; a bundle is a file.
    if (libraryPath.find('/') == std::string::npos)
        libraryPath = "./" + libraryPath;
    // Asked again because the path may have changed since the first stat; info and errno must
    // describe the final one.
    if (::stat(libraryPath.c_str(), &info) != 0)
    {
        error =
            libraryPath + ": the plug-in bundle cannot be opened (" + std::strerror(errno) + ")";
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        error = libraryPath + ": the plug-in bundle is not a regular file";
        return false;
    }
    // Kept mapped after dlclose: the libraries the bundle pulls in (fonts) hold process-wide
    // caches that are only reachable while their code stays loaded.
    handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
    {
        // The loader's text starts with the path again, which the message already names.
        const char* why = dlerror();
        std::string detail = why ? why : "unknown error";
        // rfind with position 0 tests only for a prefix; the 2 is the length of ": ".
        if (detail.rfind(libraryPath + ": ", 0) == 0)
            detail.erase(0, libraryPath.size() + 2);
        error = libraryPath + ": cannot be loaded as a library (" + detail + ")";
        return false;
    }
    auto open = reinterpret_cast<NewMachOPlugInFn>(dlsym(handle, "NewMachOPlugIn"));
    // Stored in the member before the check, which is harmless on failure: the destructor calls it
    // only when group is set.
    close = reinterpret_cast<CloseMachOPlugInFn>(dlsym(handle, "CloseMachOPlugIn"));
    if (!open || !close)
    {
        error = libraryPath + ": is not a plug-in bundle (no entry points)";
        return false;
    }
    group = open();
    if (!group)
    {
        error = libraryPath + ": the bundle created no plug-in group";
        return false;
    }
    return true;
}

// Returns the first type whose input and output formats both match: mono looks for 0, stereo for
// 1, any other count for -2. The result is null without a match or before a successful Load.
CEffectType* LoadedBundle::TypeForChannels(int channels) const
{
    if (!group)
        return nullptr;
    for (int i = 0; i < group->NumEffectTypes(); ++i)
    {
        CEffectType* t = group->EffectType(i);
        const int stem = channels == 1 ? 0 : channels == 2 ? 1 : -2;
        if (t && t->InputStemFormat() == stem && t->OutputStemFormat() == stem)
            return t;
    }
    return nullptr;
}

const char* const kHostVersion = KESTROVANE_VERSION;

// The version is read out of the chunk that a fresh stereo process produces; any step that fails
// gives an empty string.
std::string BundleVersion(const LoadedBundle& bundle)
{
    CEffectType* type = bundle.TypeForChannels(2);
    ProcessPtr process(type ? type->CreateProcess() : nullptr);
    int32_t size = 0;
    // The order matters: process is tested before it is used, and the size before a buffer of that
    // size is read as a chunk.
    if (!process || process->GetChunkSize(process->ChunkIdentifier(), &size) != kHostNoError ||
        size < kChunkHeaderSize)
        return std::string();
    std::vector<unsigned char> record(static_cast<size_t>(size), 0);
    auto* chunk = reinterpret_cast<SFicPlugInChunk*>(record.data());
    if (process->GetChunk(process->ChunkIdentifier(), chunk) != kHostNoError)
        return std::string();
    // Written as a decimal: 10005 is 1.0.5.
    const int v = chunk->fVersion;
    // Two decimal digits per part: 12345 gives 1, then 123 % 100 = 23, then 45, so "1.23.45".
    return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." +
           std::to_string(v % 100);
}

// Compares device and inode, so two spellings of a path or a link and its target count as the
// same. False when either path cannot be examined, as with an output that does not exist yet.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Tries the write for real, with as many zero bytes as the output needs, so a full disk shows up
// as well as a missing permission. An empty string means that it worked.
std::string WhyNotWritable(const std::string& path, size_t bytes)
{
    FileReplacement probe;
    if (!probe.Open(path))
        return probe.Error();
    // One block of at most 65536 bytes is reused: 150000 bytes go out as 65536, 65536 and 18928.
    // For 0 bytes the block is empty and the loop never runs.
    const std::vector<unsigned char> zeros(std::min<size_t>(bytes, 65536), 0);
    for (size_t done = 0; done < bytes; done += zeros.size())
        if (!probe.Write(zeros.data(), std::min(zeros.size(), bytes - done)))
            return probe.Error();
    return std::string();
}

// The whole text must be a finite number: "1.5x" stops before the end, and "inf" and "nan" parse
// but are refused. value may have been overwritten even when the result is false.
bool ParseNumber(const std::string& text, double& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a minus sign but no plus sign.
    if (first != last && *first == '+')
        ++first;
    const auto r = std::from_chars(first, last, value);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(value);
}

// Decimal only; "12.5" stops at the point and is refused, as are empty text and numbers too large
// for a long.
bool ParseInteger(const std::string& text, long& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto r = std::from_chars(first, last, value);
    return r.ec == std::errc() && r.ptr == last;
}

namespace
{
// The length of the UTF-8 character at text[at] when it is well formed and no control character
// (U+0080 to U+009F are); 0 otherwise.
size_t PrintableUtf8Length(const std::string& text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards would exceed U+10FFFF. ASCII
    // also gives 0, since the caller deals with it first.
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // The shift leaves the lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 and 4. For C3 A9
    // that is 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t code = lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i)
    {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    // The smallest code that needs this length; E0 9F BF decodes to 0x7FF, below 0x800, and is
    // refused as overlong.
    const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < least || code > 0x10FFFF || surrogate || code <= 0x9F)
        return 0;
    return length;
}

} // namespace

// A backslash is itself doubled, so an escape in the result cannot be confused with the same
// characters in the text. A newline becomes \x0a, which keeps a message on one line.
std::string Escaped(const std::string& text, bool quotes)
{
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        const char c = text[at];
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || (quotes && c == '"'))
        {
            shown.push_back('\\');
            shown.push_back(c);
            ++at;
        }
        else if (u >= 0x20 && u < 0x7F)
        {
            shown.push_back(c);
            ++at;
        }
        else if (const size_t length = PrintableUtf8Length(text, at); length > 0)
        {
            shown.append(text, at, length);
            at += length;
        }
        else
        {
            // Room for the backslash, the x, two digits and the terminator. Only one byte is
            // consumed, so decoding resumes at the next byte after a malformed one.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            shown.append(hex);
            ++at;
        }
    }
    return shown;
}

void ReportError(const std::string& command, const std::string& message)
{
    std::fprintf(stderr, "kestrovane%s%s: %s\n", command.empty() ? "" : " ", command.c_str(),
                 Escaped(message).c_str());
}

void ReportWarning(const std::string& command, const std::string& message)
{
    ReportError(command, "warning: " + message);
}

void ReportNote(const std::string& command, const std::string& message)
{
    ReportError(command, message);
}

namespace
{
// Flushes and closes a stream: 0, the system's cause, or -1 when an earlier write failed for a
// cause no longer known. A stream that was closed from the start and never written is fine.
int CloseStream(FILE* stream)
{
    // Read first, because the stream may not be touched after fclose.
    const bool failedBefore = std::ferror(stream) != 0;
    errno = 0;
    if (std::fflush(stream) != 0)
    {
        // Saved before fclose can overwrite it.
        const int code = errno;
        std::fclose(stream);
        return code != 0 ? code : -1;
    }
    errno = 0;
    const int closed = std::fclose(stream);
    const int code = errno;
    if (failedBefore)
        return -1;
    return closed == 0 || code == EBADF ? 0 : code != 0 ? code : -1;
}
} // namespace

// Standard output is closed first, while its failure can still be reported on standard error. A
// failure turns only kExitOk into kExitFailure; an exit code that already tells of an error is
// kept.
int CloseStandardStreams(const std::string& command, int exitCode)
{
    const int outCode = CloseStream(stdout);
    if (outCode != 0)
        ReportError(command,
                    "standard output: cannot be written (" +
                        std::string(outCode > 0 ? std::strerror(outCode) : "a write failed") + ")");
    const int errCode = CloseStream(stderr);
    return exitCode == kExitOk && (outCode != 0 || errCode != 0) ? kExitFailure : exitCode;
}

namespace
{
extern "C" void OnFatalSignal(int signal)
{
    // Only async-signal-safe calls: the temporaries go, then the process, with the shell's code.
    RemovePendingTemporaries();
    const char* text = signal == SIGINT    ? "\nkestrovane: interrupted; no output was written\n"
                       : signal == SIGTERM ? "\nkestrovane: terminated; no output was written\n"
                                           : "\nkestrovane: hung up; no output was written\n";
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
    // Leaves without running exit handlers or flushing stdio, neither of which is allowed in a
    // signal handler. SIGINT gives 130, SIGTERM 143.
    _exit(128 + signal);
}
} // namespace

void RemoveTemporariesOnFatalSignals()
{
    struct sigaction action = {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // Each of the three signals blocks the others while the handler runs, so a second one cannot
    // interrupt the removal.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        struct sigaction previous = {};
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}
