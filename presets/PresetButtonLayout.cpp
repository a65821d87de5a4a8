#include "core/Kestrovane.h"
#include "platform/IGraphics.h"
#include "presets/PresetSaveButton.h"

#include <string>

namespace
{
// Parameter identifiers of the text presets, in parameter order; static data of this module.
const char* kPresetParamIdentifiers[] = {"kInGain", "kOutGain", "kSaturation", "kBypass",
                                         "kPresetSat"};
static_assert(sizeof(kPresetParamIdentifiers) / sizeof(kPresetParamIdentifiers[0]) == kBypass + 2);

constexpr int kFactoryPresetCount = 6;

// The factory texts differ only in the last value; they hold no quoted name.
std::string FactoryPresetText(int mode)
{
    return "Kestrovane_MakePresetFromNamedParams(, 5, kInGain, 0.000000, kOutGain, 0.000000, "
           "kSaturation, 0.000000, kBypass, false, kPresetSat, " +
           std::to_string(mode) + ");";
}
} // namespace

void Kestrovane::AddPresetButton(IGraphics* editor)
{
    auto* button =
        new IPresetSaveButtonControl2(this, IRECT(2, 186, 17, 201), IRECT(20, 186, 35, 201),
                                      IColor(0, 0, 0, 0), kPresetParamIdentifiers);
    editor->AddControl(button);
    presetButton = button;
    for (int mode = 0; mode < kFactoryPresetCount; ++mode)
        button->AddFactoryPreset(std::string("Kestrovane-") + static_cast<char>('A' + mode),
                                 FactoryPresetText(mode));
}
