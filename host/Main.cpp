// kestrovane: the command-line host. It loads the plug-in bundle with dlopen and drives it
// through the host interface only, as a workstation would.

#include "host/CommandOptions.h"
#include "host/HostCommon.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// The shared header declares the other three commands but not these two, and the table below needs
// their addresses.
int RunSave(const CommandLine& cl);
int RunShow(const CommandLine& cl);

namespace
{
// One row of the command table. Lookup, dispatch and the usage text all read the same rows, so a
// command added there is found and listed without further changes.
struct Command
{
    const char* name;
    int (*run)(const CommandLine&);
    const char* summary;
};

// One line per command.
const Command kCommands[] = {
    {"info", RunInfo, "list the registration values, effect types and host controls"},
    {"process", RunProcess, "render an audio file through the effect"},
    {"save", RunSave, "write a setting to a .fxp, .fxb, text preset or state file"},
    {"show", RunShow, "print what a preset, FXP, FXB or state file holds"},
    {"snapshot", RunSnapshot,
     "paint the editor, optionally after audio and editor events, to a PNG"},
};

// Matches the whole name, case included. The result points into the static table, so it stays
// valid; null means unknown. "help" has no row, because RunCommandLine handles it before looking a
// command up.
const Command* FindCommand(const std::string& name)
{
    for (const Command& c : kCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

// The caller picks the stream: standard output when help was asked for, standard error when the
// command is missing.
void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: kestrovane [--bundle PATH] COMMAND [OPTIONS]\n\n"
                      "Kestrovane by Orvantica: a two-band saturation effect, hosted from the "
                      "command line.\n\ncommands:\n");
    for (const Command& c : kCommands)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "  %-10s %s\n", "help", "print this, or with a command's name its options");
    std::fprintf(out, "\n  --bundle PATH  the plug-in bundle (default: Kestrovane.bundle beside "
                      "this program)\n"
                      "  --version      print this program's version and the bundle's\n"
                      "\nRun 'kestrovane COMMAND --help' or 'kestrovane help COMMAND' for the "
                      "options of a command.\n"
                      "Options take their value as '--name value' or '--name=value'; '--' ends "
                      "the options.\n"
                      "Exit codes: 0 success, 1 failure, 2 usage error.\n");
}

int PrintVersion()
{
    // Printed before the bundle is loaded, so the host's own version appears even when the bundle
    // cannot be.
    std::printf("kestrovane %s\n", kHostVersion);
    LoadedBundle bundle;
    std::string error;
    if (!bundle.Load(gBundlePath, error))
    {
        ReportError("", error);
        return kExitFailure;
    }
    const std::string version = BundleVersion(bundle);
    if (version.empty())
    {
        ReportError("", bundle.Path() + ": the bundle reports no version");
        return kExitFailure;
    }
    std::printf("plug-in bundle %s %s\n", Escaped(bundle.Path()).c_str(), version.c_str());
    return kExitOk;
}

// Fills top for main, which still needs the command name after the run. The order of the tests
// decides precedence: help wins over version, and both win over a command.
int RunCommandLine(int argc, char** argv, TopLevelOptions& top)
{
    if (const int rc = ParseTopLevel(argc, argv, top); rc != CommandOptions::kParsed)
        return rc;
    // Must be set before anything below runs, since the commands and PrintVersion read the bundle
    // path from this global.
    gBundlePath = top.bundlePath;
    if (top.help)
    {
        PrintUsage(stdout);
        return kExitOk;
    }
    if (top.version)
        return PrintVersion();
    if (top.command.empty())
    {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (top.command == "help")
    {
        if (top.rest.empty())
        {
            PrintUsage(stdout);
            return kExitOk;
        }
        const Command* c = FindCommand(top.rest[0]);
        // An unknown name is reported as such even when more words follow it; the complaint about
        // extra words is for a known command.
        if (!c || top.rest.size() > 1)
        {
            ReportError("help",
                        c ? "takes one command name"
                          : "unknown command '" + top.rest[0] + "' (see 'kestrovane --help')");
            return kExitUsage;
        }
        // Runs the command with "--help" as its only argument, so the command's own parser prints
        // the text and no second copy of it is kept here.
        CommandLine help;
        help.command = c->name;
        help.args = {"--help"};
        return c->run(help);
    }
    const Command* c = FindCommand(top.command);
    if (!c)
    {
        ReportError("", "unknown command '" + top.command + "' (see 'kestrovane --help')");
        return kExitUsage;
    }
    CommandLine cl;
    cl.command = top.command;
    cl.args = top.rest;
    return c->run(cl);
}

// A standard descriptor closed by the caller is taken by /dev/null, read-only, so no file the host
// opens later becomes standard output or error (writes to them still fail, as on a closed one).
void HoldClosedStandardDescriptors()
{
    // open returns the lowest free descriptor, so going upwards fills each gap with its own
    // number: with only 1 closed, 0 is skipped and open returns 1. If open fails or returns
    // another number, the loop stops.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDONLY) != fd)
            break;
}
} // namespace

int main(int argc, char** argv)
{
    // Has to come before anything else opens a file, or that file could take a standard
    // descriptor's number.
    HoldClosedStandardDescriptors();
    RemoveTemporariesOnFatalSignals();
    // A write past the file-size limit then fails with "File too large", as any refused write.
    std::signal(SIGXFSZ, SIG_IGN);
    TopLevelOptions top;
    const int rc = RunCommandLine(argc, argv, top);
    // Buffered output may fail only when it is flushed, so the exit code is settled here and not
    // by the command.
    return CloseStandardStreams(top.command, rc);
}
