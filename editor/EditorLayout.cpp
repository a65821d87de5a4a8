// The editor layout: a fixed 460 x 204 window of PNG images and the program's controls, attached
// in drawing order (a later control draws over an earlier one and receives the mouse first).

#include "core/Kestrovane.h"
#include "editor/AboutBox.h"
#include "editor/KnobZoltControlText.h"
#include "editor/MeterScale.h"
#include "editor/Meters.h"
#include "editor/StatusLine.h"
#include "editor/TextVU.h"
#include "platform/IGraphics.h"

namespace
{

constexpr int kEditorWidth = 460;
constexpr int kEditorHeight = 204;
constexpr int kEditorFrameRate = 30;

// Bars, bands, markers and scale all take this one floor, so that a level and its scale mark refer
// to the same bottom end.
constexpr double kMeterFloorDb = -24.0;
constexpr int kBandInset = 5;
constexpr double kScaleTickRatio = 0.4;

const IColor kWhite(255, 255, 255, 255);
const IColor kBlack(255, 0, 0, 0);
const IColor kBarColour(133, 158, 110, 32);
const IColor kBandColour(173, 168, 120, 42);
const IColor kMarkerColour(255, 158, 110, 32);
const IColor kTransparent(0, 0, 0, 0);

// "Ubuntu", normal weight, white entry field with black text, quality 2.
IText LayoutStyle(int sizePoints, const IColor& colour, int align)
{
    return IText(sizePoints, colour, "Ubuntu", 0, align, 0, 2, kWhite, kBlack);
}

struct ButtonSpec
{
    int bitmapId;
    const char* resourceName;
    int frames;
    int x, y;
    int paramIdx;
    bool contact; // returns to 0 on release
};

const ButtonSpec kButtons[] = {
    {103, "resources/img/button_18_2f.png", 2, 122, 152, kBypass, false},
    {105, "resources/img/AB_18_6f.png", 6, 273, 152, kPresetSat, false},
    {107, "resources/img/but_undo.png", 1, 324, 186, kUndo, false},
    {108, "resources/img/but_redo.png", 1, 344, 186, kRedo, false},
    {109, "resources/img/but_AB.png", 2, 388, 186, kABCompare, false},
    {110, "resources/img/but_ABCopy.png", 2, 424, 186, kABCopy, true},
};

} // namespace

// The controls attached here belong to the editor. Members such as levelBar, scaleMarks and
// saturationKnob are bare pointers to them and must not be used once the editor is gone.
IGraphics* Kestrovane::BuildEditor()
{
    IGraphics* editor = new IGraphicsMac(this, kEditorWidth, kEditorHeight, kEditorFrameRate);
    editor->bundleIdentifier = "com.Orvantica.rtas.Kestrovane";
    editor->PlaceBackground(102, "resources/img/background.png");
    editor->undoEnabled = true;
    // The history is handed over by address: it is a member of the plug-in, so the recorded steps
    // are not held in the window.
    editor->undoHistory = &history;
    editor->beginGestureHook = &BeginGestureInHistory;
    editor->recordGestureHook = &RecordGestureInHistory;

    const IText knobStyle = LayoutStyle(13, kWhite, 1);
    const IText readoutStyle = LayoutStyle(11, kWhite, 1);
    const IText scaleStyle = LayoutStyle(11, kBlack, 1);

    // Meter column: bars, bands over them, markers over both, readouts above, the scale on top.
    const IRECT left(398, meterTop, 424, meterBottom);
    const IRECT right(424, meterTop, 450, meterBottom);
    const IRECT columns[2] = {left, right};
    for (int c = 0; c < 2; ++c)
    {
        // The range limits go in by address, and bands and markers receive the same two addresses,
        // so one pair of members serves both columns.
        levelBar[c] = new IMeter(this, columns[c], kBarColour, &meterRangeLow, &meterRangeHigh,
                                 false, true, kMeterFloorDb);
        editor->AddControl(levelBar[c]);
    }
    for (int c = 0; c < 2; ++c)
    {
        // Each band takes two levels of its own column, the slow peak and the RMS level, besides
        // the shared range.
        rangeBand[c] =
            new IMeterRange(this, columns[c], kBandColour, &slowPeak[c], &rmsLevel[c],
                            &meterRangeLow, &meterRangeHigh, kBandInset, true, kMeterFloorDb);
        editor->AddControl(rangeBand[c]);
    }
    for (int c = 0; c < 2; ++c)
    {
        peakMarker[c] = new IMeterBar(this, columns[c], kMarkerColour, &meterRangeLow,
                                      &meterRangeHigh, false, true, kMeterFloorDb);
        editor->AddControl(peakMarker[c]);
    }
    for (int c = 0; c < 2; ++c)
    {
        // A readout is as wide as its column (26 pixels) and 14 high, ending 2 pixels above the
        // meter.
        const IRECT box(columns[c].L, meterTop - 16, columns[c].R, meterTop - 2);
        // Kept as an index, unlike the other meter parts; AddControl gives a negative one when the
        // editor refuses the control.
        peakReadoutIndex[c] = editor->AddControl(
            new ITextVU(this, box, &readoutStyle, kTransparent, 10.0, kEditorFrameRate, true));
    }
    scaleMarks = new vuLines(this, IRECT(398, meterTop, 450, meterBottom), kBlack, &scaleStyle,
                             ScaleMarkTable, kScaleMarkCount, true, 0.0, kMeterFloorDb);
    editor->AddControl(scaleMarks);
    scaleMarks->tickRatio = kScaleTickRatio;

    for (const ButtonSpec& b : kButtons)
    {
        const BitmapStrip strip = editor->FetchBitmap(b.bitmapId, b.resourceName, b.frames);
        // A contact falls back to 0 on release, so it needs a different control class from the
        // switches, which hold their state. Only the last row of the table takes this branch.
        if (b.contact)
            editor->AddControl(new IContactControl(this, b.x, b.y, b.paramIdx, &strip));
        else
            editor->AddControl(new ISwitchControl(this, b.x, b.y, b.paramIdx, &strip));
    }

    // One strip serves all three knobs, and each keeps a copy of its description. With 101 frames,
    // a normalised change of 0.01 turns the picture by one frame: 0 shows frame 1, 0.5 frame 51, 1
    // frame 101.
    const BitmapStrip knob = editor->FetchBitmap(101, "resources/img/knob_64_101f.png", 101);
    editor->AddControl(
        new IKnobZoltControlText(this, IRECT(16, 64, 80, 142), kInGain, &knob, &knobStyle));
    saturationKnob =
        new IKnobZoltControlText(this, IRECT(152, 64, 216, 142), kSaturation, &knob, &knobStyle);
    editor->AddControl(saturationKnob);
    // Lists the knob as one with selectable ranges. The saved state holds one index pair per range
    // knob, so the number of entries here bears on the state's length.
    rangeKnobs.push_back(saturationKnob);
    editor->AddControl(
        new IKnobZoltControlText(this, IRECT(296, 64, 360, 142), kOutGain, &knob, &knobStyle));

    // A second, narrower range for the saturation knob. Its shape of 1.5 gives the low values more
    // travel: the middle position, 0.5, stands for 10 * 0.5^1.5, about 3.54 %.
    KnobRange fine;
    fine.defaultValue = 0.0;
    fine.minimum = 0.0;
    fine.maximum = 10.0;
    fine.shape = 1.5;
    fine.step = 0.01;
    fine.label = "%";
    fine.name = "Fine Control";
    // The constructor already stored the parameter's own range as index 0, so this one becomes
    // index 1 and turns the range menu on. It is only offered; range 0 stays selected.
    saturationKnob->AddValueRange(fine);

    // A copy, so that the changed alignment does not reach knobStyle, which the about box still
    // uses below.
    IText messageStyle = knobStyle;
    messageStyle.align = 0;
    messageLine = new ITextZoltMSGControl(this, IRECT(96, 6, 312, 24), &messageStyle, "");
    editor->AddControl(messageLine);

    AddPresetButton(editor);

    const BitmapStrip about = editor->FetchBitmap(106, "resources/img/about.png", 1);
    // Attached last, so that the open box covers the controls before it and receives presses
    // first. Its closed target ends at x = 96, where the message line begins.
    editor->AddControl(new zyrAboutBox(this, 2, 2, &about, IRECT(2, 2, 96, 26), &knobStyle));
    return editor;
}
