/*
 * Drives the In Gain, Saturation and Out Gain knobs as a user would and checks three things after
 * each action: the knob's normalised values, the plain value its parameter received, and the
 * pixels on the canvas. Mouse events enter through the editor, which passes them to the knob; the
 * knob changes its value and sends it to the parameter. Painting waits for a timer tick, so a
 * changed knob must be ticked before the canvas is compared. Menus and value entry are answered by
 * scripted services, so an answer is queued before the press that asks for it. Tests share only
 * constants, and cases that move a knob start from a new instance.
 */
#include "EditorTestSupport.h"

#include "editor/KnobZoltControlText.h"
#include "editor/StatusLine.h"
#include "platform/EditorView.h"
#include "platform/IParam.h"

#include <cmath>

namespace
{

// Positions in the editor's control list, as GetControl takes them. The kInGain, kSaturation and
// kOutGain style of name used further down numbers parameters instead, so the two must not be
// swapped.
constexpr int kInGainKnob = 16;
constexpr int kSaturationKnob = 17;
constexpr int kOutGainKnob = 18;

// A point on the In Gain knob outside its value text.
constexpr int kKnobX = 48;
// Row 100 lies above the value text, which starts at row 129. The same row with x = 184, the
// middle of the Saturation knob, is used to press that knob.
constexpr int kKnobY = 100;

} // namespace

// The rectangle is centred on the knob and reaches h + 1 pixels to each side of c. In Gain gives
// 48 - 25 = 23 and 48 + 25 = 73; Saturation, with c = 184 and h = 18, gives 165 and 203.
TEST(IKnobZoltControlText, ValueTextRectanglesOfTheThreeKnobs)
{
    struct Case
    {
        int index;
        int range;
        IRECT expected;
    };
    const Case kCases[] = {
        {kInGainKnob, 0, IRECT(23, 129, 73, 142)},       // n = 3 + 2 + 2 = 7, h = 24, c = 48
        {kSaturationKnob, 0, IRECT(165, 129, 203, 142)}, // "100" with "%": n = 6, h = 18
        {kSaturationKnob, 1, IRECT(165, 129, 203, 142)}, // "10" with "%": n = 5, h = 18
        {kOutGainKnob, 0, IRECT(303, 129, 353, 142)},
    };
    EditorInstance instance;
    for (const Case& c : kCases)
    {
        // Control index and range in one number: 170 and 171 tell the two Saturation rows apart.
        // This works while a knob has fewer than ten ranges.
        SCOPED_TRACE(c.index * 10 + c.range);
        auto* knob = instance.Control<IKnobZoltControlText>(c.index);
        ASSERT_NE(knob, nullptr);
        // The range is selected without a value (last argument false), since the rectangle depends
        // on the range's texts and not on the current value.
        knob->SelectValueRange(c.range, 0.0, false);
        EXPECT_EQ(knob->valueTextRect, c.expected);
    }
}

// Frames count from 1, and the value is spread over frames - 1 steps, rounded to the nearest. With
// 101 frames, 0.004 gives 0.4 steps and stays on frame 1, while 0.005 gives 0.5 and moves to frame
// 2. Values outside 0 to 1 stop at the end frames, and a strip of one frame shows that frame.
TEST(IKnobZoltControlText, FrameForValueCoversTheStrip)
{
    struct Case
    {
        double value;
        int frames;
        int frame;
    };
    const Case kCases[] = {{0.0, 101, 1},   {0.5, 101, 51}, {1.0, 101, 101}, {0.004, 101, 1},
                           {0.005, 101, 2}, {-0.2, 101, 1}, {1.3, 101, 101}, {0.5, 1, 1}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(KnobFrameForValue(c.value, c.frames), c.frame);
    }
}

TEST(IKnobZoltControlText, PaintsTheChosenFrameInItsImageRectangle)
{
    EditorInstance instance;
    auto* knob = instance.Control<IKnobZoltControlText>(kInGainKnob);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(knob->knobBitmap.bitmap, nullptr);
    EXPECT_EQ(knob->knobBitmap.N, 101);
    // The strip stacks its 101 frames vertically, so one frame is the full bitmap width by a 101st
    // of its height, placed at the knob's top left corner.
    EXPECT_EQ(knob->knobImageRect,
              IRECT(16, 64, 16 + knob->knobBitmap.W, 64 + knob->knobBitmap.H / 101));

    for (const auto& [value, frame] : {std::pair{0.0, 1}, std::pair{0.5, 51}, std::pair{1.0, 101}})
    {
        SCOPED_TRACE(frame);
        // The last argument true marks the value as normalised. This reaches the controls only,
        // and the tick below puts it on the canvas.
        instance.Editor()->PushParamToControls(kInGain, value, true);
        instance.Tick();
        // Rebuilt for each frame, so nothing of the previous frame can remain in the expected
        // image. It holds no value text either, so equality also requires the text to leave the
        // image rectangle untouched.
        auto expected = BackgroundCanvas();
        LICE_BlitFrame(*expected, knob->knobBitmap, knob->knobImageRect, frame, nullptr);
        EXPECT_EQ(DifferingPixels(*instance.Editor()->Canvas(), *expected, knob->knobImageRect), 0);
    }
}

TEST(IKnobZoltControlText, GreyedKnobDrawsAFadedFrameAndNoValueText)
{
    EditorInstance instance;
    auto* knob = instance.Control<IKnobZoltControlText>(kInGainKnob);
    ASSERT_NE(knob, nullptr);
    const auto background = BackgroundCanvas();
    // Ungreyed, the value text "0.00 dB" changes the pixels of its rectangle.
    EXPECT_GT(DifferingPixels(*instance.Editor()->Canvas(), *background, knob->valueTextRect), 0);

    // Greyed only after the check above has shown that the text does change pixels; otherwise
    // finding no difference below would prove nothing.
    instance.Editor()->GreyParamControls(kInGain, true);
    instance.Tick();
    EXPECT_EQ(DifferingPixels(*instance.Editor()->Canvas(), *background, knob->valueTextRect), 0);
    auto expected = BackgroundCanvas();
    const IChannelBlend faded(IChannelBlend::kBlendNone, 0.25f);
    // Frame 51 is the default value 0.5 on a strip of 101 frames. Greying changes the blend weight
    // to a quarter but not the frame.
    LICE_BlitFrame(*expected, knob->knobBitmap, knob->knobImageRect, 51, &faded);
    EXPECT_EQ(DifferingPixels(*instance.Editor()->Canvas(), *expected, knob->knobImageRect), 0);
}

// Full travel takes four knob heights: 78 pixels up adds 78 / (4 * 78) = 0.25, and Command divides
// that by 100 to give 0.0025. A 400 pixel drag asks for about 1.28 of travel, which passes either
// end from 0.5 and is clamped.
TEST(IKnobZoltControlText, DragStepsWithAndWithoutCommand)
{
    struct Case
    {
        int toY;
        bool command;
        double value; // from 0.5, the default of In Gain
    };
    const Case kCases[] = {
        {kKnobY - 78, false, 0.75},  // the knob's own height upward: a quarter of the travel
        {kKnobY - 78, true, 0.5025}, // a hundredth of that with Command
        {kKnobY + 78, false, 0.25},  // downward lowers
        {kKnobY - 400, false, 1.0},  // stops at 1.0
        {kKnobY + 400, false, 0.0},
    };
    for (const Case& c : kCases)
    {
        // Doubling the row leaves the lowest bit for Command, so the two cases that end on the
        // same row get different numbers.
        SCOPED_TRACE(c.toY * 2 + c.command);
        EditorInstance instance;
        // Command is held during the drag only. A left press that already has Command opens the
        // menu, and no drag would begin.
        MouseModifiers press = LeftButton();
        MouseModifiers drag = Mods(true, c.command);
        instance.Editor()->HandleMousePress(kKnobX, kKnobY, &press);
        instance.Editor()->HandleMouseDrag(kKnobX, c.toY, &drag);
        instance.Editor()->HandleMouseRelease(kKnobX, c.toY, &drag);
        auto* knob = instance.Control<IKnobZoltControlText>(kInGainKnob);
        EXPECT_NEAR(knob->Value(), c.value, 1e-12);
        // Taken before the clamp; switching back to it clamps again.
        EXPECT_NEAR(std::clamp(knob->lastSetValue, 0.0, 1.0), c.value, 1e-12);
        // The value went to the parameter: -24 + 48 * value dB.
        EXPECT_NEAR(instance.plugin->GetParam(kInGain)->value, -24.0 + 48.0 * c.value, 1e-9);
    }
}

// One wheel notch is 0.02, so -2 notches take 0.5 to 0.46. The fine step is 0.001 and needs
// Control, or Command together with left.
TEST(IKnobZoltControlText, WheelStepsWithAndWithoutModifiers)
{
    struct Case
    {
        MouseModifiers mods;
        int x, y, d;
        double value; // from 0.5
    };
    const Case kCases[] = {
        {EditorView::ModifiersForWheel(0), kKnobX, kKnobY, 1, 0.52},
        {EditorView::ModifiersForWheel(0), kKnobX, kKnobY, -2, 0.46},
        {EditorView::ModifiersForWheel(kHostKeyControl), kKnobX, kKnobY, 1, 0.501},
        // The wheel always sets left, so Command alone gives the fine step.
        {EditorView::ModifiersForWheel(kHostKeyCommand), kKnobX, kKnobY, 1, 0.501},
        {Mods(false, true), kKnobX, kKnobY, 1, 0.52},        // Command without left: coarse
        {EditorView::ModifiersForWheel(0), 48, 135, 3, 0.5}, // over the value text: no change
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.value);
        EditorInstance instance;
        MouseModifiers mods = c.mods;
        instance.Editor()->HandleMouseWheel(c.x, c.y, &mods, c.d);
        auto* knob = instance.Control<IKnobZoltControlText>(kInGainKnob);
        EXPECT_NEAR(knob->Value(), c.value, 1e-12);
        // A wheel turn counts as set by hand, so lastSetValue follows it. Here no case reaches an
        // end of the travel, so it equals the value.
        EXPECT_NEAR(knob->lastSetValue, c.value, 1e-12);
    }
}

TEST(IKnobZoltControlText, WheelOverTheValueTextStillSendsTheValue)
{
    EditorInstance instance;
    auto* knob = instance.Control<IKnobZoltControlText>(kInGainKnob);
    // A value the parameter has not heard of, as a range selection leaves it.
    instance.Editor()->PushParamToControls(kInGain, 0.75, true);
    // Pushing to the controls does not write the parameter, so the two now disagree: the knob is
    // at 0.75, the parameter still at its default of 0 dB.
    EXPECT_EQ(instance.plugin->GetParam(kInGain)->value, 0.0);
    MouseModifiers mods = EditorView::ModifiersForWheel(0);
    // The notch is ignored as a step because the point is inside the value text, yet the knob's
    // unchanged value is still sent: -24 + 48 * 0.75 = 12 dB.
    instance.Editor()->HandleMouseWheel(48, 135, &mods, 1);
    EXPECT_EQ(knob->Value(), 0.75);
    EXPECT_EQ(knob->lastSetValue, 0.75);
    EXPECT_NEAR(instance.plugin->GetParam(kInGain)->value, 12.0, 1e-9);
}

// The position is judged first: a left press inside the text opens value entry whatever Option or
// Control say. After that Option wins over Command, Command opens the menu with or without left,
// and Control opens it with Shift but switches the A/B point with left. What is left over is a
// drag.
TEST(IKnobZoltControlText, PressRulesTable)
{
    // The In Gain value text. Its right edge is exclusive, so x = 72 is the last column inside and
    // x = 73 already belongs to the knob.
    const IRECT text(23, 129, 73, 142);
    struct Case
    {
        const char* name;
        int x, y;
        MouseModifiers mods;
        KnobPressAction action;
    };
    const Case kCases[] = {
        {"left inside the value text", 48, 135, Mods(true), KnobPressAction::kValueEntry},
        {"left inside with Option", 48, 135, Mods(true, false, false, false, true),
         KnobPressAction::kValueEntry},
        {"left inside with Control", 48, 135, Mods(true, false, false, true),
         KnobPressAction::kValueEntry},
        {"right press inside (Command, no left)", 48, 135, Mods(false, true),
         KnobPressAction::kMenu},
        {"the value text's right edge is outside", 73, 135, Mods(true), KnobPressAction::kDrag},
        {"Option", 48, 100, Mods(true, false, false, false, true),
         KnobPressAction::kResetToDefault},
        {"Option beats Command", 48, 100, Mods(true, true, false, false, true),
         KnobPressAction::kResetToDefault},
        {"right press outside", 48, 100, Mods(false, true), KnobPressAction::kMenu},
        {"Command with left", 48, 100, Mods(true, true), KnobPressAction::kMenu},
        {"Control with Shift", 48, 100, Mods(false, false, true, true), KnobPressAction::kMenu},
        {"Control with left", 48, 100, Mods(true, false, false, true),
         KnobPressAction::kSwitchABPoint},
        {"Control alone without left", 48, 100, Mods(false, false, false, true),
         KnobPressAction::kDrag},
        {"plain left", 48, 100, Mods(true), KnobPressAction::kDrag},
        {"Shift with left", 48, 100, Mods(true, false, true), KnobPressAction::kDrag},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassifyKnobPress(c.x, c.y, c.mods, text), c.action);
    }
    // A rectangle of four zeros holds nothing.
    EXPECT_EQ(ClassifyKnobPress(0, 0, Mods(true), IRECT()), KnobPressAction::kDrag);
}

TEST(IKnobZoltControlText, PressInTheValueTextOpensValueEntry)
{
    EditorInstance instance;
    auto* knob = instance.Control<IKnobZoltControlText>(kInGainKnob);
    // The press itself asks for the text, so the answer has to be waiting before it.
    instance.Services()->QueueValueEntry("12.5");
    MouseModifiers mods = Mods(true, false, false, true); // Control does not matter inside
    instance.Editor()->HandleMousePress(48, 135, &mods);
    instance.Editor()->HandleMouseRelease(48, 135, &mods);
    EXPECT_NEAR(instance.plugin->GetParam(kInGain)->value, 12.5, 1e-9);
    // Plain 12.5 dB comes back to the knob as 36.5 / 48, about 0.7604, so a typed value updates
    // both the parameter and the knob.
    EXPECT_NEAR(knob->Value(), (12.5 + 24.0) / 48.0, 1e-12);
    EXPECT_EQ(knob->lastSetValue, 0.5); // value entry does not count as set by hand

    // A double click anywhere on the knob opens it too.
    instance.Services()->QueueValueEntry("-6");
    MouseModifiers left = LeftButton();
    // Row 70 is well above the value text, where a single left press would only start a drag.
    instance.Editor()->HandleMouseDoubleClick(kKnobX, 70, &left);
    EXPECT_NEAR(instance.plugin->GetParam(kInGain)->value, -6.0, 1e-9);
}

TEST(IKnobZoltControlText, OptionPressReturnsToTheDefault)
{
    EditorInstance instance;
    auto* knob = instance.Control<IKnobZoltControlText>(kInGainKnob);
    MouseModifiers wheel = EditorView::ModifiersForWheel(0);
    // Ten notches of 0.02 move the knob from 0.5 to 0.7, so the return to the default is visible
    // and lastSetValue holds something other than the default.
    instance.Editor()->HandleMouseWheel(kKnobX, kKnobY, &wheel, 10);
    ASSERT_NEAR(knob->Value(), 0.7, 1e-12);
    MouseModifiers option = Mods(true, false, false, false, true);
    instance.Editor()->HandleMousePress(kKnobX, kKnobY, &option);
    EXPECT_EQ(knob->Value(), 0.5);
    EXPECT_EQ(instance.plugin->GetParam(kInGain)->value, 0.0);
    EXPECT_NEAR(knob->lastSetValue, 0.7, 1e-12); // left alone

    // Before the plug-in side has pushed a value (reset value -1) it does nothing.
    IText style;
    const BitmapStrip strip;
    // Built directly and not added to the editor, so no value is ever pushed to it. For the same
    // reason its mouse methods are called directly, without the editor's routing.
    IKnobZoltControlText fresh(instance.plugin.get(), IRECT(16, 64, 80, 142), kInGain, &strip,
                               &style);
    fresh.WheelAt(kKnobX, kKnobY, &wheel, 5);
    // Turning the wheel does not supply a reset value. While it is -1 an Option press must not use
    // it, since -1 is no valid position of the knob.
    ASSERT_EQ(fresh.ResetValue(), -1.0);
    const double before = fresh.Value();
    fresh.PressAt(kKnobX, kKnobY, &option);
    EXPECT_EQ(fresh.Value(), before);
}

// With both keys held the press must not reach the knob, although Command with left alone would
// open the menu and Control with left alone would switch the A/B point.
TEST(IKnobZoltControlText, CommandControlLeftPressGoesToTheHost)
{
    EditorInstance instance;
    auto* knob = instance.Control<IKnobZoltControlText>(kInGainKnob);
    MouseModifiers mods =
        EditorView::ModifiersForPress(kHostButtonLeft, kHostKeyCommand | kHostKeyControl);
    instance.Editor()->HandleMousePress(kKnobX, kKnobY, &mods);
    // -1 means no control has captured the mouse, so a following drag has no knob to move.
    EXPECT_EQ(instance.Editor()->CapturedControl(), -1);
    EXPECT_TRUE(instance.Services()->lastMenuListing.empty()); // no menu
    EXPECT_EQ(knob->Value(), 0.5);
}

// The listing has one entry per line, with "-" for a separator and [x] after the checked entry.
// Only a knob with more than one range gets the separator and the range names, and the check shows
// the current range. No choice is queued, so each menu closes without an action.
TEST(IKnobZoltControlText, MenusOfKnobsWithOneAndTwoRanges)
{
    EditorInstance instance;
    MouseModifiers right = EditorView::ModifiersForPress(kHostButtonRight, 0);
    instance.Editor()->HandleMousePress(kKnobX, kKnobY, &right);
    EXPECT_EQ(instance.Services()->lastMenuListing,
              "Switch A/B Point\nSet New A/B Point\nReset All to Default\n");
    EXPECT_FALSE(instance.Control<IKnobZoltControlText>(kInGainKnob)->HasValueRanges());
    EXPECT_FALSE(instance.Control<IKnobZoltControlText>(kOutGainKnob)->HasValueRanges());

    instance.Editor()->HandleMousePress(184, kKnobY, &right);
    EXPECT_EQ(instance.Services()->lastMenuListing,
              "Switch A/B Point\nSet New A/B Point\nReset All to "
              "Default\n-\nDefault Values [x]\nFine Control\n");
    EXPECT_TRUE(instance.Control<IKnobZoltControlText>(kSaturationKnob)->HasValueRanges());
    // Dismissed menus post nothing.
    EXPECT_TRUE(instance.Editor()->TakeStatusTexts().empty());
}

// A switch exchanges the knob's value with otherValue. In the first sequence 0.8 and 0.5 change
// places at each switch; in the second, setting a point at 0.8 stores it in otherValue, so after
// moving to 0.3 a switch brings back 0.8 and keeps 0.3 for the next one.
TEST(IKnobZoltControlText, ABPointSequences)
{
    struct Step
    {
        enum Kind
        {
            kWheelTo,
            kSwitch,
            kSetPoint,
            // Makes the same switch through the menu instead of a Control press; both ways must
            // give the same exchange.
            kMenuSwitch,
        } kind;
        double target; // kWheelTo: the value to reach from the current one
        double value;  // expected afterwards
        double other;  // expected otherValue afterwards (negative: not checked)
    };
    struct Sequence
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Sequence kSequences[] = {
        {"first switch keeps the knob at its point",
         {{Step::kSwitch, 0, 0.5, 0.5},
          {Step::kWheelTo, 0.8, 0.8, 0.5},
          {Step::kSwitch, 0, 0.5, 0.8},
          {Step::kSwitch, 0, 0.8, 0.5}}},
        {"a new point",
         {{Step::kWheelTo, 0.8, 0.8, -1},
          {Step::kSetPoint, 0, 0.8, 0.8},
          {Step::kWheelTo, 0.3, 0.3, -1},
          {Step::kSwitch, 0, 0.8, 0.3},
          {Step::kMenuSwitch, 0, 0.3, 0.8}}},
    };
    for (const Sequence& s : kSequences)
    {
        SCOPED_TRACE(s.name);
        EditorInstance instance;
        auto* knob = instance.Control<IKnobZoltControlText>(kInGainKnob);
        for (const Step& step : s.steps)
        {
            MouseModifiers wheel = EditorView::ModifiersForWheel(0);
            MouseModifiers controlLeft = Mods(true, false, false, true);
            MouseModifiers right = EditorView::ModifiersForPress(kHostButtonRight, 0);
            switch (step.kind)
            {
            case Step::kWheelTo:
                // The notches are counted from where the knob stands: 0.5 to 0.8 is 15, and 0.8 to
                // 0.3 is -25. Rounding matters, because the quotient can fall just below a whole
                // number and a plain cast would then lose a notch. Targets must be whole steps of
                // 0.02 away.
                instance.Editor()->HandleMouseWheel(
                    kKnobX, kKnobY, &wheel,
                    static_cast<int>(std::lround((step.target - knob->Value()) / 0.02)));
                break;
            case Step::kSwitch:
                instance.Editor()->HandleMousePress(kKnobX, kKnobY, &controlLeft);
                break;
            case Step::kSetPoint:
                instance.Services()->QueueMenuChoice("Set New A/B Point");
                instance.Editor()->HandleMousePress(kKnobX, kKnobY, &right);
                break;
            case Step::kMenuSwitch:
                instance.Services()->QueueMenuChoice("Switch A/B Point");
                instance.Editor()->HandleMousePress(kKnobX, kKnobY, &right);
                break;
            }
            EXPECT_NEAR(knob->Value(), step.value, 1e-9);
            if (step.other >= 0)
            {
                EXPECT_NEAR(knob->otherValue, step.other, 1e-9);
            }
        }
    }
}

TEST(IKnobZoltControlText, MenuActionsPostTheirTexts)
{
    struct Case
    {
        const char* choice;
        std::vector<std::string> texts;
    };
    const Case kCases[] = {
        {"Switch A/B Point", {""}},
        {"Set New A/B Point", {"", "Set New A/B Point"}},
        {"Reset All to Default", {"", "Reset to Default A/B Point"}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.choice);
        EditorInstance instance;
        MouseModifiers wheel = EditorView::ModifiersForWheel(0);
        // Moves the knob to 0.6 before the menu opens. The whole list of texts is compared below,
        // so this also requires that the wheel posts none.
        instance.Editor()->HandleMouseWheel(kKnobX, kKnobY, &wheel, 5);
        instance.Services()->QueueMenuChoice(c.choice);
        MouseModifiers right = EditorView::ModifiersForPress(kHostButtonRight, 0);
        instance.Editor()->HandleMousePress(kKnobX, kKnobY, &right);
        EXPECT_EQ(instance.Editor()->TakeStatusTexts(), c.texts);
    }
    // Reset All to Default puts all four values at the range default.
    EditorInstance instance;
    auto* knob = instance.Control<IKnobZoltControlText>(kInGainKnob);
    MouseModifiers wheel = EditorView::ModifiersForWheel(0);
    instance.Editor()->HandleMouseWheel(kKnobX, kKnobY, &wheel, 5);
    instance.Services()->QueueMenuChoice("Reset All to Default");
    MouseModifiers right = EditorView::ModifiersForPress(kHostButtonRight, 0);
    instance.Editor()->HandleMousePress(kKnobX, kKnobY, &right);
    // The wheel had moved value and lastSetValue to 0.6. Both must return along with the A/B pair,
    // or a later switch would bring back a position from before the reset.
    for (double v : {knob->Value(), knob->lastSetValue, knob->otherValue, knob->abPoint})
        EXPECT_EQ(v, 0.5);
    EXPECT_EQ(instance.plugin->GetParam(kInGain)->value, 0.0);
}

TEST(IKnobZoltControlText, FineControlRangeFromTheMenu)
{
    EditorInstance instance;
    auto* knob = instance.Control<IKnobZoltControlText>(kSaturationKnob);
    IParam* saturation = instance.plugin->GetParam(kSaturation);
    // The parameter and the knob are set separately: SetClamped changes the parameter, and the
    // push tells the knob. The last argument false marks 50.0 as a plain value.
    saturation->SetClamped(50.0);
    instance.Editor()->PushParamToControls(kSaturation, 50.0, false);

    instance.Services()->QueueMenuChoice("Fine Control");
    MouseModifiers right = EditorView::ModifiersForPress(kHostButtonRight, 0);
    instance.Editor()->HandleMousePress(184, kKnobY, &right);
    EXPECT_EQ(knob->currentRange, 1);
    EXPECT_EQ(saturation->minimum, 0.0);
    EXPECT_EQ(saturation->maximum, 10.0);
    EXPECT_EQ(saturation->shape, 1.5);
    // The plain value is kept across the change of range as far as the new range allows. 50 does
    // not fit into 0 to 10 and is clamped to 10, the top of the range, so the knob stands at 1.0.
    EXPECT_EQ(saturation->value, 10.0);
    EXPECT_EQ(knob->Value(), 1.0);
    EXPECT_EQ(KnobFrameForValue(knob->Value(), knob->knobBitmap.N), 101);
    EXPECT_EQ(saturation->FormatDisplay(saturation->value, false) + knob->labelSuffix, "10.00 %");
    EXPECT_EQ(instance.Editor()->TakeStatusTexts(),
              (std::vector<std::string>{"", "Fine Control Loaded"}));
    EXPECT_STREQ(instance.plugin->messageLine->TextPointer(), "Fine Control Loaded");

    instance.Services()->QueueMenuChoice("Default Values");
    instance.Editor()->HandleMousePress(184, kKnobY, &right);
    EXPECT_EQ(knob->currentRange, 0);
    EXPECT_EQ(saturation->maximum, 100.0);
    EXPECT_EQ(saturation->shape, 3.0);
    EXPECT_NEAR(saturation->value, 10.0, 1e-9); // sent back through the normalised round trip
    // Going back, 10 is kept and only its position changes: with shape 3 it is the cube root of 10
    // / 100, about 0.464. The 50 from before the first change is not restored.
    EXPECT_NEAR(knob->Value(), std::cbrt(0.1), 1e-12);
    EXPECT_EQ(instance.Editor()->TakeStatusTexts(),
              (std::vector<std::string>{"", "Default Values Loaded"}));
}

// Ranges are tried in order from the first, not from the current one. When none holds the value,
// the result is false and both the knob's range and the parameter's limits stay as they were.
TEST(IKnobZoltControlText, SelectRangeForValueTakesTheFirstRangeHoldingIt)
{
    EditorInstance instance;
    auto* knob = instance.Control<IKnobZoltControlText>(kSaturationKnob);
    knob->SelectValueRange(1, 0.0, false);
    EXPECT_TRUE(knob->SelectRangeForValue(5.0)); // both hold 5; the first wins
    EXPECT_EQ(knob->currentRange, 0);
    knob->SelectValueRange(1, 0.0, false);
    EXPECT_FALSE(knob->SelectRangeForValue(150.0));
    EXPECT_EQ(knob->currentRange, 1);
    EXPECT_EQ(instance.plugin->GetParam(kSaturation)->maximum, 10.0);

    // A knob with its own range only never selects.
    auto* inGain = instance.Control<IKnobZoltControlText>(kInGainKnob);
    // False even though 0 dB lies inside the knob's range, so callers cannot read false as "out of
    // range" for such a knob.
    EXPECT_FALSE(inGain->SelectRangeForValue(0.0));
}

TEST(IKnobZoltControlText, SelectValueRangeWithAValueSetsTheParameter)
{
    EditorInstance instance;
    auto* knob = instance.Control<IKnobZoltControlText>(kSaturationKnob);
    knob->SelectValueRange(1, 2.5, true);
    EXPECT_EQ(instance.plugin->GetParam(kSaturation)->value, 2.5);
    // The position is the fraction of the range raised to 1 / shape: 2.5 / 10 = 0.25, and 0.25 to
    // the power 1 / 1.5 is about 0.397.
    EXPECT_NEAR(knob->Value(), std::pow(0.25, 1.0 / 1.5), 1e-12);
    EXPECT_EQ(knob->lastSetValue, knob->Value());
    // The A/B pair does not take the given value; only the knob's value and lastSetValue do.
    EXPECT_EQ(knob->abPoint, 0.0);
    EXPECT_EQ(knob->otherValue, 0.0);
    // The overall limits span both ranges, so they stay 0 to 100 while the selected range ends at
    // 10.
    EXPECT_EQ(knob->overallMin, 0.0);
    EXPECT_EQ(knob->overallMax, 100.0);
}

TEST(IKnobZoltControlText, PaintSendsAValueTheParameterHasNotHeard)
{
    EditorInstance instance;
    auto* knob = instance.Control<IKnobZoltControlText>(kSaturationKnob);
    knob->SelectValueRange(1, 0.0, false);
    knob->SelectValueRange(0, 4.0, true);
    const double normalised = knob->Value();
    // Changes the parameter without telling the knob, which still stands at the position for 4.
    // The next paint has to notice the disagreement.
    instance.plugin->GetParam(kSaturation)->SetClamped(0.0);
    // The repaint is asked for here, so the test does not depend on whether selecting a range had
    // already marked the knob.
    knob->MarkDirty(false);
    instance.Tick();
    EXPECT_NEAR(instance.plugin->GetParam(kSaturation)->value, 4.0, 1e-9);
    // The position is recorded once painted. The knob's own value wins over the parameter's 0 and
    // is sent out, arriving as 4 again after the normalised round trip.
    EXPECT_EQ(knob->lastPaintedValue, normalised);
}

// The texts at the ends of every range are drawn whole, even where they are wider than the narrow
// value-text rectangle, and stay inside the knob; the next text leaves nothing of the last behind.
TEST(IKnobZoltControlText, RangeEndTextsShowWholeInsideTheKnob)
{
    struct Shown
    {
        int range;
        double plain;
        const char* text;
        bool beyondTextRect; // wider than the value-text rectangle, on both sides
    };
    struct Case
    {
        int index;
        Shown first, next;
    };
    const Case kCases[] = {
        {kInGainKnob, {0, -24.0, "-24.00 dB", true}, {0, -5.0, "-5.00 dB", false}},
        {kInGainKnob, {0, 24.0, "24.00 dB", false}, {0, 0.0, "0.00 dB", false}},
        {kOutGainKnob, {0, -24.0, "-24.00 dB", true}, {0, 5.0, "5.00 dB", false}},
        {kOutGainKnob, {0, 24.0, "24.00 dB", false}, {0, -1.0, "-1.00 dB", false}},
        {kSaturationKnob, {0, 100.0, "100.00 %", true}, {0, 5.0, "5.00 %", false}},
        {kSaturationKnob, {0, 0.0, "0.00 %", false}, {0, 100.0, "100.00 %", true}},
        // Switching to "Fine Control" clamps 100 % to 10 %.
        {kSaturationKnob, {0, 100.0, "100.00 %", true}, {1, 100.0, "10.00 %", true}},
        {kSaturationKnob, {1, 10.0, "10.00 %", true}, {1, 5.0, "5.00 %", false}},
        {kSaturationKnob, {1, 0.0, "0.00 %", false}, {0, 0.0, "0.00 %", false}},
    };
    // Both texts are shown on the same instance, one after the other, so pixels left from the
    // first would appear as differences when the second is checked.
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.first.text + std::string(" then ") + c.next.text);
        EditorInstance instance;
        auto* knob = instance.Control<IKnobZoltControlText>(c.index);
        ASSERT_NE(knob, nullptr);
        for (const Shown& s : {c.first, c.next})
        {
            SCOPED_TRACE(s.text);
            knob->SelectValueRange(s.range, s.plain, true);
            knob->MarkDirty(false);
            instance.Tick();
            const IParam* p = instance.plugin->GetParam(knob->ParamIdx());
            ASSERT_EQ(p->FormatDisplay(p->value, false) + knob->labelSuffix, s.text);

            // The text drawn alone, with nothing but the bitmap to stop it.
            LICE_Bitmap alone(460, 204, IColor(0, 0, 0, 0));
            ASSERT_TRUE(LICE_DrawText(alone, knob->Style(), s.text, knob->valueTextRect));
            // Grows to the smallest rectangle that holds every inked pixel. The bitmap starts
            // fully transparent, so a pixel that is not zero was drawn by the text.
            IRECT ink;
            for (int y = 0; y < alone.Height(); ++y)
                for (int x = 0; x < alone.Width(); ++x)
                    if (alone.Pixel(x, y) != 0)
                        ink = ink.Union(IRECT(x, y, x + 1, y + 1));
            // A union that leaves the knob's rectangle unchanged means the ink lies wholly inside
            // it. Ink outside would not be repainted with the knob.
            EXPECT_EQ(knob->Rect().Union(ink), knob->Rect());
            // True only when the ink passes both sides, as a centred text that is too wide does. A
            // text that passes just one side counts as false.
            EXPECT_EQ(ink.L < knob->valueTextRect.L && ink.R > knob->valueTextRect.R,
                      s.beyondTextRect);

            // The knob shows its frame and exactly that text over the background.
            auto expected = BackgroundCanvas();
            // The expected image starts from the bare background each time, and the whole knob is
            // compared, not just the text rectangle, because wide texts ink pixels beside that
            // rectangle.
            LICE_BlitFrame(*expected, knob->knobBitmap, knob->knobImageRect,
                           KnobFrameForValue(knob->Value(), knob->knobBitmap.N), nullptr);
            ASSERT_TRUE(LICE_DrawText(*expected, knob->Style(), s.text, knob->valueTextRect));
            EXPECT_EQ(DifferingPixels(*instance.Editor()->Canvas(), *expected, knob->Rect()), 0);
        }
    }
}

// The knob's repaint area holds every text its ranges can show, not only the range ends'.
TEST(IKnobZoltControlText, RepaintAreaHoldsEveryValueText)
{
    EditorInstance instance;
    for (int index : {kInGainKnob, kSaturationKnob, kOutGainKnob})
    {
        SCOPED_TRACE(index);
        auto* knob = instance.Control<IKnobZoltControlText>(index);
        ASSERT_NE(knob, nullptr);
        // Read once, before any range is selected, so this one area must hold the texts of all the
        // knob's ranges.
        const IRECT area = knob->RepaintArea();
        const IParam* p = instance.plugin->GetParam(knob->ParamIdx());
        int outside = 0;
        for (int r = 0; r < static_cast<int>(knob->ranges.size()); ++r)
        {
            knob->SelectValueRange(r, 0.0, false);
            const KnobRange& range = knob->ranges[static_cast<size_t>(r)];
            // Rounded because the division can come out just under a whole number, which would
            // drop the maximum from the loop. Each value is then computed from the minimum, so
            // rounding errors do not add up over many steps.
            const long steps = std::lround((range.maximum - range.minimum) / range.step);
            for (long i = 0; i <= steps; ++i)
            {
                char number[32];
                // Selecting the range has already changed the parameter's limits, and the text is
                // formatted for the given value without setting it.
                p->FormatDisplay(range.minimum + static_cast<double>(i) * range.step, number,
                                 sizeof(number));
                char shown[64];
                KnobValueText(number, knob->labelSuffix.c_str(), shown, sizeof(shown));
                IRECT reach;
                ASSERT_TRUE(instance.Editor()->MeasureText(&knob->Style(), shown,
                                                           &knob->valueTextRect, &reach));
                // The union equals the area only if the text's reach adds nothing to it. Misses
                // are counted and checked once per knob, so a failure gives one number instead of
                // a message for every step.
                outside += !(area.Union(reach) == area);
            }
        }
        EXPECT_EQ(outside, 0);
        // Vertically the font's box may pass the knob by its descender; nothing is inked there.
        EXPECT_EQ(IRECT(area.L, area.T, area.R, knob->Rect().B), knob->Rect());
    }
}
