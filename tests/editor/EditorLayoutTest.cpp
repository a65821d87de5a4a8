/*
 * Checks the editor that the plug-in builds: its settings, the order, places and styles of its
 * controls, and the way that mouse events reach them. The order in the control list is both
 * drawing order and hit order, since a later control lies above an earlier one, so many tests
 * address controls by fixed index. The plug-in also keeps pointers and indices to the controls it
 * updates, and these must agree with the list. Instances built with false keep their window
 * closed, which matters because opening it adds one more control. The last tests cover the timer,
 * the image files and editors whose images are missing.
 */
#include "EditorTestSupport.h"

#include "editor/AboutBox.h"
#include "editor/KnobZoltControlText.h"
#include "editor/MeterScale.h"
#include "editor/Meters.h"
#include "editor/StatusLine.h"
#include "editor/TextVU.h"
#include "platform/EditorView.h"
#include "platform/IParam.h"

#include <string>
#include <sys/stat.h>
#include <typeinfo>

namespace
{
// The first component is alpha, followed by red, green and blue, so this is opaque white.
const IColor kWhite(255, 255, 255, 255);

// True for whatever stat can reach, so a folder of that name would count as well.
bool FileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
} // namespace

TEST(EditorLayout, EditorSettings)
{
    EditorInstance instance;
    IGraphics* editor = instance.Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<IGraphicsMac*>(editor), nullptr);
    EXPECT_EQ(editor->Width(), 460);
    EXPECT_EQ(editor->Height(), 204);
    EXPECT_EQ(editor->FPS(), 30);
    EXPECT_EQ(editor->bundleIdentifier, "com.Orvantica.rtas.Kestrovane");
    EXPECT_TRUE(editor->undoEnabled);
    // Compares addresses: the editor works on the plug-in's own history, not on a copy.
    EXPECT_EQ(editor->undoHistory, &instance.plugin->history);
    EXPECT_NE(editor->Canvas(), nullptr); // made when the plug-in bound the editor
}

TEST(EditorLayout, ControlsInDrawingOrder)
{
    // The window stays closed because the about box adds its link at the first paint, which would
    // make the count 23.
    EditorInstance instance(false);
    IGraphics* editor = instance.Editor();
    Kestrovane& k = *instance.plugin;
    ASSERT_EQ(editor->NControls(), 22);

    struct Case
    {
        int index;
        // A reference, because type_info objects cannot be copied.
        const std::type_info& type;
        int param;
    };
    // Listed from the bottom layer to the top one. The parameter is -1 for controls that drive
    // none. Index 20 is left out here and checked by its place below.
    const Case kCases[] = {
        {0, typeid(IBitmapControl), -1},
        {1, typeid(IMeter), -1},
        {2, typeid(IMeter), -1},
        {3, typeid(IMeterRange), -1},
        {4, typeid(IMeterRange), -1},
        {5, typeid(IMeterBar), -1},
        {6, typeid(IMeterBar), -1},
        {7, typeid(ITextVU), -1},
        {8, typeid(ITextVU), -1},
        {9, typeid(vuLines), -1},
        {10, typeid(ISwitchControl), kBypass},
        {11, typeid(ISwitchControl), kPresetSat},
        {12, typeid(ISwitchControl), kUndo},
        {13, typeid(ISwitchControl), kRedo},
        {14, typeid(ISwitchControl), kABCompare},
        {15, typeid(IContactControl), kABCopy},
        {16, typeid(IKnobZoltControlText), kInGain},
        {17, typeid(IKnobZoltControlText), kSaturation},
        {18, typeid(IKnobZoltControlText), kOutGain},
        {19, typeid(ITextZoltMSGControl), -1},
        {21, typeid(zyrAboutBox), -1},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.index);
        IControl* control = editor->GetControl(c.index);
        ASSERT_NE(control, nullptr);
        // Compares the exact class of the object, so a control of a derived class would fail,
        // which a dynamic_cast would let through.
        EXPECT_EQ(typeid(*control), c.type);
        EXPECT_EQ(control->ParamIdx(), c.param);
    }
    EXPECT_EQ(editor->GetControl(20)->Rect(), IRECT(2, 186, 17, 201)); // the preset button's place
    EXPECT_EQ(editor->GetControl(0)->Rect(), IRECT(0, 0, 460, 204));

    // What the plug-in records.
    EXPECT_EQ(k.levelBar[0], editor->GetControl(1));
    EXPECT_EQ(k.levelBar[1], editor->GetControl(2));
    EXPECT_EQ(k.rangeBand[0], editor->GetControl(3));
    EXPECT_EQ(k.rangeBand[1], editor->GetControl(4));
    EXPECT_EQ(k.peakMarker[0], editor->GetControl(5));
    EXPECT_EQ(k.peakMarker[1], editor->GetControl(6));
    // The readouts are recorded by index, unlike the other meter parts, which are recorded by
    // pointer.
    EXPECT_EQ(k.peakReadoutIndex[0], 7);
    EXPECT_EQ(k.peakReadoutIndex[1], 8);
    EXPECT_EQ(k.scaleMarks, editor->GetControl(9));
    EXPECT_EQ(k.saturationKnob, editor->GetControl(17));
    // Stops the test if the list is empty, since the next line reads its first element.
    ASSERT_EQ(k.rangeKnobs.size(), 1u);
    EXPECT_EQ(k.rangeKnobs[0], k.saturationKnob);
    EXPECT_EQ(k.messageLine, editor->GetControl(19));
}

TEST(EditorLayout, MeterColumn)
{
    EditorInstance instance;
    Kestrovane& k = *instance.plugin;
    // Two columns, each 26 pixels wide, that touch at x = 424. Level bar, range band and peak
    // marker of a channel share the same rectangle and are told apart by layer, colour and inset.
    const IRECT columns[2] = {IRECT(398, 42, 424, 180), IRECT(424, 42, 450, 180)};
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(c);
        EXPECT_EQ(k.levelBar[c]->Rect(), columns[c]);
        // The level bar has the same red, green and blue as the peak marker below, but alpha 133
        // instead of 255, so it is translucent.
        EXPECT_EQ(k.levelBar[c]->barColor, IColor(133, 158, 110, 32));
        EXPECT_FALSE(k.levelBar[c]->inverted);
        EXPECT_TRUE(k.levelBar[c]->decibelScale);
        EXPECT_EQ(k.levelBar[c]->floorDb, -24.0);
        // The bar holds the addresses of the plug-in's range fields and so sees later changes
        // without being told. The plug-in must therefore keep these fields in place for as long as
        // the bar uses them.
        EXPECT_EQ(k.levelBar[c]->rangeLow, &k.meterRangeLow);
        EXPECT_EQ(k.levelBar[c]->rangeHigh, &k.meterRangeHigh);

        EXPECT_EQ(k.rangeBand[c]->Rect(), columns[c]);
        EXPECT_EQ(k.rangeBand[c]->bandColor, IColor(173, 168, 120, 42));
        // The band is tied to the plug-in's level fields in the same way: the slow peak of the
        // channel is its upper edge and the RMS level its lower edge.
        EXPECT_EQ(k.rangeBand[c]->upperLevel, &k.slowPeak[c]);
        EXPECT_EQ(k.rangeBand[c]->lowerLevel, &k.rmsLevel[c]);
        EXPECT_EQ(k.rangeBand[c]->inset, 5);
        EXPECT_EQ(k.rangeBand[c]->floorDb, -24.0);

        EXPECT_EQ(k.peakMarker[c]->Rect(), columns[c]);
        EXPECT_EQ(k.peakMarker[c]->barColor, IColor(255, 158, 110, 32));
        EXPECT_EQ(k.peakMarker[c]->markerThickness, 4);

        auto* readout = instance.Control<ITextVU>(k.peakReadoutIndex[c]);
        // As wide as its column and 14 pixels high; it ends at 40, two pixels above the bars.
        EXPECT_EQ(readout->readoutRect, IRECT(columns[c].L, 26, columns[c].R, 40));
        EXPECT_EQ(readout->textStyle.size, 11);
        EXPECT_EQ(readout->normalColor, kWhite);
        EXPECT_EQ(readout->backgroundColor, IColor(0, 0, 0, 0));
        EXPECT_TRUE(readout->keepSign);
    }
}

TEST(EditorLayout, StylesOfTheTexts)
{
    EditorInstance instance;
    const IColor black(255, 0, 0, 0);
    // Compares field by field. The fonts are turned into strings first, because comparing the
    // plain character data with == would compare addresses instead of names.
    const auto same = [](const IText& a, const IText& b)
    {
        return std::string(a.font) == b.font && a.size == b.size && a.color == b.color &&
               a.align == b.align && a.style == b.style && a.orientation == b.orientation &&
               a.quality == b.quality && a.textEntryBackground == b.textEntryBackground &&
               a.textEntryForeground == b.textEntryForeground;
    };
    // "Ubuntu", normal, white entry field with black text, quality 2; they differ in size, colour
    // and alignment.
    const IText knobStyle(13, kWhite, "Ubuntu", 0, 1, 0, 2, kWhite, black);
    const IText messageStyle(13, kWhite, "Ubuntu", 0, 0, 0, 2, kWhite, black);
    const IText readoutStyle(11, kWhite, "Ubuntu", 0, 1, 0, 2, kWhite, black);
    const IText scaleStyle(11, black, "Ubuntu", 0, 1, 0, 2, kWhite, black);
    for (int knob : {16, 17, 18})
        EXPECT_TRUE(same(instance.Editor()->GetControl(knob)->Style(), knobStyle)) << knob;
    EXPECT_TRUE(same(instance.plugin->messageLine->Style(), messageStyle));
    EXPECT_TRUE(same(instance.Control<ITextVU>(7)->textStyle, readoutStyle));
    EXPECT_TRUE(same(instance.Control<ITextVU>(8)->textStyle, readoutStyle));
    EXPECT_TRUE(same(instance.plugin->scaleMarks->labelStyle, scaleStyle));
    EXPECT_TRUE(same(instance.Control<zyrAboutBox>(21)->nameLabel->Style(), knobStyle));
    // The buttons carry the framework's default style, which they never draw.
    EXPECT_STREQ(instance.Editor()->GetControl(10)->Style().font, "Monaco");
    EXPECT_EQ(instance.Editor()->GetControl(10)->Style().size, 10);
}

TEST(EditorLayout, ButtonsTakeTheirSizeFromTheImages)
{
    EditorInstance instance;
    struct Case
    {
        int index;
        const char* file;
        int frames;
        int x, y;
    };
    // A file holds its frames stacked vertically, so a button is as wide as the image and as high
    // as the image divided by the frame count. A wrong count here or in the editor shows up as a
    // wrong bottom edge.
    const Case kCases[] = {
        {10, "button_18_2f.png", 2, 122, 152}, {11, "AB_18_6f.png", 6, 273, 152},
        {12, "but_undo.png", 1, 324, 186},     {13, "but_redo.png", 1, 344, 186},
        {14, "but_AB.png", 2, 388, 186},       {15, "but_ABCopy.png", 2, 424, 186},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.file);
        // The size is read from the image when the test runs, so new artwork of another size needs
        // no change here as long as the frame count and the position stay the same.
        const auto image = LoadResourceImage(c.file);
        ASSERT_NE(image, nullptr);
        const IRECT expected(c.x, c.y, c.x + image->Width(), c.y + image->Height() / c.frames);
        EXPECT_EQ(instance.Editor()->GetControl(c.index)->Rect(), expected);
        EXPECT_EQ(instance.Editor()->GetControl(c.index)->TargetRect(), expected);
    }
}

TEST(EditorLayout, SwitchesStepThroughTheirFrames)
{
    EditorInstance instance;
    const IRECT selector = instance.Editor()->GetControl(11)->Rect();
    const int sx = (selector.L + selector.R) / 2, sy = (selector.T + selector.B) / 2;
    // Six frames stand for the values 0 to 5. Each click moves one step on, and the click after 5
    // returns to 0.
    for (int expected : {1, 2, 3, 4, 5, 0, 1})
    {
        instance.Click(sx, sy);
        EXPECT_EQ(instance.plugin->GetParam(kPresetSat)->value, expected);
    }
    const IRECT bypass = instance.Editor()->GetControl(10)->Rect();
    // With two frames the same stepping becomes on, off, on.
    for (int expected : {1, 0, 1})
    {
        instance.Click((bypass.L + bypass.R) / 2, (bypass.T + bypass.B) / 2);
        EXPECT_EQ(instance.plugin->GetParam(kBypass)->value, expected);
    }
}

TEST(EditorLayout, ContactReturnsOnReleaseAndCompareStays)
{
    EditorInstance instance;
    IControl* copy = instance.Editor()->GetControl(15);
    IControl* compare = instance.Editor()->GetControl(14);
    MouseModifiers left = LeftButton();
    const int cx = (copy->Rect().L + copy->Rect().R) / 2,
              cy = (copy->Rect().T + copy->Rect().B) / 2;
    instance.Editor()->HandleMousePress(cx, cy, &left);
    instance.Editor()->HandleMouseRelease(cx, cy, &left);
    // The contact falls back to 0 on release, and its parameter goes back with it.
    EXPECT_EQ(copy->Value(), 0.0);
    EXPECT_EQ(instance.plugin->GetParam(kABCopy)->value, 0.0);

    instance.Click((compare->Rect().L + compare->Rect().R) / 2,
                   (compare->Rect().T + compare->Rect().B) / 2);
    // The compare button is a switch, so it keeps its value after the release.
    EXPECT_EQ(compare->Value(), 1.0);
    // Frames are counted from 1, so the value 1.0 on a strip of two selects frame 2.
    EXPECT_EQ(KnobFrameForValue(compare->Value(), 2), 2);
}

TEST(EditorLayout, ClickRouting)
{
    EditorInstance instance;
    IGraphics* editor = instance.Editor();
    EXPECT_EQ(editor->ControlIndexAt(10, 10), 21);  // the about box's closed target area
    EXPECT_EQ(editor->ControlIndexAt(5, 190), 20);  // the preset button, above the background only
    EXPECT_EQ(editor->ControlIndexAt(420, 100), 9); // the scale lies over the meters
    EXPECT_EQ(editor->ControlIndexAt(300, 30), 0);  // nothing but the background
    EXPECT_EQ(editor->ControlIndexAt(-5, 10), -1);  // outside the editor
    // Greyed and hidden controls are passed over.
    editor->GreyParamControls(kInGain, true);
    // The point lies on the input gain knob. While that knob is greyed or hidden, the search goes
    // on to the control beneath it, which is the background, index 0.
    EXPECT_EQ(editor->ControlIndexAt(48, 100), 0);
    // Undone before hiding, so that the next check depends on the hidden state alone.
    editor->GreyParamControls(kInGain, false);
    editor->HideParamControls(kInGain, true);
    EXPECT_EQ(editor->ControlIndexAt(48, 100), 0);
    editor->HideParamControls(kInGain, false);
    EXPECT_EQ(editor->ControlIndexAt(48, 100), 16);
}

TEST(EditorLayout, PressCapturesTheControlUntilRelease)
{
    EditorInstance instance;
    IGraphics* editor = instance.Editor();
    MouseModifiers left = LeftButton();
    // The press stores the knob's index as the captured control. Until the release, drags go to
    // that control and no longer to the one under the pointer.
    editor->HandleMousePress(48, 100, &left);
    EXPECT_EQ(editor->CapturedControl(), 16);
    // Dragging far off the knob still drives it.
    editor->HandleMouseDrag(300, 61, &left);
    // The pointer moved up from y = 100 to y = 61, and those 39 pixels raise the value by 0.125
    // from its default of 0.5.
    EXPECT_NEAR(instance.Control<IKnobZoltControlText>(16)->Value(), 0.625, 1e-12);
    // The output gain knob must stay at its default, because the drag belongs to the captured
    // knob.
    EXPECT_NEAR(instance.Control<IKnobZoltControlText>(18)->Value(), 0.5, 1e-12);
    editor->HandleMouseRelease(300, 61, &left);
    EXPECT_EQ(editor->CapturedControl(), -1);
}

TEST(EditorLayout, ModifiersOfTheEventPath)
{
    struct Case
    {
        int button;
        unsigned keys;
        MouseModifiers mods;
    };
    // The arguments of Mods are left, command, shift, control and option, in that order, and those
    // left out are false. A right press sets command in place of left, while the command key on a
    // left press sets both.
    const Case kCases[] = {
        {kHostButtonLeft, 0, Mods(true)},
        {kHostButtonRight, 0, Mods(false, true)}, // Command also set for a right press; no left
        {kHostButtonLeft, kHostKeyShift | kHostKeyOption, Mods(true, false, true, false, true)},
        {kHostButtonRight, kHostKeyControl, Mods(false, true, false, true)},
        {kHostButtonLeft, kHostKeyCommand | kHostKeyControl, Mods(true, true, false, true)},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.keys * 2 + c.button);
        const MouseModifiers m = EditorView::ModifiersForPress(c.button, c.keys);
        EXPECT_EQ(m.left, c.mods.left);
        EXPECT_EQ(m.command, c.mods.command);
        EXPECT_EQ(m.shift, c.mods.shift);
        EXPECT_EQ(m.control, c.mods.control);
        EXPECT_EQ(m.option, c.mods.option);
    }
    // A wheel event has no button, yet left is set for it.
    EXPECT_TRUE(EditorView::ModifiersForWheel(0).left);
    EXPECT_TRUE(EditorView::ModifiersForWheel(kHostKeyShift).shift);
}

TEST(EditorLayout, TimerRepaintsTheMeterColumnEveryFrame)
{
    EditorInstance instance(false);
    EXPECT_FALSE(instance.Editor()->OnTimerTick()); // closed window: no timer
    instance.Open();
    // The scale and the readouts always need repainting.
    EXPECT_TRUE(instance.Editor()->OnTimerTick());
    // A second tick with nothing changed in between still reports a repaint.
    EXPECT_TRUE(instance.Editor()->OnTimerTick());
    instance.Editor()->CloseWindow();
    // Closing the window stops the timer work while the editor object itself lives on.
    EXPECT_FALSE(instance.Editor()->OnTimerTick());
}

TEST(EditorLayout, ImagesAreFoundInTheBundleResources)
{
    const std::string folder = IGraphics::ResourcesFolder();
    // The suffix "/Resources" is ten characters long, hence the 10.
    EXPECT_EQ(folder.substr(folder.size() - 10), "/Resources");
    for (const char* file :
         {"background.png", "knob_64_101f.png", "button_18_2f.png", "AB_18_6f.png", "about.png",
          "but_undo.png", "but_redo.png", "but_AB.png", "but_ABCopy.png"})
        EXPECT_TRUE(FileExists(folder + "/" + file)) << file;

    EditorInstance instance;
    // The first 101 is the identifier of the image and the last one its number of frames.
    const BitmapStrip knob =
        instance.Editor()->FetchBitmap(101, "resources/img/knob_64_101f.png", 101);
    ASSERT_NE(knob.bitmap, nullptr);
    EXPECT_EQ(knob.N, 101);
    EXPECT_EQ(knob.W, 64);
    // H is the height of the whole strip, 64 * 101 = 6464, not that of one frame.
    EXPECT_EQ(knob.H, 64 * 101);
    // Cached once per process by identifier: a second instance gets the same image.
    EditorInstance second;
    // Compares pointers, so an equal image that had been loaded a second time would fail.
    EXPECT_EQ(second.Editor()->FetchBitmap(101, "resources/img/knob_64_101f.png", 101).bitmap,
              knob.bitmap);
}

TEST(EditorLayout, MissingImagesNeitherCrashNorDraw)
{
    EditorInstance instance;
    // A second editor on the same plug-in, so that the controls with missing images are the only
    // ones it draws.
    IGraphics editor(instance.plugin.get(), 460, 204, 30);
    // Images are cached by identifier, so each of these lookups uses a number of its own; a number
    // already in the cache could bring back its image whatever the file name says.
    const BitmapStrip missing = editor.FetchBitmap(9001, "resources/img/no_such_image.png", 3);
    EXPECT_EQ(missing.bitmap, nullptr);
    // The strip still carries the requested frame count when no image was found, so code that uses
    // it must test the bitmap and not the count.
    EXPECT_EQ(missing.N, 3);
    // Only ".png" names load, even when a file of that stem exists.
    EXPECT_EQ(editor.FetchBitmap(9002, "resources/img/background.jpg", 1).bitmap, nullptr);
    EXPECT_EQ(editor.FetchBitmap(9003, "resources/img/background", 1).bitmap, nullptr);

    // Added first and so drawn at the bottom: a white ground on which anything the other controls
    // paint would show.
    editor.AddControl(new IPanelControl(instance.plugin.get(), IRECT(0, 0, 460, 204), kWhite));
    editor.AddControl(new IBitmapControl(instance.plugin.get(), 10, 10, &missing));
    editor.AddControl(new ISwitchControl(instance.plugin.get(), 100, 10, -1, &missing));
    IText style(13, kWhite, "Ubuntu", 0, 1, 0, 2, kWhite, IColor(255, 0, 0, 0));
    auto* knob = new IKnobZoltControlText(instance.plugin.get(), IRECT(16, 64, 80, 142), kInGain,
                                          &missing, &style);
    editor.AddControl(knob);
    // Opening paints the controls once, which is what the checks below rely on.
    editor.OpenWindow();
    // Without an image there is no frame size, so the knob has no image area.
    EXPECT_TRUE(knob->knobImageRect.Empty());
    const IRECT whole(0, 0, 460, 204);
    const IChannelBlend plain;
    // Painting from a strip without a bitmap reports false and must leave the canvas as it was.
    EXPECT_FALSE(editor.PaintBitmapFrame(&missing, &whole, 1, &plain));
    // Nothing but white, except the knob's value text (drawn in white too).
    int other = 0;
    // Counts over the whole canvas before it checks, so a failure gives one number instead of a
    // message for each pixel.
    for (int y = 0; y < 204; ++y)
        for (int x = 0; x < 460; ++x)
            other += editor.Canvas()->Pixel(x, y) != PixelFromColor(kWhite);
    EXPECT_EQ(other, 0);
}

// With the window never opened, the about box's link control exists but has not joined the
// editor's list of 22, so destruction also has to cope with a control in that state.
TEST(EditorLayout, DestroyingAnInstanceWhoseWindowNeverOpened)
{
    for (int i = 0; i < 3; ++i)
    {
        EditorInstance instance(false);
        EXPECT_EQ(instance.Editor()->NControls(), 22);
    }
}
