#pragma once
// What a user does in the editor, scripted through the host's view: the preset menu with its file
// panels, the Saturation knob's range menu, and random settings to put into an instance.

#include "validation/ValidationRig.h"

#include <string>
#include <vector>

namespace validation
{
// Editor positions: inside the preset button, the Saturation knob outside its value text, the
// history and A/B buttons, and the three knobs' drag points.
constexpr int kPresetButtonX = 5, kPresetButtonY = 190;
constexpr int kSaturationKnobX = 184, kSaturationKnobY = 90;

// Presses the preset button, answers the menu with item (a path of item texts) and the file
// panel with file (when not empty); returns the status texts posted meanwhile.
std::vector<std::string> RunPresetMenu(CEffectView* view, const std::string& item,
                                       const std::string& file = std::string());
// Chooses range 0 ("Default Values") or 1 ("Fine Control") from the Saturation knob's menu.
std::vector<std::string> SelectSaturationRange(CEffectView* view, int range);
bool Posted(const std::vector<std::string>& texts, const std::string& text);

// A setting of the five audio parameters and the Saturation knob's range: on and off the 0.01
// grid, at the bounds, in both ranges.
struct Setting
{
    int range = 0;
    double values[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    std::string Describe() const;
};
Setting RandomSetting(Random& random);
// Puts a setting into an instance the way a user and the host would: the range through the
// knob's menu, the values through host automation.
void ApplySetting(CEffectProcess* process, CEffectView* view, const Setting& setting);

// The text preset line for five values, built from the format's own rules in the "C" locale
// whatever the process locale (no line end: the text file holds the line without one).
std::string ExpectedPresetLine(const double (&values)[5]);
} // namespace validation
