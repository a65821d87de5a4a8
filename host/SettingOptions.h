#pragma once
// The five audio parameters as `process` and `save` take them, with one rule for both:
// --in-gain DB, --out-gain DB, --saturation PCT, --mode (0 to 5, or the editor's letters A to F),
// --bypass on|off. A value that is not one is a usage error; one outside the parameter's range
// is clamped by the parameter, with a warning that quotes the value as it was given.

#include "host/CommandOptions.h"
#include "platform/HostApi.h"

#include <string>

constexpr int kAudioParameters = 5;

struct SettingOptions
{
    std::string text[kAudioParameters]; // as given on the command line
    double value[kAudioParameters] = {};
    bool given[kAudioParameters] = {};

    void Register(CommandOptions& options);
    // Parses the texts given. kExitOk, or kExitUsage after a message.
    int Check(const std::string& command, const CommandOptions& options);
    bool Any() const;
    // The option of a given parameter, or the first of all when several are.
    const char* FirstGivenOption() const;
    // Sets the parameters through automation, in index order: the given ones, and with
    // allParameters the others too, at the instance's current values. Warns on stderr for a
    // value the parameter clamps.
    void Apply(const std::string& command, CEffectProcess& process, bool allParameters) const;
};

// Host control of audio parameter N.
constexpr int ControlOfParameter(int parameter)
{
    return parameter + 2;
}
