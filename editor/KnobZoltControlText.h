#pragma once
// The editor's rotary knob: a bitmap strip bound to one parameter, the value printed under it,
// selectable value ranges and an A/B point of its own, reached through a context menu.

#include "platform/IControl.h"

#include <cmath>
#include <string>
#include <vector>

// One selectable value range of a knob; selecting it writes it into the knob's parameter.
struct KnobRange
{
    double defaultValue = 0.0; // plain value: the parameter's default while selected
    double minimum = 0.0;
    double maximum = 1.0;
    double shape = 1.0; // normalised n gives minimum + (maximum - minimum) * n^shape
    double step = 0.01;
    std::string label; // unit label shown after the value
    std::string name;  // shown in the knob's menu and in the status text
};

// ((default - minimum) / (maximum - minimum))^(1 / shape), from the record, without clamping.
double NormalisedRangeDefault(const KnobRange& range);

// Where the value text goes: a strip as tall as the text size along the bottom of the knob,
// centred, wide enough for the range's longest whole number, the decimals and the unit label.
IRECT KnobValueTextRect(const IRECT& knobRect, int textSizePixels, double minimum, double maximum,
                        int displayPrecision, const std::string& label);

// The value text: the number text (its first 31 characters, as printed into the knob's
// 32-character buffer) followed by the unit suffix, cut to fit out. An empty number text stays
// empty: no text is drawn for it. Allocates nothing.
void KnobValueText(const char* numberText, const char* suffix, char* out, size_t size);

// 1-based frame of an N-frame strip for a normalised value: trunc((N - 1) * value + 0.5) + 1,
// limited to 1 ... N.
int KnobFrameForValue(double value, int frameCount);

// Value after a drag of (dX, dY) pixels, unclamped: the knob's own height upward moves a quarter
// of the travel at gearing 4, a hundredth of that with Command.
double KnobDragValue(double value, int dX, int dY, const IRECT& knobRect,
                     IKnobControl::EDirection direction, double gearing, bool command);

// One wheel notch: 0.02, or 0.001 with Control or with left and Command together (left is set
// for every wheel event, so Command alone gives the fine step).
double KnobWheelStep(const MouseModifiers& mods);

// What a press does; the first rule that applies decides.
enum class KnobPressAction
{
    kValueEntry,     // left inside the value text
    kResetToDefault, // Option
    kMenu,           // Command (a right press), or Control with Shift
    kSwitchABPoint,  // Control with left
    kDrag,           // anything else: a drag of 0 pixels, which sends the value
};
KnobPressAction ClassifyKnobPress(int x, int y, const MouseModifiers& mods,
                                  const IRECT& valueTextRect);

class IKnobZoltControlText : public IKnobControl
{
public:
    // Menu items; the first range item follows the separator.
    static constexpr int kMenuSwitchABPoint = 0;
    static constexpr int kMenuSetABPoint = 1;
    static constexpr int kMenuResetToDefault = 2;
    static constexpr int kMenuFirstRange = 4;
    static constexpr double kABPointTolerance = 2.22045e-10;
    static constexpr double kRepaintTolerance = 2.22045e-11;

    // [main thread] rect is both drawing and target rectangle; the strip and style are copied.
    IKnobZoltControlText(IPlugBase* plug, IRECT rect, int paramIdx, const BitmapStrip* strip,
                         const IText* style);
    ~IKnobZoltControlText() override;

    void PressAt(int x, int y, MouseModifiers* mods) override;
    void DragTo(int x, int y, int dX, int dY, MouseModifiers* mods) override;
    void DoubleClickAt(int x, int y, MouseModifiers* mods) override;
    void WheelAt(int x, int y, MouseModifiers* mods, int d) override;
    // [main thread] Allocates nothing: the text is printed into a buffer of the knob's own.
    bool Paint(IGraphics* graphics) override;
    bool HasValueRanges() override { return rangesEnabled; }
    // Selects the first range holding the plain value; false (nothing changed) when none does or
    // the knob has a single range.
    bool SelectRangeForValue(double plainValue) override;
    // The rectangle and every pixel a value text of any range can change: the range ends' texts
    // are a range's widest (the editor's font gives all digits one width), measured once.
    IRECT RepaintArea() override;

    // Appends a copy; a second range enables the range menu.
    void AddValueRange(const KnobRange& range);
    // [main thread, or pluginMutex held by ReadState] Makes range index current and writes it into
    // the parameter; with useValue the plain value is used, otherwise the parameter's current one,
    // clamped into the range. Neither host nor plug-in hook is told.
    void SelectValueRange(int index, double value, bool useValue);
    void HandlePress(int x, int y, MouseModifiers* mods);
    void ShowABPointMenu(int x, int y);
    // Alternates between the A/B point and the value last set by hand.
    void SwitchABPoint()
    {
        if (std::abs(value - abPoint) > kABPointTolerance)
        {
            otherValue = lastSetValue;
            value = abPoint;
            lastSetValue = abPoint;
        }
        else
        {
            value = otherValue;
            lastSetValue = otherValue;
            otherValue = abPoint;
        }
    }

    IRECT valueTextRect;
    IRECT knobImageRect;
    BitmapStrip knobBitmap;
    double lastPaintedValue = 0.0;
    std::string labelSuffix; // " " + unit label, or empty
    double lastSetValue = 0.0;
    double otherValue = 0.0;
    double abPoint = 0.0;
    bool rangesEnabled = false;
    std::vector<KnobRange> ranges; // index 0 is "Default Values"
    int currentRange = 0;
    double overallMax = 0.0;
    double overallMin = 0.0;

private:
    IRECT textReach; // valid while textReachKnown; AddValueRange forgets it
    bool textReachKnown = false;
};
