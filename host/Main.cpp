// kestrovane: the command-line host. It loads the plug-in bundle with dlopen and drives it
// through the host interface only, as a workstation would.

#include "host/HostCommon.h"

#include <cstdio>
#include <cstring>
#include <string>

int RunSnapshot(const CommandLine& cl);
int RunSave(const CommandLine& cl);
int RunShow(const CommandLine& cl);

namespace
{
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

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: kestrovane [--bundle PATH] COMMAND [OPTIONS]\n\n"
                      "Kestrovane by Orvantica: a two-band saturation effect, hosted from the "
                      "command line.\n\ncommands:\n");
    for (const Command& c : kCommands)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\n  --bundle PATH  the plug-in bundle (default: Kestrovane.bundle beside "
                      "this program)\n"
                      "\nRun 'kestrovane COMMAND --help' for the options of a command.\n"
                      "Exit codes: 0 success, 1 failure, 2 usage error.\n");
}
} // namespace

int main(int argc, char** argv)
{
    RemoveTemporariesOnFatalSignals();
    int i = 1;
    while (i < argc && argv[i][0] == '-')
    {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h")
        {
            PrintUsage(stdout);
            return kExitOk;
        }
        if (opt == "--bundle" && i + 1 >= argc)
        {
            ReportError("", "--bundle needs the path of the plug-in bundle");
            return kExitUsage;
        }
        if (opt == "--bundle")
        {
            gBundlePath = argv[i + 1];
            i += 2;
            continue;
        }
        ReportError("", "unknown option '" + opt + "' (see 'kestrovane --help')");
        return kExitUsage;
    }
    if (i >= argc)
    {
        PrintUsage(stderr);
        return kExitUsage;
    }
    const std::string name = argv[i];
    if (name == "help")
    {
        PrintUsage(stdout);
        return kExitOk;
    }
    for (const Command& c : kCommands)
    {
        if (name == c.name)
        {
            CommandLine cl;
            cl.command = name;
            for (int k = i + 1; k < argc; ++k)
                cl.args.emplace_back(argv[k]);
            return c.run(cl);
        }
    }
    ReportError("", "unknown command '" + name + "' (see 'kestrovane --help')");
    return kExitUsage;
}
