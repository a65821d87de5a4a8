/*
 * Drives the editor by queuing the answers to its menus and file panels and then clicking at fixed
 * positions, and builds random settings together with the preset text they should produce. A
 * setting is drawn from the caller's random stream, so a seed repeats it. Applying one goes
 * through the range menu first and the host controls second. The expected text is worked out from
 * the values alone, without asking the plug-in, so it can serve as an independent reference.
 */
#include "validation/HostScript.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace validation
{
std::vector<std::string> RunPresetMenu(CEffectView* view, const std::string& item,
                                       const std::string& file)
{
    // Texts left from earlier actions are discarded, so the returned ones belong to this click.
    // The answers are queued before the press so that they are waiting when the menu and panel
    // ask.
    view->TakeStatusTexts();
    if (!file.empty())
        view->QueueFileAnswer(file);
    view->QueueMenuChoice(item);
    view->MouseDown(kPresetButtonX, kPresetButtonY, kHostButtonLeft, 0);
    view->MouseUp(kPresetButtonX, kPresetButtonY, 0);
    return view->TakeStatusTexts();
}

std::vector<std::string> SelectSaturationRange(CEffectView* view, int range)
{
    view->TakeStatusTexts();
    // Any range other than 0 selects "Fine Control".
    view->QueueMenuChoice(range == 0 ? "Default Values" : "Fine Control");
    view->MouseDown(kSaturationKnobX, kSaturationKnobY, kHostButtonRight, 0);
    view->MouseUp(kSaturationKnobX, kSaturationKnobY, 0);
    return view->TakeStatusTexts();
}

bool Posted(const std::vector<std::string>& texts, const std::string& text)
{
    for (const std::string& t : texts)
        if (t == text)
            return true;
    return false;
}

std::string Setting::Describe() const
{
    std::ostringstream s;
    // 17 significant digits identify a double exactly, so a printed setting can be entered again
    // unchanged.
    s.precision(17);
    s << (range == 0 ? "Default Values" : "Fine Control") << " [" << values[0] << ", " << values[1]
      << ", " << values[2] << ", " << values[3] << ", " << values[4] << "]";
    return s.str();
}

namespace
{
double PickInRange(Random& random, double lowest, double highest)
{
    switch (random.Int(0, 5))
    {
    case 0:
        return lowest;
    case 1:
        return highest;
    case 2: // on the grid
        return std::round(random.Uniform(lowest, highest) * 100.0) / 100.0;
    case 3: // one step of a double off the grid, inside the range
    {
        const double g = std::round(random.Uniform(lowest, highest) * 100.0) / 100.0;
        // Steps towards the upper bound, or back towards the lower one when the grid value is
        // already at the top, so the result stays in range.
        const double off = std::nextafter(g, g < highest ? highest : lowest);
        return off;
    }
    default:
        return random.Uniform(lowest, highest);
    }
}
} // namespace

Setting RandomSetting(Random& random)
{
    Setting s;
    // Drawn first because the Saturation limit below depends on it: 10 in range 1, otherwise 100.
    s.range = random.Chance(0.5) ? 1 : 0;
    s.values[0] = PickInRange(random, -24.0, 24.0);
    s.values[1] = PickInRange(random, -24.0, 24.0);
    s.values[2] = PickInRange(random, 0.0, s.range == 1 ? 10.0 : 100.0);
    s.values[3] = random.Chance(0.9) ? random.Int(0, 1) : random.Uniform();
    s.values[4] = random.Chance(0.9) ? random.Int(0, 5) : random.Uniform(0.0, 5.0);
    return s;
}

void ApplySetting(CEffectProcess* process, CEffectView* view, const Setting& setting)
{
    // The range goes first so that the values are written last and nothing the menu does can
    // replace them.
    SelectSaturationRange(view, setting.range);
    for (int p = 0; p < 5; ++p)
        process->SetControlValue(ControlOf(p), setting.values[p]);
}

std::string ExpectedPresetLine(const double (&values)[5])
{
    auto fixed6 = [](double v)
    {
        char text[64];
        // to_chars ignores the locale and writes no terminator, hence the string is built up to
        // r.ptr.
        const auto r = std::to_chars(text, text + sizeof(text), v, std::chars_format::fixed, 6);
        return std::string(text, r.ptr);
    };
    const char* const identifiers[5] = {"kInGain", "kOutGain", "kSaturation", "kBypass",
                                        "kPresetSat"};
    std::string line = "Kestrovane_MakePresetFromNamedParams(\"preset\",5";
    for (int i = 0; i < 5; ++i)
    {
        line += ", ";
        line += identifiers[i];
        line += ", ";
        // Bypass turns true from 0.5 up, and the last value drops its fraction: 3.9 is written as
        // 3.
        if (i == 3)
            line += values[i] >= 0.5 ? "true" : "false";
        else if (i == 4)
            line += std::to_string(static_cast<int>(std::trunc(values[i])));
        else
            line += fixed6(values[i]);
    }
    line += ");";
    return line;
}
} // namespace validation
