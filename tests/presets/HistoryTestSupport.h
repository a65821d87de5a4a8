#pragma once
// Editor-driven helpers for the history and A/B tests: the control positions of the layout and
// mouse gestures on them.

#include "core/Kestrovane.h"
#include "core/TextUtils.h"
#include "platform/IGraphics.h"

#include <cmath>
#include <memory>

namespace historytest
{
struct Point
{
    int x, y;
};

// Editor indices of the layout.
constexpr int kBypassButtonIdx = 10;
constexpr int kModeButtonIdx = 11;
constexpr int kUndoButtonIdx = 12;
constexpr int kRedoButtonIdx = 13;
constexpr int kABCompareButtonIdx = 14;
constexpr int kABCopyButtonIdx = 15;
constexpr int kInGainKnobIdx = 16;
constexpr int kSaturationKnobIdx = 17;
constexpr int kOutGainKnobIdx = 18;

// Centres of the buttons (top-left corner plus half the image frame) and of the knob images,
// above the value text.
constexpr Point kBypassButton{122 + 18, 152 + 9};
constexpr Point kModeButton{273 + 24, 152 + 9};
constexpr Point kUndoButton{324 + 9, 186 + 8};
constexpr Point kRedoButton{344 + 9, 186 + 8};
constexpr Point kABCompareButton{388 + 17, 186 + 8};
constexpr Point kABCopyButton{424 + 17, 186 + 8};
constexpr Point kInGainKnob{48, 96};
constexpr Point kSaturationKnob{184, 96};
constexpr Point kOutGainKnob{328, 96};
constexpr Point kPresetButton{5, 190};

// The knobs are 78 pixels tall with gearing 4: a pixel moves 1/312, with Command 1/31200.
constexpr double kKnobTravelPixels = 78.0 * 4.0;
constexpr double kKnobFineTravelPixels = kKnobTravelPixels * 100.0;

// An instance with its editor window open, as the user sees it before clicking.
inline std::unique_ptr<Kestrovane> MakePlugin()
{
    std::unique_ptr<Kestrovane> plugin(CreateKestrovane());
    plugin->attachedEditor->OpenWindow();
    return plugin;
}

inline void Click(IGraphics* editor, Point at)
{
    MouseModifiers left(true, false, false, false, false);
    editor->HandleMousePress(at.x, at.y, &left);
    editor->HandleMouseRelease(at.x, at.y, &left);
}

// Press on a knob, drag upward by `pixels`, then by `finePixels` with Command, release.
inline void DragKnob(IGraphics* editor, Point at, int pixels, int finePixels = 0)
{
    MouseModifiers left(true, false, false, false, false);
    MouseModifiers fine(true, true, false, false, false);
    editor->HandleMousePress(at.x, at.y, &left);
    int y = at.y;
    if (pixels != 0)
    {
        y -= pixels;
        editor->HandleMouseDrag(at.x, y, &left);
    }
    if (finePixels != 0)
    {
        y -= finePixels;
        editor->HandleMouseDrag(at.x, y, &fine);
    }
    editor->HandleMouseRelease(at.x, y, &left);
}

// Pixels (coarse, fine) that bring a knob at normalised 0 as close as the mouse can to `target`.
struct DragPixels
{
    int coarse, fine;
};
inline DragPixels PixelsToReach(double targetNormalised)
{
    const int coarse = static_cast<int>(std::floor(targetNormalised * kKnobTravelPixels));
    const double rest = targetNormalised - coarse / kKnobTravelPixels;
    return {coarse, static_cast<int>(std::lround(rest * kKnobFineTravelPixels))};
}

// The previous undo or redo request lies well outside the 251 ms interval.
inline void SpaceRequests(Kestrovane& plugin)
{
    plugin.history.lastRequestMs = MillisecondClock() - 10000u;
}

inline void ClickUndo(Kestrovane& plugin)
{
    SpaceRequests(plugin);
    Click(plugin.attachedEditor, kUndoButton);
}

inline void ClickRedo(Kestrovane& plugin)
{
    SpaceRequests(plugin);
    Click(plugin.attachedEditor, kRedoButton);
}

// Automation from the host, in plain units.
inline void HostSets(Kestrovane& plugin, int paramIdx, double plainValue)
{
    plugin.ApplyHostControlChange(IPlugRTAS::ControlForParam(paramIdx), plainValue);
}

inline double Value(const Kestrovane& plugin, int paramIdx)
{
    return plugin.GetParam(paramIdx)->value;
}

inline bool Greyed(const Kestrovane& plugin, int controlIdx)
{
    return plugin.attachedEditor->GetControl(controlIdx)->IsGreyed();
}
} // namespace historytest
