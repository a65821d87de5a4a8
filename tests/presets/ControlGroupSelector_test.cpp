// Showing and hiding groups of controls, and the history's use of it when tracking groups.
#include "HistoryTestSupport.h"

#include "presets/ControlGroupSelector.h"

#include <gtest/gtest.h>

#include <vector>

using namespace historytest;

namespace
{
bool Hidden(const Kestrovane& plugin, int controlIdx)
{
    return plugin.attachedEditor->GetControl(controlIdx)->IsHidden();
}

// The three knobs and the Bypass button, each governed by one record.
struct Governed
{
    int param;
    int controlIdx;
};
const Governed kGoverned[] = {{kInGain, kInGainKnobIdx},
                              {kSaturation, kSaturationKnobIdx},
                              {kOutGain, kOutGainKnobIdx},
                              {kBypass, kBypassButtonIdx}};

void SetAllHidden(Kestrovane& plugin, bool hide)
{
    for (const Governed& g : kGoverned)
        plugin.attachedEditor->HideParamControls(g.param, hide);
}
} // namespace

TEST(ControlGroupSelector, SelectionShowsAndHidesByGroup)
{
    // Records: In Gain in group 3; Saturation in 3 and 0; Out Gain in 4; Bypass in none.
    const std::vector<int32_t> kGroups[] = {{3}, {3, 0}, {4}, {}};
    struct Case
    {
        const char* name;
        bool hide, force;
        bool startHidden;
        bool hidden[4]; // In Gain, Saturation, Out Gain, Bypass afterwards
        int selected;
    };
    const Case kCases[] = {
        // The history's call: group 3 and group 0 shown, every other record hidden.
        {"show group, forced", false, true, false, {false, false, true, true}, 3},
        {"show group, forced, from hidden", false, true, true, {false, false, true, true}, 3},
        // Group 3 hidden, the others shown, group 0 shown after all.
        {"hide group, forced", true, true, false, {true, false, false, false}, -1},
        {"hide group, forced, from hidden", true, true, true, {true, false, false, false}, -1},
        // Only group 3 is hidden (Saturation, also in group 0, stays shown); others untouched.
        {"hide group, not forced", true, false, false, {true, false, false, false}, -1},
        {"hide group, not forced, from hidden", true, false, true, {true, false, true, true}, -1},
        {"show group, not forced, from hidden", false, false, true, {false, false, true, true}, 3},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        auto plugin = MakePlugin();
        ControlGroupSelector selector(plugin.get());
        for (size_t i = 0; i < 4; ++i)
            selector.records.push_back({kGoverned[i].param, kGroups[i]});
        SetAllHidden(*plugin, c.startHidden);
        selector.SelectGroup(3, c.hide, c.force, -1);
        for (size_t i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(kGoverned[i].param);
            EXPECT_EQ(Hidden(*plugin, kGoverned[i].controlIdx), c.hidden[i]);
        }
        EXPECT_EQ(selector.SelectedGroup(), c.selected);
    }
}

TEST(ControlGroupSelector, LaterOfExcludedAndSelectedIdDecides)
{
    struct Case
    {
        std::vector<int32_t> groups;
        int excluded;
        bool inGroup;
    };
    const Case kCases[] = {
        {{3, 5}, 5, false}, // 5, the later id, takes the record out
        {{5, 3}, 5, true},  // 3, the later id, puts it back
        {{3, 5}, -1, true}, // without an excluded group any matching id counts
        {{5}, 5, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.groups) + " excluded " +
                     std::to_string(c.excluded));
        auto plugin = MakePlugin();
        ControlGroupSelector selector(plugin.get());
        selector.records.push_back({kSaturation, c.groups});
        // Hide what is in group 3 and, forced, show what is not.
        selector.SelectGroup(3, true, true, c.excluded);
        EXPECT_EQ(Hidden(*plugin, kSaturationKnobIdx), c.inGroup);
    }
}

TEST(ControlGroupSelector, WithoutRecordsOnlyTheSelectionChanges)
{
    auto plugin = MakePlugin();
    ControlGroupSelector selector(plugin.get());
    selector.SelectGroup(7, false, true, -1);
    EXPECT_EQ(selector.SelectedGroup(), 7);
    selector.SelectGroup(7, true, true, -1);
    EXPECT_EQ(selector.SelectedGroup(), -1);
    for (const Governed& g : kGoverned)
        EXPECT_FALSE(Hidden(*plugin, g.controlIdx));
}

TEST(ControlGroupSelector, TrackingHistoryRecordsAndReselectsTheGroup)
{
    // Nothing in the plug-in turns tracking on; a history that does keeps the selected group
    // with each record and selects it again when the record is applied.
    auto plugin = MakePlugin();
    ControlGroupSelector selector(plugin.get());
    selector.records.push_back({kInGain, {1}});
    selector.records.push_back({kOutGain, {2}});
    Undo& h = plugin->history;
    h.trackGroups = true;
    h.groupSelector = &selector;

    selector.SelectGroup(1, false, true, -1);
    HostSets(*plugin, kInGain, -3.0);
    h.RecordChange(kInGain, -1);
    EXPECT_EQ(h.undoHistory.front().controlGroup, 1);

    selector.SelectGroup(2, false, true, -1);
    EXPECT_TRUE(Hidden(*plugin, kInGainKnobIdx));
    h.UndoStep(1000);
    EXPECT_EQ(Value(*plugin, kInGain), 0.0);
    EXPECT_EQ(selector.SelectedGroup(), 1);
    EXPECT_FALSE(Hidden(*plugin, kInGainKnobIdx));
    EXPECT_TRUE(Hidden(*plugin, kOutGainKnobIdx));
    h.groupSelector = nullptr;
}
