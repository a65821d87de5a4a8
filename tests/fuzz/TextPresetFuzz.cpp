// Outside text as a text preset: the clipboard and text-file loaders' path (cleaning, name
// extraction, checks, parsing, application) and the parser alone.
#include "FuzzSupport.h"

#include "core/TextUtils.h"
#include "presets/PresetSaveButton.h"
#include "presets/PresetText.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Kestrovane& plugin = fuzz::Plugin();
    IPresetSaveButtonControl2& button = *plugin.presetButton;
    const std::string raw(reinterpret_cast<const char*>(data), size);

    PresetTextParser parser(&plugin, button.paramIdentifiers);
    parser.Parse(raw);
    for (int k = 0; k < parser.columnCount; ++k)
    {
        // An entry is either -1 or a parameter index below paramCount; anything else traps before
        // it could be used as an index.
        const int idx = parser.indexTable[0][static_cast<size_t>(k)];
        if (idx < -1 || idx >= plugin.paramCount)
            __builtin_trap();
    }

    // Cleaning changes the string in place, so it works on a copy and raw stays intact for the
    // last call.
    std::string text = raw;
    StripNonPrintable(text, false);
    const std::string name = button.ExtractPresetName(text);
    if (name != "!error")
        button.ApplyPresetText(text, name);
    // Runs even when name extraction returned "!error", so that applying a preset also meets text
    // that was never cleaned or checked.
    button.ApplyPresetText(raw, "fuzz");
    for (int i = 0; i < plugin.paramCount; ++i)
    {
        const IParam* p = plugin.GetParam(i);
        if (!(p->value >= p->minimum && p->value <= p->maximum))
            __builtin_trap();
    }
    return 0;
}
