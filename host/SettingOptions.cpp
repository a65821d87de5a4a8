/*
 * Turns the five audio settings on a command line into control changes on an effect instance. One
 * parameter index ties together the option table, the raw text, the given flags and the parsed
 * values. Register must run before the parser, Check after it, and Apply last, since Apply reads
 * only what Check stored.
 */
#include "host/SettingOptions.h"
#include "host/HostCommon.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace
{
// Positions in the table below; reordering its rows means changing these too.
constexpr int kBypass = 3;
constexpr int kMode = 4;

struct SettingOption
{
    const char* name;
    const char* wants; // what the value must be, for the messages
};
const SettingOption kSettingOptions[kAudioParameters] = {
    {"--in-gain", "a number in dB"},           {"--out-gain", "a number in dB"},
    {"--saturation", "a number in %"},         {"--bypass", "on or off"},
    {"--mode", "a voicing, 0 to 5 or A to F"},
};

// %g keeps six significant digits, so 12.3456789 prints as 12.3457.
std::string FormatNumber(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The voicing: the editor's letters A to F, or a whole number (clamped later like any value).
bool ParseMode(const std::string& text, double& value)
{
    // The cast matters because toupper is undefined for negative char values.
    if (text.size() == 1 && std::toupper(static_cast<unsigned char>(text[0])) >= 'A' &&
        std::toupper(static_cast<unsigned char>(text[0])) <= 'F')
    {
        // "c" gives 'C' - 'A' = 2.
        value = std::toupper(static_cast<unsigned char>(text[0])) - 'A';
        return true;
    }
    // A fraction such as 2.5 is refused here, while a whole number outside the range passes.
    return ParseNumber(text, value) && value == std::trunc(value);
}
} // namespace

void SettingOptions::Register(CommandOptions& options)
{
    for (int p = 0; p < kAudioParameters; ++p)
        options.Value(kSettingOptions[p].name, text[p],
                      std::string(kSettingOptions[p].name) + " needs " + kSettingOptions[p].wants);
}

// Stops at the first bad value, leaving later entries unchecked, so Apply should follow only
// kExitOk.
int SettingOptions::Check(const std::string& command, const CommandOptions& options)
{
    for (int p = 0; p < kAudioParameters; ++p)
    {
        given[p] = options.Given(kSettingOptions[p].name);
        if (!given[p])
            continue;
        const std::string& t = text[p];
        bool valid = false;
        if (p == kBypass)
        {
            valid = t == "on" || t == "off";
            value[p] = t == "on" ? 1.0 : 0.0;
        }
        else if (p == kMode)
            valid = ParseMode(t, value[p]);
        else
            valid = ParseNumber(t, value[p]);
        if (!valid)
        {
            ReportError(command, std::string(kSettingOptions[p].name) + " needs " +
                                     kSettingOptions[p].wants + " (got '" + t + "')");
            return kExitUsage;
        }
    }
    return kExitOk;
}

bool SettingOptions::Any() const
{
    return std::any_of(std::begin(given), std::end(given), [](bool g) { return g; });
}

const char* SettingOptions::FirstGivenOption() const
{
    for (int p = 0; p < kAudioParameters; ++p)
        if (given[p])
            return kSettingOptions[p].name;
    // With nothing given this still returns the first name; Any() tells the two cases apart.
    return kSettingOptions[0].name;
}

void SettingOptions::Apply(const std::string& command, CEffectProcess& process,
                           bool allParameters) const
{
    for (int p = 0; p < kAudioParameters; ++p)
    {
        if (!given[p] && !allParameters)
            continue;
        const int control = ControlOfParameter(p);
        // An option not given sends the control's current value back, so a setting loaded earlier
        // survives.
        double v = given[p] ? value[p] : process.ControlValue(control);
        const HostControlInfo info = process.ControlInfo(control);
        // Only typed values are clamped: with a range of -24 to 24, 30 becomes 24 and a warning is
        // reported.
        if (given[p] && (v < info.minimum || v > info.maximum))
        {
            v = std::clamp(v, info.minimum, info.maximum);
            ReportWarning(command, std::string(kSettingOptions[p].name) + " " + text[p] +
                                       " is outside " + FormatNumber(info.minimum) + " to " +
                                       FormatNumber(info.maximum) + "; using " + FormatNumber(v));
        }
        process.SetControlValue(control, v);
    }
}
