// Undo and redo driven through the editor: gestures recorded on release, the buttons stepping
// and greying, and the old value every record starts from.
#include "HistoryTestSupport.h"

#include "presets/PresetSaveButton.h"
#include "presets/PresetText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace historytest;

namespace
{
const double kSaturationAt40 = std::cbrt(0.4); // shape 3: 100 * n^3 = 40

// Drags the Saturation knob from 0 as close to 40 % as whole pixels allow.
void DragSaturationTo40(Kestrovane& plugin)
{
    // cbrt(0.4) is about 0.7368, or 229.88 of the 312 coarse pixels: the drag takes 229 of them,
    // then 88 fine ones for the remainder. At most half a fine pixel is left over, here about
    // 0.002 %, well inside the 0.01 tolerance used for the dragged value.
    const DragPixels px = PixelsToReach(kSaturationAt40);
    DragKnob(plugin.attachedEditor, kSaturationKnob, px.coarse, px.fine);
}

// Expected greying, Undo first: {false, true} means that a step back is possible and a step
// forward is not.
struct ButtonStates
{
    bool undoGreyed, redoGreyed;
};
// Both expectations are non-fatal, so a wrong Undo state does not hide a wrong Redo state.
void ExpectButtons(const Kestrovane& plugin, ButtonStates expected)
{
    EXPECT_EQ(Greyed(plugin, kUndoButtonIdx), expected.undoGreyed);
    EXPECT_EQ(Greyed(plugin, kRedoButtonIdx), expected.redoGreyed);
}
} // namespace

// The gesture tests click at fixed coordinates, so a control moved in the layout would make them
// press something else. Checking the parameter found at each point reports such a shift here, by
// parameter number.
TEST(HistoryGestures, LayoutBindsTheButtonsAndKnobs)
{
    auto plugin = MakePlugin();
    IGraphics* editor = plugin->attachedEditor;
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->undoEnabled);
    EXPECT_EQ(editor->undoHistory, &plugin->history);
    const std::pair<Point, int> kTargets[] = {
        {kBypassButton, kBypass}, {kModeButton, kPresetSat},      {kUndoButton, kUndo},
        {kRedoButton, kRedo},     {kABCompareButton, kABCompare}, {kABCopyButton, kABCopy},
        {kInGainKnob, kInGain},   {kSaturationKnob, kSaturation}, {kOutGainKnob, kOutGain}};
    for (const auto& [at, param] : kTargets)
    {
        SCOPED_TRACE(param);
        const IControl* c = editor->GetControl(editor->ControlIndexAt(at.x, at.y));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->ParamIdx(), param);
    }
}

TEST(HistoryGestures, SaturationDragUndoneAndRedoneWithTheButtons)
{
    auto plugin = MakePlugin();
    const Undo& h = plugin->history;
    // Neither button is greyed before the first recording or step.
    ExpectButtons(*plugin, {false, false});

    DragSaturationTo40(*plugin);
    const double dragged = Value(*plugin, kSaturation);
    EXPECT_NEAR(dragged, 40.0, 0.01);
    // One record besides the initial placeholder. New records go in at the front, so front() is
    // the drag just made.
    ASSERT_EQ(h.undoHistory.size(), 2u);
    EXPECT_EQ(h.undoHistory.front().param, kSaturation);
    EXPECT_EQ(h.undoHistory.front().oldValue, 0.0);
    EXPECT_EQ(h.undoHistory.front().newValue, dragged);
    ExpectButtons(*plugin, {false, true});

    ClickUndo(*plugin);
    EXPECT_NEAR(Value(*plugin, kSaturation), 0.0, 1e-12);
    // The knob's own value is read as well as the parameter's, because undo has to bring both
    // back.
    EXPECT_NEAR(plugin->attachedEditor->GetControl(kSaturationKnobIdx)->Value(), 0.0, 1e-12);
    // The undone record now leads the redo history, and the placeholder, marked by param -1, stays
    // behind it.
    ASSERT_EQ(h.redoHistory.size(), 2u);
    EXPECT_EQ(h.redoHistory.front().param, kSaturation);
    EXPECT_EQ(h.redoHistory.back().param, -1);
    ExpectButtons(*plugin, {true, false});

    ClickRedo(*plugin);
    EXPECT_NEAR(Value(*plugin, kSaturation), dragged, 1e-9);
    ExpectButtons(*plugin, {false, true});
}

// Each history begins with one placeholder. Undo leaves the sizes at 1 and 2, redo turns them into
// 2 and 1, and the greying follows these steps although no parameter moves.
TEST(HistoryGestures, UndoOnAFreshInstanceMovesOnlyPlaceholders)
{
    auto plugin = MakePlugin();
    const Undo& h = plugin->history;
    ClickUndo(*plugin);
    EXPECT_EQ(h.undoHistory.size(), 1u);
    ASSERT_EQ(h.redoHistory.size(), 2u);
    EXPECT_EQ(h.redoHistory[0].param, -1);
    EXPECT_EQ(h.redoHistory[1].param, -1);
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(Value(*plugin, p), 0.0);
    ExpectButtons(*plugin, {true, false});

    // A greyed button takes no click: the press falls through to the background.
    ClickUndo(*plugin);
    EXPECT_EQ(h.redoHistory.size(), 2u);

    ClickRedo(*plugin);
    EXPECT_EQ(h.undoHistory.size(), 2u);
    EXPECT_EQ(h.redoHistory.size(), 1u);
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(Value(*plugin, p), 0.0);
    ExpectButtons(*plugin, {false, true});
}

TEST(HistoryGestures, EveryButtonRunIsOneRequest)
{
    // The one-frame Undo button toggles 0 -> 1 -> 0; each press is a request whatever the value.
    auto plugin = MakePlugin();
    const Undo& h = plugin->history;
    for (int i = 0; i < 3; ++i)
        DragKnob(plugin->attachedEditor, kInGainKnob, 10 * (i + 1));
    // Three drags and the placeholder.
    ASSERT_EQ(h.undoHistory.size(), 4u);
    // ClickUndo first sets the time of the last request 10 seconds back, so two clicks in a row
    // both count despite the 251 ms interval.
    ClickUndo(*plugin);
    ClickUndo(*plugin);
    // Two requests take the undo history from 4 to 2 and the redo history from 1 to 3. A press
    // counted twice, or one ignored because the button's value had returned to 0, would give other
    // sizes.
    EXPECT_EQ(h.undoHistory.size(), 2u);
    EXPECT_EQ(h.redoHistory.size(), 3u);
}

TEST(HistoryGestures, HundredFiftyGesturesThenOneUndo)
{
    auto plugin = MakePlugin();
    for (int i = 0; i < 150; ++i)
        Click(plugin->attachedEditor, kSaturationKnob); // a click without movement records too
    // 150 records and the placeholder: recording drops nothing at this length.
    ASSERT_EQ(plugin->history.undoHistory.size(), 151u);
    ClickUndo(*plugin);
    // One undo shortens this history by two entries, so its size does not tell how many steps were
    // taken.
    EXPECT_EQ(plugin->history.undoHistory.size(), 149u); // the newest and the placeholder
    EXPECT_NE(plugin->history.undoHistory.back().param, -1);
}

// The two A/B buttons must leave the history alone, while a click on Bypass or Saturation Mode is
// recorded like a knob gesture. For the unrecorded rows newValue is not used.
TEST(HistoryGestures, ClicksRecordedByTheirParameter)
{
    struct Case
    {
        const char* name;
        Point at;
        bool recorded;
        int param;
        double newValue;
    };
    const Case kCases[] = {
        {"Bypass", kBypassButton, true, kBypass, 1.0},
        {"Saturation Mode", kModeButton, true, kPresetSat, 1.0},
        {"AB Compare", kABCompareButton, false, kABCompare, 0.0},
        {"AB Copy", kABCopyButton, false, kABCopy, 0.0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // A new instance for each case, so the count starts from the placeholder alone.
        auto plugin = MakePlugin();
        const Undo& h = plugin->history;
        Click(plugin->attachedEditor, c.at);
        ASSERT_EQ(h.undoHistory.size(), c.recorded ? 2u : 1u);
        if (!c.recorded)
            continue;
        EXPECT_EQ(h.undoHistory.front().param, c.param);
        EXPECT_EQ(h.undoHistory.front().oldValue, 0.0);
        EXPECT_EQ(h.undoHistory.front().newValue, c.newValue);
        ClickUndo(*plugin);
        EXPECT_EQ(Value(*plugin, c.param), 0.0);
    }
}

TEST(HistoryGestures, NoRecordWhileRecordingIsDisabled)
{
    auto plugin = MakePlugin();
    // The switch belongs to the editor, not to the history. With it off the drag adds nothing and
    // only the placeholder is left.
    plugin->attachedEditor->undoEnabled = false;
    DragKnob(plugin->attachedEditor, kSaturationKnob, 40);
    EXPECT_EQ(plugin->history.undoHistory.size(), 1u);
}

TEST(HistoryGestures, RecordStartsFromTheValueTheGestureFound)
{
    // Whatever set the parameter last, undoing the next gesture returns to the value the gesture
    // started from, not to the value of the last recording.
    struct Case
    {
        const char* name;
        // Brings Saturation to its starting value by one particular route, before the gesture
        // under test.
        std::function<void(Kestrovane&)> change;
    };
    const Case kCases[] = {
        {"host automation", [](Kestrovane& p) { HostSets(p, kSaturation, 30.0); }},
        {"state read",
         [](Kestrovane& p)
         {
             auto source = MakePlugin();
             HostSets(*source, kSaturation, 30.0);
             WDL_HeapBuf chunk;
             // A failing ASSERT inside a lambda returns from that lambda only; the loop below
             // still carries on with the drag and its checks.
             ASSERT_TRUE(source->WriteState(chunk));
             ASSERT_GT(p.ReadState(chunk, 0), 0);
         }},
        {"factory preset",
         [](Kestrovane& p)
         {
             // The drag leaves 40 as the last recorded value. A record that wrongly started there
             // would show 40 as its old value instead of the preset's 0.
             DragSaturationTo40(p);
             // The choice has to be queued before the click that opens the menu.
             p.attachedEditor->ScriptedServices()->QueueMenuChoice(
                 "Factory presets .../Kestrovane-C");
             Click(p.attachedEditor, kPresetButton); // Saturation 0, mode 2
             // The mode was 0 before, so 2 shows that the preset was really applied.
             ASSERT_EQ(Value(p, kPresetSat), 2.0);
         }},
        {"text preset",
         [](Kestrovane& p)
         {
             auto source = MakePlugin();
             HostSets(*source, kSaturation, 30.0);
             p.presetButton->ApplyPresetText(
                 WritePresetText(source.get(), p.presetButton->paramIdentifiers, "Mine"), "Mine");
         }},
        {"A/B recall",
         [](Kestrovane& p)
         {
             HostSets(p, kSaturation, 30.0);
             Click(p.attachedEditor, kABCompareButton); // to B: 0
             Click(p.attachedEditor, kABCompareButton); // back to A: 30
         }},
        {"undo step",
         [](Kestrovane& p)
         {
             DragSaturationTo40(p);
             ClickUndo(p); // back to 0 while the last recording saw 40
         }},
        {"redo step",
         [](Kestrovane& p)
         {
             DragSaturationTo40(p);
             ClickUndo(p);                                    // 0
             DragKnob(p.attachedEditor, kSaturationKnob, 10); // recorded, a few percent
             ClickRedo(p);                                    // 40 again
         }},
        {"mouse wheel",
         [](Kestrovane& p)
         {
             MouseModifiers wheel(true, false, false, false, false);
             p.attachedEditor->HandleMouseWheel(kSaturationKnob.x, kSaturationKnob.y, &wheel, 10);
         }},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        auto plugin = MakePlugin();
        c.change(*plugin);
        // Read after the change and before the press: this is the value that the next record must
        // hold as its old one.
        const double before = Value(*plugin, kSaturation);

        DragKnob(plugin->attachedEditor, kSaturationKnob, 20);
        // Without movement the undo check would pass trivially. Twenty pixels add 20/312 to the
        // normalised value: from 30 % the knob reaches about 39.5 %, from 0 only about 0.026 %,
        // still far above the 1e-9 tolerance.
        ASSERT_NE(Value(*plugin, kSaturation), before);
        // The old value must match exactly; a tolerance is allowed only for the parameter after
        // the undo.
        EXPECT_EQ(plugin->history.undoHistory.front().oldValue, before);
        ClickUndo(*plugin);
        EXPECT_NEAR(Value(*plugin, kSaturation), before, 1e-9);
    }
}

// The start value is taken at the press. The host's 20 arrives while the button is held, so it
// must neither replace the recorded 0 nor become the target of the undo.
TEST(HistoryGestures, ChangeDuringTheGestureLeavesItsStartValue)
{
    auto plugin = MakePlugin();
    MouseModifiers left(true, false, false, false, false);
    IGraphics* editor = plugin->attachedEditor;
    editor->HandleMousePress(kSaturationKnob.x, kSaturationKnob.y, &left);
    HostSets(*plugin, kSaturation, 20.0);
    editor->HandleMouseDrag(kSaturationKnob.x, kSaturationKnob.y - 30, &left);
    editor->HandleMouseRelease(kSaturationKnob.x, kSaturationKnob.y - 30, &left);
    EXPECT_EQ(plugin->history.undoHistory.front().oldValue, 0.0);
    ClickUndo(*plugin);
    EXPECT_NEAR(Value(*plugin, kSaturation), 0.0, 1e-12);
}

TEST(HistoryGestures, ValueEntryByDoubleClickIsUndoneToTheValueBefore)
{
    auto plugin = MakePlugin();
    IGraphics* editor = plugin->attachedEditor;
    HostSets(*plugin, kSaturation, 12.0);
    MouseModifiers left(true, false, false, false, false);
    // Queued ahead of the double click, which asks for the text.
    editor->ScriptedServices()->QueueValueEntry("30");
    // A double click arrives as press, release, double click, release. The first pair is a click
    // without movement, which records as well, from 12 to 12, so the single undo has to take back
    // the typed 30.
    editor->HandleMousePress(kSaturationKnob.x, kSaturationKnob.y, &left);
    editor->HandleMouseRelease(kSaturationKnob.x, kSaturationKnob.y, &left);
    editor->HandleMouseDoubleClick(kSaturationKnob.x, kSaturationKnob.y, &left);
    editor->HandleMouseRelease(kSaturationKnob.x, kSaturationKnob.y, &left);
    ASSERT_NEAR(Value(*plugin, kSaturation), 30.0, 1e-9);
    ClickUndo(*plugin);
    EXPECT_NEAR(Value(*plugin, kSaturation), 12.0, 1e-9);
}
