// The A/B store, on its own and through the "AB Compare" and "AB Copy" buttons.
#include "HistoryTestSupport.h"

#include "editor/KnobZoltControlText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace historytest;

namespace
{
// The five saved parameters of a slot.
std::vector<double> Saved(const std::vector<double>& slot)
{
    // Needs a slot of at least five entries. The iterators do not convert to double, so the braces
    // select the range constructor and copy entries 0 to 4.
    return {slot.begin(), slot.begin() + 5};
}

// Reads the parameters themselves, not a slot, in the same index order, so the result compares
// directly with Saved.
std::vector<double> LiveValues(const Kestrovane& plugin)
{
    std::vector<double> v;
    for (int p = 0; p < 5; ++p)
        v.push_back(Value(plugin, p));
    return v;
}

// Goes through the host's path for each parameter and does not write the slots itself; values
// needs at least five entries.
void SetLive(Kestrovane& plugin, const std::vector<double>& values)
{
    for (int p = 0; p < 5; ++p)
        HostSets(plugin, p, values[static_cast<size_t>(p)]);
}

// Gives the control's own position, which can differ from the parameter's value: a knob at the end
// of its travel reads 1 whatever its range.
double ControlValue(const Kestrovane& plugin, int controlIdx)
{
    return plugin.attachedEditor->GetControl(controlIdx)->Value();
}

// A change of 20 dB is a factor of 10, so -6 dB gives about 0.501 and 0 dB gives exactly 1.
double Amplitude(double db)
{
    return std::pow(10.0, db / 20.0);
}
} // namespace

TEST(ABCompare, ConstructionFillsBothSlotsWithTheDefaults)
{
    auto plugin = MakePlugin();
    const ABCompare& ab = plugin->abStore;
    EXPECT_EQ(ab.plugin, plugin.get());
    // 8 doubles per entry of the 13-entry parameter list, plus 16.
    ASSERT_EQ(ab.slotA.size(), 120u);
    ASSERT_EQ(ab.slotB.size(), 120u);
    EXPECT_EQ(ab.slotA, std::vector<double>(120, 0.0));
    EXPECT_EQ(ab.slotB, std::vector<double>(120, 0.0));
    EXPECT_EQ(ab.currentSlot, 0);
}

TEST(ABCompare, SlotNumbersSelectAOnlyForZero)
{
    struct Case
    {
        int slot;
        int current;
        bool intoA;
    };
    // Zero selects A and other non-negative numbers select B, whichever slot is current; -1
    // follows the current slot. The explicit 0 and 1 are tested with the opposite slot current, so
    // a store that ignored the number would fail.
    const Case kCases[] = {
        {0, 1, true}, {1, 0, false}, {7, 0, false}, {-1, 0, true}, {-1, 1, false}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.slot);
        // A new plugin for each case keeps the 5.5 stored by one case out of the next one's slots.
        auto plugin = MakePlugin();
        ABCompare& ab = plugin->abStore;
        // Set directly, not through the button, so nothing is stored or recalled before StoreSlot
        // runs.
        ab.currentSlot = c.current;
        HostSets(*plugin, kOutGain, 5.5);
        ab.StoreSlot(c.slot);
        EXPECT_EQ((c.intoA ? ab.slotA : ab.slotB)[kOutGain], 5.5);
        EXPECT_EQ((c.intoA ? ab.slotB : ab.slotA)[kOutGain], 0.0);
        // Only the five saved parameters are ever written.
        EXPECT_EQ((c.intoA ? ab.slotA : ab.slotB)[5], 0.0);
    }
}

TEST(ABCompare, CopyDirectionFollowsTheSelection)
{
    struct Case
    {
        int direction;
        bool aOntoB;
    };
    // Zero and below copy A onto B, and positive numbers copy B onto A, so both 0 and -1 keep A's
    // values.
    const Case kCases[] = {{-1, true}, {0, true}, {1, false}, {2, false}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.direction);
        // The copy works without a plugin being set, and on slots of three entries instead of the
        // usual 120.
        ABCompare ab;
        ab.slotA = {1.0, 2.0, 3.0};
        ab.slotB = {4.0, 5.0, 6.0};
        ab.CopySlot(c.direction);
        const std::vector<double> expected =
            c.aOntoB ? std::vector<double>{1.0, 2.0, 3.0} : std::vector<double>{4.0, 5.0, 6.0};
        EXPECT_EQ(ab.slotA, expected);
        EXPECT_EQ(ab.slotB, expected);
    }
}

TEST(ABCompare, SwitchStoresTheLeftSlotAndRecallsTheOther)
{
    auto plugin = MakePlugin();
    const ABCompare& ab = plugin->abStore;
    IGraphics* editor = plugin->attachedEditor;

    HostSets(*plugin, kSaturation, 40.0);
    // Leaving A first stores the live 40 in it; B still holds its default, so recalling it sets
    // Saturation to 0.
    Click(editor, kABCompareButton); // to B
    EXPECT_EQ(ab.currentSlot, 1);
    EXPECT_EQ(ab.slotA[kSaturation], 40.0);
    EXPECT_EQ(Value(*plugin, kSaturation), 0.0);
    EXPECT_EQ(plugin->saturationAmount, 0.0);
    // After a switch the copy parameter and its button mirror the selected slot: 1 for B, 0 for A.
    EXPECT_EQ(Value(*plugin, kABCopy), 1.0);
    EXPECT_EQ(ControlValue(*plugin, kABCopyButtonIdx), 1.0);
    EXPECT_EQ(ControlValue(*plugin, kSaturationKnobIdx), 0.0);

    HostSets(*plugin, kSaturation, 10.0);
    Click(editor, kABCompareButton); // back to A
    EXPECT_EQ(ab.currentSlot, 0);
    EXPECT_EQ(ab.slotB[kSaturation], 10.0);
    EXPECT_EQ(Value(*plugin, kSaturation), 40.0);
    // The amount used for processing is the percentage divided by 100, so 40 becomes 0.4.
    EXPECT_DOUBLE_EQ(plugin->saturationAmount, 0.4);
    EXPECT_EQ(Value(*plugin, kABCopy), 0.0);
    EXPECT_EQ(ControlValue(*plugin, kABCopyButtonIdx), 0.0);
    // The knob's travel is the cube root of the fraction of its range: 40 of 100 puts it at about
    // 0.737.
    EXPECT_NEAR(ControlValue(*plugin, kSaturationKnobIdx), std::cbrt(0.4), 1e-12);
}

TEST(ABCompare, SwitchRederivesEveryParameterAndRestoresTheFormerSetting)
{
    auto plugin = MakePlugin();
    // In index order: input gain and output gain in dB, Saturation in percent, then bypass. All
    // five differ from the default 0, so a parameter left out of the recall would show.
    const std::vector<double> settingA = {-6.0, 3.0, 40.0, 1.0, 2.0};
    SetLive(*plugin, settingA);
    Click(plugin->attachedEditor, kABCompareButton); // to B: the defaults
    EXPECT_EQ(LiveValues(*plugin), std::vector<double>(5, 0.0));
    // The derived members are checked as well as the parameters, because a recall that set just
    // the values would leave these stale; 0 dB has to become a gain of 1.
    EXPECT_EQ(plugin->inputGain, 1.0);
    EXPECT_EQ(plugin->outputGain, 1.0);
    EXPECT_FALSE(plugin->bypassed);

    Click(plugin->attachedEditor, kABCompareButton); // back to A
    EXPECT_EQ(LiveValues(*plugin), settingA);
    EXPECT_NEAR(plugin->inputGain, Amplitude(-6.0), 1e-12);
    EXPECT_NEAR(plugin->outputGain, Amplitude(3.0), 1e-12);
    EXPECT_TRUE(plugin->bypassed);
    EXPECT_DOUBLE_EQ(plugin->saturationAmount, 0.4);
}

TEST(ABCompare, SwitchToTheLiveSlotChangesNothing)
{
    auto plugin = MakePlugin();
    const ABCompare& ab = plugin->abStore;
    HostSets(*plugin, kSaturation, 25.0);
    plugin->GetParam(kABCopy)->value = 1.0; // would be overwritten by a real switch
    // Slot A is already live, so a request for 0 must neither store nor recall: A keeps its old 0
    // while the live value stays at 25.
    plugin->SetParameterFromGUI(kABCompare, 0.0);
    EXPECT_EQ(ab.currentSlot, 0);
    EXPECT_EQ(ab.slotA[kSaturation], 0.0);
    EXPECT_EQ(ab.slotB[kSaturation], 0.0);
    EXPECT_EQ(Value(*plugin, kSaturation), 25.0);
    EXPECT_EQ(Value(*plugin, kABCopy), 1.0);
}

TEST(ABCompare, RecalledValuesAreNotSentToTheHost)
{
    IPlugProcessRTAS process(MakeCode('1', 'X', '3', 't'),
                             []() -> IPlugRTAS* { return CreateKestrovane(); });
    auto* plugin = static_cast<Kestrovane*>(process.Plug());
    const int control = IPlugRTAS::ControlForParam(kSaturation);
    const double sent = plugin->GetParam(kSaturation)->NormaliseValue(40.0);
    plugin->SetParameterFromGUI(kSaturation, sent);
    // Establishes that edits from the editor do reach the host; without it, the last check could
    // pass with nothing ever sent.
    ASSERT_EQ(process.LastValueSentToHost(control), sent);
    Click(plugin->attachedEditor, kABCompareButton); // recalls 0 into Saturation
    EXPECT_EQ(Value(*plugin, kSaturation), 0.0);
    // The host still holds the value for 40 although the parameter is now 0, so the recall changed
    // it without notifying the host.
    EXPECT_EQ(process.LastValueSentToHost(control), sent);
}

TEST(ABCompare, CopyMakesBothSlotsTheLiveSetting)
{
    struct Case
    {
        const char* name;
        bool bLive;
    };
    for (const Case& c : {Case{"A live", false}, Case{"B live", true}})
    {
        SCOPED_TRACE(c.name);
        auto plugin = MakePlugin();
        const ABCompare& ab = plugin->abStore;
        IGraphics* editor = plugin->attachedEditor;
        // The slot that is not live holds 77 % Saturation.
        if (c.bLive)
        {
            HostSets(*plugin, kSaturation, 77.0);
            Click(editor, kABCompareButton); // A keeps 77, B is live
        }
        else
        {
            Click(editor, kABCompareButton);
            HostSets(*plugin, kSaturation, 77.0);
            Click(editor, kABCompareButton); // B keeps 77, A is live
        }
        const std::vector<double> live = {2.0, -4.0, 33.0, 0.0, 3.0};
        // These values are in neither slot yet, so the copy has to store the live setting before
        // duplicating it.
        SetLive(*plugin, live);

        // Press sends 1 and release 0; both run the copy, and parameter 8 ends holding the
        // selection whichever value triggered it.
        Click(editor, kABCopyButton);
        EXPECT_EQ(Saved(ab.slotA), live);
        EXPECT_EQ(Saved(ab.slotB), live);
        EXPECT_EQ(ab.currentSlot, c.bLive ? 1 : 0);
        EXPECT_EQ(Value(*plugin, kABCopy), Value(*plugin, kABCompare));
        EXPECT_EQ(ControlValue(*plugin, kABCopyButtonIdx), c.bLive ? 1.0 : 0.0);
        // Copying must leave the live parameters as they were, whichever slot is selected.
        EXPECT_EQ(LiveValues(*plugin), live);
    }
}

TEST(ABCompare, RecallClampsToTheKnobsCurrentRange)
{
    auto plugin = MakePlugin();
    ASSERT_NE(plugin->saturationKnob, nullptr);
    HostSets(*plugin, kSaturation, 50.0);                    // under "Default Values", 0 to 100
    Click(plugin->attachedEditor, kABCompareButton);         // to B; A holds 50
    plugin->saturationKnob->SelectValueRange(1, 0.0, false); // "Fine Control", 0 to 10
    ASSERT_EQ(plugin->GetParam(kSaturation)->maximum, 10.0);
    Click(plugin->attachedEditor, kABCompareButton); // back to A
    // The stored 50 survives; the limit applies on recall. With a maximum of 10 the parameter
    // becomes 10 and the derived amount 0.1.
    EXPECT_EQ(plugin->abStore.slotA[kSaturation], 50.0);
    EXPECT_EQ(Value(*plugin, kSaturation), 10.0);
    EXPECT_DOUBLE_EQ(plugin->saturationAmount, 0.1);
    EXPECT_EQ(ControlValue(*plugin, kSaturationKnobIdx), 1.0); // the end of its travel
}

TEST(ABCompare, ResetAndRecallRefreshTheLiveSlotOnly)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*refresh)(Kestrovane&);
    };
    const Case kCases[] = {
        {"reset", [](Kestrovane& p) { p.HandleReset(); }},
        {"preset recall", [](Kestrovane& p) { p.HandlePresetRecalled(); }},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        auto plugin = MakePlugin();
        const ABCompare& ab = plugin->abStore;
        HostSets(*plugin, kSaturation, 40.0);
        Click(plugin->attachedEditor, kABCompareButton); // A holds 40, B live
        const std::vector<double> live = {1.5, -2.5, 60.0, 1.0, 4.0};
        // Changing parameters does not update a slot, so B still has its old contents until the
        // refresh stores these values.
        SetLive(*plugin, live);
        c.refresh(*plugin);
        EXPECT_EQ(Saved(ab.slotB), live);
        // A keeps what it stored when it was left: 40 for Saturation and the defaults elsewhere.
        // Writing the live setting into both slots would fail here.
        EXPECT_EQ(Saved(ab.slotA), (std::vector<double>{0.0, 0.0, 40.0, 0.0, 0.0}));
        EXPECT_EQ(ab.currentSlot, 1);
    }
}
