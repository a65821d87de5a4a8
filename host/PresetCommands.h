#pragma once
// Settings in and out of the command-line host, through the preset menu's own operations:
// `process --load FILE | --factory NAME`, `save OUT`, `show FILE`.

#include "host/CommandOptions.h"
#include "host/HostCommon.h"

#include <string>
#include <vector>

// What --load and --factory ask for; at most one of the two.
struct PresetOptions
{
    std::string loadPath;    // a .fxp, .fxb, text preset .txt, or a state file written by `save`
    std::string factoryName; // "Kestrovane-A" to "Kestrovane-F"

    bool Any() const { return !loadPath.empty() || !factoryName.empty(); }
};

// Adds --load FILE and --factory NAME to a command's options.
void RegisterPresetOptions(CommandOptions& options, PresetOptions& preset);
// Checks them once parsed. kExitOk, or kExitUsage after a message.
int CheckPresetOptions(const std::string& command, const CommandOptions& options,
                       const PresetOptions& preset);

// Applies the options to an initialised instance the way a user would: the file panel answers
// with the file and the preset button's menu is chosen; a state file goes in as a session
// chunk. The posted status text goes to stderr. kExitOk, or kExitFailure with a one-line message
// naming the file and the cause when the file is refused.
int ApplyPresetOptions(const std::string& command, CEffectProcess& process,
                       const PresetOptions& options);

// Help lines for the two options, for the commands that take them.
const char* PresetOptionsHelp();

int RunSave(const CommandLine& cl);
int RunShow(const CommandLine& cl);
