// Painting the whole editor after its first frame, and the status texts kept for the host.
#include "EditorTestSupport.h"

#include "editor/StatusLine.h"
#include "validation/AllocationCounter.h"

#include <string>
#include <vector>

namespace
{
constexpr int kLeftReadout = 7;
constexpr int kRightReadout = 8;
constexpr int kInGainKnob = 16;
constexpr int kAboutBox = 21;
} // namespace

// The editor paints 30 times a second: once its first frame is drawn, a frame allocates nothing,
// whatever the meters, readouts, knobs and message line show, and the about box's first opening.
TEST(IGraphics, PaintsAfterTheFirstFrameAllocateNothing)
{
    EditorInstance instance;
    IGraphics* editor = instance.Editor();
    Kestrovane& plugin = *instance.plugin;
    plugin.HandleReset(); // places the scale's marks, so its labels are drawn
    editor->PaintAll();
    LICE_Bitmap first(460, 204);
    first.Pixels() = editor->Canvas()->Pixels();

    for (int i = 1; i <= 6; ++i)
        editor->PushValueToControl(i, 0.25 + 0.1 * i);
    plugin.slowPeak[0].store(0.8);
    plugin.rmsLevel[0].store(0.3);
    editor->PushValueToControl(kLeftReadout, 0.9);
    editor->PushValueToControl(kRightReadout, 2.0);
    plugin.GetParam(kInGain)->SetClamped(-12.34);
    editor->PushParamToControls(kInGain, -12.34, false);
    PostStatusText(&plugin, "Preset Loaded-> Warm Tape");

    validation::AllocationTally tally;
    {
        validation::ScopedAllocationCount count;
        editor->PaintAll();
        for (int tick = 0; tick < 3; ++tick)
            editor->OnTimerTick();
        tally = count.Tally();
    }
    EXPECT_EQ(tally.allocations, 0);
    EXPECT_EQ(tally.frees, 0);

    // The frame did show the new values.
    const LICE_Bitmap& canvas = *editor->Canvas();
    const IControl* knob = editor->GetControl(kInGainKnob);
    for (const IRECT& r :
         {knob->Rect(), plugin.messageLine->Rect(), editor->GetControl(kLeftReadout)->Rect(),
          editor->GetControl(kRightReadout)->Rect(), IRECT(398, 42, 450, 180)})
        EXPECT_GT(DifferingPixels(canvas, first, r), 0);

    // The about box's image was decoded with the others when the window opened: its first
    // opening paints without allocating either.
    LICE_Bitmap closed(460, 204);
    closed.Pixels() = canvas.Pixels();
    instance.Click(10, 10);
    {
        validation::ScopedAllocationCount count;
        editor->OnTimerTick();
        tally = count.Tally();
    }
    EXPECT_EQ(tally.allocations, 0);
    EXPECT_EQ(tally.frees, 0);
    const IControl* aboutBox = editor->GetControl(kAboutBox);
    EXPECT_EQ(aboutBox->Value(), 1.0);
    EXPECT_GT(DifferingPixels(canvas, closed, aboutBox->Rect()), aboutBox->Rect().W());
}

// Nobody need read the record: it keeps the newest texts only, and posting into a full record
// keeps no memory.
TEST(IGraphics, StatusTextRecordKeepsOnlyTheNewest)
{
    EditorInstance instance;
    const std::string name(1000, 'n');
    auto text = [&name](int i) { return "Preset Loaded-> " + name + " " + std::to_string(i); };
    constexpr int kPosts = 20000;
    for (int i = 0; i < IGraphics::kMaxStatusTexts; ++i)
        PostStatusText(instance.plugin.get(), text(i));

    validation::AllocationTally tally;
    {
        validation::ScopedAllocationCount count;
        for (int i = IGraphics::kMaxStatusTexts; i < kPosts; ++i)
            PostStatusText(instance.plugin.get(), text(i));
        tally = count.Tally();
    }
    EXPECT_EQ(tally.allocations - tally.frees, 0); // every block taken was given back

    const std::vector<std::string> kept = instance.Editor()->TakeStatusTexts();
    ASSERT_EQ(kept.size(), static_cast<size_t>(IGraphics::kMaxStatusTexts));
    for (int k = 0; k < IGraphics::kMaxStatusTexts; ++k)
        ASSERT_EQ(kept[static_cast<size_t>(k)], text(kPosts - IGraphics::kMaxStatusTexts + k)) << k;
    EXPECT_STREQ(instance.plugin->messageLine->TextPointer(), text(kPosts - 1).c_str());

    // Taken, the record starts again from empty.
    EXPECT_TRUE(instance.Editor()->TakeStatusTexts().empty());
    PostStatusText(instance.plugin.get(), "Error Saving");
    EXPECT_EQ(instance.Editor()->TakeStatusTexts(), std::vector<std::string>{"Error Saving"});
}
