/*
 * Turns mouse input into a normalised knob value, and that value into a strip frame and a printed
 * text. The free functions hold the arithmetic and the press rules, while the class keeps the
 * state they work on. SelectValueRange is the central step: it writes a stored range into the
 * parameter and recomputes the value, A/B point, suffix and text rectangle that presses and
 * painting then rely on. The mouse handlers change the value and call MarkDirty(true) to pass it
 * on; Paint takes the frame from the knob's value but the number from the parameter, read under
 * the instance mutex.
 */
#include "editor/KnobZoltControlText.h"

#include "core/Kestrovane.h"
#include "editor/StatusLine.h"
#include "platform/IGraphics.h"
#include "platform/IParam.h"
#include "platform/IPlugBase.h"
#include "platform/IPopupMenu.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

namespace
{

// Stands in for a null modifier pointer and must outlive the references ModsOrNone returns.
const MouseModifiers kNoModifiers;

const MouseModifiers& ModsOrNone(const MouseModifiers* mods)
{
    return mods ? *mods : kNoModifiers;
}

// Decimal text of a bound truncated toward zero; the minus sign counts as a character.
std::string WholeNumberText(double v)
{
    // Converting a NaN, an infinity or a number beyond the integer's range is undefined, hence
    // this test and the clamp below. A bound of -24.7 gives "-24", three characters; -0.5 gives
    // "0", without the sign.
    if (!std::isfinite(v))
        return "0";
    const double t = std::trunc(std::clamp(v, -1.0e15, 1.0e15));
    char text[32];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(t));
    return text;
}

// The knob prints its parameter's number text into a 32-character buffer.
constexpr size_t kNumberTextRoom = 32;
// Room for the number text, a blank and a unit label.
constexpr size_t kValueTextRoom = kNumberTextRoom + 32;

} // namespace

void KnobValueText(const char* numberText, const char* suffix, char* out, size_t size)
{
    // Even an empty text needs one byte for the terminator, so a size of 0 must leave before the
    // last line writes it.
    if (size == 0)
        return;
    size_t n = 0;
    // The test n + 1 < size keeps the last byte free for the terminator, here and in the suffix
    // loop. With size 8, "12.50" and " dB" become "12.50 d".
    for (; numberText && numberText[n] != '\0' && n < kNumberTextRoom - 1 && n + 1 < size; ++n)
        out[n] = numberText[n];
    if (n > 0)
        for (size_t i = 0; suffix && suffix[i] != '\0' && n + 1 < size; ++i)
            out[n++] = suffix[i];
    out[n] = '\0';
}

double NormalisedRangeDefault(const KnobRange& range)
{
    // Inverts value = minimum + (maximum - minimum) * n^shape: a default of 2.5 in 0 to 10 with
    // shape 2 gives 0.25^0.5 = 0.5. The range needs distinct bounds, a nonzero shape and a default
    // not below the minimum, or the result is no usable position.
    return std::pow((range.defaultValue - range.minimum) / (range.maximum - range.minimum),
                    1.0 / range.shape);
}

IRECT KnobValueTextRect(const IRECT& knobRect, int textSizePixels, double minimum, double maximum,
                        int displayPrecision, const std::string& label)
{
    const int a = static_cast<int>(WholeNumberText(minimum).size());
    const int b = static_cast<int>(WholeNumberText(maximum).size());
    const int n = std::max(a, b) + displayPrecision + static_cast<int>(label.size());
    // Half the width: the character count halved, rounded up, times half the text size. For 0 to
    // 10, two decimals, "%" and size 13, n is 2 + 2 + 1 = 5 and h is 3 * 6 = 18; a knob from x =
    // 152 to 216 then gets a text strip from 165 to 203.
    const int h = ((n + 1) / 2) * (textSizePixels / 2);
    const int c = knobRect.L + (knobRect.R - knobRect.L) / 2;
    return IRECT(c - h - 1, knobRect.B - textSizePixels, c + h + 1, knobRect.B);
}

int KnobFrameForValue(double value, int frameCount)
{
    const int n = std::max(frameCount, 1);
    const double k = std::trunc((n - 1) * value + 0.5);
    if (!(k >= 0.0)) // NaN included
        return 1;
    // The limit is compared as a double before the cast, so a huge or infinite value gives the
    // last frame and does not overflow int.
    return k + 1 >= n ? n : static_cast<int>(k) + 1;
}

double KnobDragValue(double value, int dX, int dY, const IRECT& knobRect,
                     IKnobControl::EDirection direction, double gearing, bool command)
{
    const double g = command ? gearing * 100.0 : gearing;
    // Screen y grows downward and T - B is negative, so an upward drag raises the value. On a knob
    // 78 pixels high with gearing 4, dY = -39 adds 0.125, or 0.00125 with Command.
    if (direction == IKnobControl::kVertical)
        return value + double(dY) / double(knobRect.T - knobRect.B) / g;
    return value + double(dX) / double(knobRect.R - knobRect.L) / g;
}

double KnobWheelStep(const MouseModifiers& mods)
{
    return (mods.control || (mods.left && mods.command)) ? 0.001 : 0.02;
}

KnobPressAction ClassifyKnobPress(int x, int y, const MouseModifiers& mods,
                                  const IRECT& valueTextRect)
{
    if (mods.left && valueTextRect.Contains(x, y))
        return KnobPressAction::kValueEntry;
    if (mods.option)
        return KnobPressAction::kResetToDefault;
    if (mods.command)
        return KnobPressAction::kMenu;
    // Tested before Control with left, because a left press with Control and Shift meets both
    // conditions and has to open the menu.
    if (mods.control && mods.shift)
        return KnobPressAction::kMenu;
    if (mods.control && mods.left)
        return KnobPressAction::kSwitchABPoint;
    return KnobPressAction::kDrag;
}

IKnobZoltControlText::IKnobZoltControlText(IPlugBase* plugin, IRECT area, int param,
                                           const BitmapStrip* strip, const IText* style)
    : IKnobControl(plugin, area, param, kVertical, 4.0)
{
    textEntryLength = 6;
    valueEntryDisabled = false;
    if (style)
        text = *style;
    if (strip)
        knobBitmap = *strip;
    // The image keeps its own size at the top-left of the rectangle; the value text is placed from
    // the bottom edge.
    knobImageRect = IRECT(rect.L, rect.T, rect.L + knobBitmap.W, rect.T + knobBitmap.FrameHeight());

    IParam* p = plug ? plug->GetParam(paramIdx) : nullptr;
    if (!p)
        return; // a knob needs its parameter; nothing more can be set up
    KnobRange own;
    own.defaultValue = p->defaultValue;
    own.label = p->DisplayLabel();
    own.shape = p->shape;
    own.step = p->step;
    p->ReadBounds(own.minimum, own.maximum);
    own.name = "Default Values";
    // Seeded before AddValueRange, which only widens them. From their initial 0, a range of 5 to
    // 10 would leave overallMin at 0.
    overallMax = own.maximum;
    overallMin = own.minimum;
    AddValueRange(own);
    SelectValueRange(0, 0.0, false);

    // The knob starts at the default position, whatever value the parameter holds.
    // lastPaintedValue gets the same number, so a first paint with an unchanged value sends
    // nothing.
    const double start = NormalisedRangeDefault(ranges[0]);
    value = start;
    lastPaintedValue = start;
    otherValue = start;
    lastSetValue = start;
    abPoint = start;
    currentRange = 0;
    rangesEnabled = false;
}

IKnobZoltControlText::~IKnobZoltControlText() = default;

void IKnobZoltControlText::AddValueRange(const KnobRange& range)
{
    // The new range may print wider texts, so RepaintArea has to measure again.
    textReachKnown = false;
    ranges.push_back(range);
    if (ranges.size() > 1)
        rangesEnabled = true;
    overallMin = std::min(overallMin, range.minimum);
    overallMax = std::max(overallMax, range.maximum);
}

void IKnobZoltControlText::SelectValueRange(int index, double newValue, bool useValue)
{
    IParam* p = plug ? plug->GetParam(paramIdx) : nullptr;
    if (!p || index < 0 || index >= static_cast<int>(ranges.size()))
    {
        assert(false && "SelectValueRange needs a parameter and a valid range index");
        return;
    }
    // The range's bounds change under the instance mutex: host automation clamps by them on its
    // own thread.
    std::lock_guard<std::recursive_mutex> lock(plug->pluginMutex);
    const KnobRange& r = ranges[static_cast<size_t>(index)];
    // Read before the range is written, so that SetClamped starts from the value the parameter had
    // under the old bounds.
    const double v = useValue ? newValue : p->value;

    p->ChangeDefault(r.defaultValue);
    p->ChangeLabel(r.label.c_str());
    p->ChangeShape(r.shape);
    p->ChangeStep(r.step);
    p->ChangeMax(r.maximum);
    p->ChangeMin(r.minimum);
    p->SetClamped(v);

    value = p->NormaliseValue(v);
    lastSetValue = value;
    // A range change discards the A/B point set by hand: both sides return to the new range's
    // default, since normalised positions of the old range mean other values here.
    abPoint = p->NormaliseValue(r.defaultValue);
    otherValue = abPoint;
    labelSuffix = r.label.empty() ? std::string() : " " + r.label;
    // Follows the new bounds and, as it comes after ChangeStep, the new precision. Press handling
    // tests against this same rectangle, so clicks and drawn text stay together.
    valueTextRect =
        KnobValueTextRect(rect, text.size, r.minimum, r.maximum, p->displayPrecision, r.label);
    currentRange = index;
}

bool IKnobZoltControlText::SelectRangeForValue(double plainValue)
{
    if (!rangesEnabled || ranges.empty())
        return false;
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        // Both ends belong to the range and the lowest index wins: with ranges 0 to 100 and 0 to
        // 10, a value of 5 selects the first. The value only picks the range; the parameter keeps
        // its own, clamped. A NaN matches none.
        if (ranges[i].minimum <= plainValue && plainValue <= ranges[i].maximum)
        {
            SelectValueRange(static_cast<int>(i), 0.0, false);
            return true;
        }
    }
    return false;
}

void IKnobZoltControlText::PressAt(int x, int y, MouseModifiers* mods)
{
    HandlePress(x, y, mods);
}

void IKnobZoltControlText::HandlePress(int x, int y, MouseModifiers* mods)
{
    switch (ClassifyKnobPress(x, y, ModsOrNone(mods), valueTextRect))
    {
    case KnobPressAction::kValueEntry:
        AskForValueIn(&valueTextRect);
        break;
    case KnobPressAction::kResetToDefault:
        // A negative resetValue switches the reset off.
        if (resetValue >= 0.0)
        {
            if (const IParam* p = plug ? plug->GetParam(paramIdx) : nullptr)
            {
                // The parameter's bounds, shape and default are those of the current range,
                // because SelectValueRange wrote them there, so this lands on that range's
                // default.
                value = std::pow((p->defaultValue - p->minimum) / (p->maximum - p->minimum),
                                 1.0 / p->shape);
                MarkDirty(true);
            }
        }
        break;
    case KnobPressAction::kMenu:
        ShowABPointMenu(x, y);
        break;
    case KnobPressAction::kSwitchABPoint:
        SwitchABPoint();
        MarkDirty(true);
        break;
    case KnobPressAction::kDrag:
        DragTo(x, y, 0, 0, mods);
        break;
    }
}

void IKnobZoltControlText::ShowABPointMenu(int x, int y)
{
    IPopupMenu menu;
    menu.InsertItem("Switch A/B Point");
    menu.InsertItem("Set New A/B Point");
    menu.InsertItem("Reset All to Default");
    if (rangesEnabled)
    {
        // The separator takes index 3, which is why the range items start at kMenuFirstRange, 4.
        menu.InsertSeparator();
        for (const KnobRange& r : ranges)
            menu.InsertItem(r.name.c_str());
        menu.SetItemChecked(kMenuFirstRange + currentRange, true);
    }
    const IRECT anchor(x, y, x + 10, y + 10);
    // Null without an editor or when nothing was chosen; the knob is then only marked dirty with
    // its value unchanged.
    IPopupMenu* chosen = editor ? editor->RunPopupMenu(&menu, &anchor) : nullptr;
    if (!chosen)
    {
        MarkDirty(true);
        return;
    }

    Kestrovane* plugin = dynamic_cast<Kestrovane*>(plug);
    PostStatusText(plugin, "");
    const int k = chosen->chosenItemIdx;
    if (k == kMenuSwitchABPoint)
    {
        SwitchABPoint();
        MarkDirty(true);
    }
    else if (k == kMenuSetABPoint)
    {
        // After a drag or wheel turn lastSetValue equals value, so all three become equal and a
        // switch leaves the knob in place until it is moved again.
        otherValue = lastSetValue;
        abPoint = value;
        lastSetValue = value;
        PostStatusText(plugin, "Set New A/B Point");
    }
    else if (k == kMenuResetToDefault)
    {
        // Resets within the current range; it does not go back to range 0.
        const double d = NormalisedRangeDefault(ranges[static_cast<size_t>(currentRange)]);
        value = d;
        abPoint = d;
        otherValue = d;
        lastSetValue = d;
        PostStatusText(plugin, "Reset to Default A/B Point");
    }
    else if (k >= kMenuFirstRange && k - kMenuFirstRange < static_cast<int>(ranges.size()))
    {
        const int index = k - kMenuFirstRange;
        // Keeps the parameter's value as far as the range allows: 50 becomes 10 in a range of 0 to
        // 10. An index of 3, the separator, reaches no branch.
        SelectValueRange(index, 0.0, false);
        PostStatusText(plugin, ranges[static_cast<size_t>(index)].name + " Loaded");
    }
    MarkDirty(true);
}

void IKnobZoltControlText::DragTo(int, int, int dX, int dY, MouseModifiers* mods)
{
    value = KnobDragValue(value, dX, dY, rect, direction, gearing, ModsOrNone(mods).command);
    // Records the hand-set value, which SwitchABPoint returns to after a visit to the A/B point.
    lastSetValue = value;
    MarkDirty(true);
}

void IKnobZoltControlText::WheelAt(int x, int y, MouseModifiers* mods, int d)
{
    // Over the value text the wheel does not move the knob, yet the present value is still
    // recorded and sent. Elsewhere three plain notches add 0.06.
    if (!valueTextRect.Contains(x, y))
        value += d * KnobWheelStep(ModsOrNone(mods));
    lastSetValue = value;
    MarkDirty(true);
}

void IKnobZoltControlText::DoubleClickAt(int, int, MouseModifiers*)
{
    // Opens the entry field from anywhere on the knob, while a single left press does so only
    // inside the text.
    AskForValueIn(&valueTextRect);
}

bool IKnobZoltControlText::Paint(IGraphics* graphics)
{
    // A value that reached the knob without going to the parameter is sent now.
    if (std::abs(value - lastPaintedValue) > kRepaintTolerance)
    {
        // Updated before MarkDirty, so that the next paint finds no difference and does not send
        // the value again.
        lastPaintedValue = value;
        MarkDirty(true);
    }
    const int frame = KnobFrameForValue(value, knobBitmap.N);
    graphics->PaintBitmapFrame(&knobBitmap, &knobImageRect, frame, &blend);

    const IParam* p = plug ? plug->GetParam(paramIdx) : nullptr;
    if (!p || greyed)
        return true;
    char number[kNumberTextRoom];
    {
        // The host may be automating the parameter on its own thread.
        std::lock_guard<std::recursive_mutex> lock(plug->pluginMutex);
        // Only the formatting runs under the lock; drawing works on the local copy, so the host's
        // thread does not wait for it.
        p->FormatDisplay(p->value, number, sizeof(number));
    }
    char shown[kValueTextRoom];
    KnobValueText(number, labelSuffix.c_str(), shown, sizeof(shown));
    if (shown[0] != '\0')
        graphics->PaintText(&text, shown, &valueTextRect);
    return true;
}

IRECT IKnobZoltControlText::RepaintArea()
{
    const IParam* p = plug ? plug->GetParam(paramIdx) : nullptr;
    // Measuring needs an editor and its font, so until one is present the result is not marked as
    // known and a later call tries again.
    if (!textReachKnown && editor && p)
    {
        textReach = IRECT();
        for (const KnobRange& r : ranges)
        {
            // Taken from each range's own step, because the parameter's precision describes just
            // the selected range.
            const int precision = PrecisionOfStep(r.step);
            const IRECT box =
                KnobValueTextRect(rect, text.size, r.minimum, r.maximum, precision, r.label);
            char suffix[kValueTextRoom] = {};
            if (!r.label.empty())
                std::snprintf(suffix, sizeof(suffix), " %s", r.label.c_str());
            for (const double end : {r.minimum, r.maximum})
            {
                char number[kNumberTextRoom];
                // With negateDisplay the text shows the opposite sign, which decides whether a
                // minus adds to the width, so the ends are negated before measuring.
                PrintDisplayNumber(p->negateDisplay ? -end : end, precision, number,
                                   sizeof(number));
                char shown[kValueTextRoom];
                KnobValueText(number, suffix, shown, sizeof(shown));
                IRECT reach;
                if (editor->MeasureText(&text, shown, &box, &reach))
                    textReach = textReach.Union(reach);
            }
        }
        textReachKnown = true;
    }
    return rect.Union(textReach);
}
