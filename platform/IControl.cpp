/*
 * Keeps one normalised value per control, turns presses and drags into changes of it and paints
 * the result through the editor. Gestures and incoming values alter the value first and then call
 * MarkDirty, which clamps it, flags the control for repainting and, when asked, sends it to the
 * bound parameter. Value entry and web addresses need the editor pointer, so they do nothing until
 * the control is attached.
 */
#include "platform/IControl.h"

#include "platform/IGraphics.h"
#include "platform/IPlugBase.h"

#include <algorithm>
#include <cmath>

IControl::IControl(IPlugBase* plugin, const IRECT& r, int param,
                   IChannelBlend::EBlendMethod blendMethod)
    : plug(plugin), rect(r), targetRect(r), paramIdx(param), blend(blendMethod, 1.0f)
{
}

void IControl::PressAt(int, int, MouseModifiers*) {}
void IControl::ReleaseAt(int, int, MouseModifiers*) {}
void IControl::DragTo(int, int, int, int, MouseModifiers*) {}
void IControl::DoubleClickAt(int x, int y, MouseModifiers* mods)
{
    PressAt(x, y, mods);
}
void IControl::WheelAt(int, int, MouseModifiers*, int) {}
bool IControl::KeyAt(int, int, int)
{
    return false;
}
void IControl::HoverAt(int, int, MouseModifiers*) {}
void IControl::LeaveHover() {}

void IControl::ApplyPlugValue(double v)
{
    if (resetValue < 0.0)
        resetValue = v;
    // A repeated value causes no repaint. A change is marked without a push, or it would go
    // straight back to the parameter it came from.
    if (value != v)
    {
        value = v;
        MarkDirty(false);
    }
}

void IControl::ApplyUserValue(double normalised)
{
    if (std::isnan(normalised))
        return;
    value = normalised;
    MarkDirty(true);
}

const char* IControl::TextPointer()
{
    return nullptr;
}
bool IControl::HasValueRanges()
{
    return false;
}
bool IControl::SelectRangeForValue(double)
{
    return false;
}
void IControl::AcceptEnteredText(const char*) {}

void IControl::SetHidden(bool hide)
{
    if (hidden != hide)
    {
        hidden = hide;
        dirty = true;
    }
}

void IControl::SetGreyed(bool grey)
{
    greyed = grey;
    blend.weight = grey ? 0.25f : 1.0f;
    dirty = true;
}

bool IControl::ContainsPoint(int x, int y)
{
    return targetRect.Contains(x, y);
}

void IControl::MarkDirty(bool push)
{
    // std::clamp lets NaN through, so NaN is caught first and becomes 0. A step that overshoots to
    // 1.3 is brought back to 1.0 before it is pushed.
    value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    dirty = true;
    if (push && paramIdx >= 0 && plug)
        plug->SetParameterFromGUI(paramIdx, value);
}

void IControl::ClearDirty()
{
    // A repaint asked for through redrawPending survives this call once: it moves into dirty, so
    // the control is painted again and the next clear drops it.
    dirty = redrawPending;
    redrawPending = false;
}

bool IControl::NeedsRepaint()
{
    return dirty;
}
void IControl::OnEditorIdle() {}
void IControl::ApplyAuxValue(int, double) {}
IRECT IControl::RepaintArea()
{
    return rect;
}

void IControl::AskForValueIn(IRECT* area)
{
    if (editor && paramIdx >= 0 && !valueEntryDisabled)
        editor->PromptForValue(this, area ? area : &rect, textEntryLength);
}

IPanelControl::IPanelControl(IPlugBase* plugin, const IRECT& r, const IColor& colour)
    : IControl(plugin, r), panelColor(colour)
{
}

bool IPanelControl::Paint(IGraphics* graphics)
{
    return graphics->PaintRect(&panelColor, &rect, &blend);
}

IBitmapControl::IBitmapControl(IPlugBase* plugin, int x, int y, int param, const BitmapStrip* strip,
                               IChannelBlend::EBlendMethod blendMethod)
    : IControl(plugin,
               IRECT(x, y, x + (strip ? strip->W : 0), y + (strip ? strip->FrameHeight() : 0)),
               param, blendMethod),
      bitmap(strip ? *strip : BitmapStrip())
{
}

bool IBitmapControl::Paint(IGraphics* graphics)
{
    int frame = 1;
    // Frames count from 1, and the 0.5 rounds to the nearest one: with N = 5 and value 0.4, 0.5 +
    // 1.6 gives 2.1, cut to 2, so frame 3 is drawn.
    if (bitmap.N > 1)
        frame = 1 + static_cast<int>(0.5 + value * static_cast<double>(bitmap.N - 1));
    return graphics->PaintBitmapFrame(&bitmap, &rect, frame, &blend);
}

void ISwitchControl::PressAt(int, int, MouseModifiers*)
{
    if (bitmap.N > 1)
        value += 1.0 / static_cast<double>(bitmap.N - 1);
    else
        value += 1.0;
    // The margin above 1 absorbs rounding in the added steps, so the last frame is still reached.
    // With N = 3 the value runs 0, 0.5, 1.0, and then 1.5 wraps to 0.
    if (value > 1.001)
        value = 0.0;
    MarkDirty(true);
}

void ISwitchControl::DoubleClickAt(int x, int y, MouseModifiers* mods)
{
    PressAt(x, y, mods);
}

void IContactControl::ReleaseAt(int, int, MouseModifiers*)
{
    value = 0.0;
    MarkDirty(true);
}

IKnobControl::IKnobControl(IPlugBase* plugin, const IRECT& r, int param, EDirection dir,
                           double gear)
    : IControl(plugin, r, param), direction(dir), gearing(gear)
{
}

void IKnobControl::DragTo(int, int, int dX, int dY, MouseModifiers*)
{
    // Screen y grows downwards and T - B is negative, so dragging up raises the value. On a knob
    // 100 pixels high with gearing 4, dY = -40 adds -40 / -100 / 4 = 0.1.
    if (direction == kVertical)
        value += static_cast<double>(dY) / static_cast<double>(rect.T - rect.B) / gearing;
    else
        value += static_cast<double>(dX) / static_cast<double>(rect.R - rect.L) / gearing;
    MarkDirty(true);
}

IBitmapOverlayControl::IBitmapOverlayControl(IPlugBase* plugin, int x, int y,
                                             const BitmapStrip* strip, const IRECT& closedTarget)
    : ISwitchControl(plugin, x, y, -1, strip), closedTargetArea(closedTarget)
{
}

bool IBitmapOverlayControl::Paint(IGraphics* graphics)
{
    // The press target follows the value only when the control is painted. While closed, nothing
    // is drawn and presses count in the closed area; once open, the whole drawn rectangle takes
    // them.
    if (value < 0.5)
    {
        targetRect = closedTargetArea;
        return true;
    }
    targetRect = rect;
    return IBitmapControl::Paint(graphics);
}

ITextControl::ITextControl(IPlugBase* plugin, const IRECT& r, const IText* style,
                           const char* initial)
    : IControl(plugin, r), shownText(initial ? initial : "")
{
    if (style)
        text = *style;
}

bool ITextControl::Paint(IGraphics* graphics)
{
    return PaintShownText(graphics, &text);
}

IRECT ITextControl::RepaintArea()
{
    return rect.Union(ShownTextReach(editor)).Union(paintedReach);
}

void ITextControl::ChangeText(const char* newText)
{
    shownText = newText ? newText : "";
    shownReachKnown = false;
    MarkDirty(false);
}

void ITextControl::SetShownText(const std::string& newText)
{
    shownText = newText;
    shownReachKnown = false;
}

IRECT ITextControl::ShownTextReach(IGraphics* graphics)
{
    if (!shownReachKnown && graphics)
    {
        // Without a font nothing is drawn, so the rectangle is reach enough.
        if (!graphics->MeasureText(&text, shownText.c_str(), &rect, &shownReach))
            shownReach = IRECT();
        // A failed measurement is remembered too, as an empty reach, and is not tried again until
        // the text changes.
        shownReachKnown = true;
    }
    return shownReachKnown ? shownReach : IRECT();
}

bool ITextControl::PaintShownText(IGraphics* graphics, IText* style)
{
    if (shownText.empty())
    {
        paintedReach = IRECT();
        return true;
    }
    // Stored so that the next RepaintArea still covers these pixels after the text changes. The
    // reach is measured with the control's own style, so a style passed in must give the text the
    // same size and place.
    paintedReach = ShownTextReach(graphics);
    return graphics->PaintText(style, shownText.c_str(), &rect);
}

IURLControl::IURLControl(IPlugBase* plugin, const IRECT& r, const char* url, const char* backupUrl,
                         const char* failure)
    : IControl(plugin, r), address(url ? url : ""), backupAddress(backupUrl ? backupUrl : ""),
      failureMessage(failure ? failure : "")
{
}

void IURLControl::PressAt(int, int, MouseModifiers*)
{
    if (editor)
        editor->OpenURL(address.c_str(), backupAddress.c_str());
}
