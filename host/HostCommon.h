#pragma once
// Shared pieces of the command-line host: exit codes, the loaded bundle, argument helpers.

#include "platform/HostApi.h"

#include <memory>
#include <string>
#include <vector>

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The bundle's library, loaded with dlopen; only the entry points are looked up.
class LoadedBundle
{
public:
    LoadedBundle() = default;
    ~LoadedBundle();
    LoadedBundle(const LoadedBundle&) = delete;
    LoadedBundle& operator=(const LoadedBundle&) = delete;

    // Loads the bundle at path: a folder (Kestrovane.bundle) means its Kestrovane.so, empty the
    // Kestrovane.bundle beside this executable. A path is never looked up on the system's library
    // path: a name without a slash is a file in the current folder.
    bool Load(const std::string& path, std::string& error);
    CEffectGroup* Group() const { return group; }
    // The effect type for a channel count (1 mono, 2 stereo), or null.
    CEffectType* TypeForChannels(int channels) const;
    const std::string& Path() const { return libraryPath; }

private:
    void* handle = nullptr;
    CEffectGroup* group = nullptr;
    CloseMachOPlugInFn close = nullptr;
    std::string libraryPath;
};

// One instance: the process and its owner, deleted before the bundle closes.
using ProcessPtr = std::unique_ptr<CEffectProcess>;

// The folder of this executable, with a trailing slash.
std::string ExecutableFolder();

// Arguments after the command name.
struct CommandLine
{
    std::vector<std::string> args;
    std::string command;
};

// This program's version, "1.0.5".
extern const char* const kHostVersion;

// The version the bundle's effect reports (in its session chunks), as "1.0.5"; empty when the
// bundle has no effect type.
std::string BundleVersion(const LoadedBundle& bundle);

// Whether two paths name the same file (device and inode, links followed); false when either
// does not exist.
bool SameFile(const std::string& a, const std::string& b);

// Why path cannot be replaced, as the shared file replacement finds it; "" when it can. With
// bytes, that many are written and dropped, so that a full disk or a size limit shows too.
std::string WhyNotWritable(const std::string& path, size_t bytes = 0);

// Parses a finite number; false (and a message) when the text is not one.
bool ParseNumber(const std::string& text, double& value);
bool ParseInteger(const std::string& text, long& value);

// On SIGINT, SIGTERM and SIGHUP: removes the temporaries of outputs being written and exits with
// 128 + the signal's number (130, 143, 129), so an interrupted command leaves no file behind.
void RemoveTemporariesOnFatalSignals();

// Flushes and closes standard output and standard error at the end of a command. Returns exitCode,
// or kExitFailure when either could not be written (output that never arrived is a failure),
// after "kestrovane COMMAND: standard output: cannot be written (cause)" on stderr where it still
// takes it.
int CloseStandardStreams(const std::string& command, int exitCode);

// The text as a terminal may show it: printable ASCII and UTF-8 characters as they are, control
// characters (escape sequences among them) and bytes that are not UTF-8 as \xHH, a backslash as
// \\; with quotes, a double quote as \" too, for text printed between double quotes.
std::string Escaped(const std::string& text, bool quotes = false);

// Prints "kestrovane COMMAND: message" on stderr, one line, the message escaped: paths and texts
// from files go into it as they are, never escaped before.
void ReportError(const std::string& command, const std::string& message);
// "kestrovane COMMAND: warning: message".
void ReportWarning(const std::string& command, const std::string& message);
// What a command did, beside its output ("a.fxp: Loaded from FXP"); printed as ReportError.
void ReportNote(const std::string& command, const std::string& message);

// The global --bundle option, if given before the command.
extern std::string gBundlePath;

int RunInfo(const CommandLine& cl);
int RunProcess(const CommandLine& cl);
int RunSnapshot(const CommandLine& cl);
