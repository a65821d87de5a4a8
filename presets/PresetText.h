#pragma once
// The one-line text preset: "Kestrovane_MakePresetFromNamedParams(\"NAME\",5, kInGain, V, ...);"
// with a line feed; every value named by its parameter's identifier. Numbers are written and read
// in the "C" locale whatever the process locale is.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IPlugBase;

// The keyword after the effect name; with "(" it forms the prefix of a preset line.
constexpr const char* kPresetKeyword = "_MakePresetFromNamedParams";
// A text preset file is one short line; a larger file is refused unread.
constexpr size_t kMaxTextPresetFileBytes = size_t(1) << 20;

// [main thread] The text preset line for the plug-in's current values of parameters 0 to
// paramCount - 1, named by identifiers (at least paramCount entries) and ending in a line feed.
// Reads the values without the plug-in's mutex.
std::string WritePresetText(const IPlugBase* plugin, const char* const* identifiers,
                            const std::string& presetName);

// Value texts and their reading, by parameter type: switches "true"/"false", integers "%d" and
// atoi, everything else "%.6f" and atof. Locale independent; atoi saturates instead of
// overflowing.
std::string FormatPresetValue(int paramType, double value);
double ParsePresetValue(int paramType, const std::string& piece);
// atof and atoi in the "C" locale: the leading number, 0 when there is none.
double LeadingDouble(const std::string& text);
int LeadingInt(const std::string& text);

// Cuts a text preset into (parameter index, value) pairs in text order. Built for one text and
// destroyed after its row 0 has been read.
class PresetTextParser
{
public:
    // identifiers: at least plugin->paramCount entries; the first paramCount are copied.
    PresetTextParser(IPlugBase* plugin, const char* const* identifiers);
    ~PresetTextParser() = default;
    PresetTextParser(const PresetTextParser&) = delete;
    PresetTextParser& operator=(const PresetTextParser&) = delete;

    // Fills row 0: slot k holds the k-th identifier found and its value; the rest -1 and 0.0.
    // Matches beyond the row's last slot are dropped. Reads only the parameters' types.
    void Parse(const std::string& text);

    IPlugBase* plugin;   // not owned
    int32_t rowCount;    // the framework's preset slots; at least 1 once parsed
    int32_t columnCount; // paramCount + 1
    std::vector<std::vector<int32_t>> indexTable;
    std::vector<std::vector<double>> valueTable;
    std::vector<std::string> identifierNames;
};
