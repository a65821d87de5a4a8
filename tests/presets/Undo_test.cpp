// The history on its own: recording, the request interval, the limit inside a step, groups.
#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace historytest;

namespace
{
// Host sets Saturation to each value in turn and a finished gesture is recorded after each:
// record i holds old value (i - 1) / 2 and new value i / 2.
void RecordSaturationSteps(Kestrovane& plugin, int count)
{
    // Counting from 1 makes the first record go from the initial 0 to 0.5, so each record holds a
    // real change and stepping over it shows in the value.
    for (int i = 1; i <= count; ++i)
    {
        HostSets(plugin, kSaturation, 0.5 * i);
        // The new value must be set before this call: recording takes the present value as the new
        // one and the snapshot left by the previous recording as the old one. The -1 records
        // without a group.
        plugin.history.RecordChange(kSaturation, -1);
    }
}
} // namespace

TEST(Undo, ConstructionHoldsOnePlaceholderPerHistory)
{
    Undo undo;
    // A fresh history is never empty, so the sizes checked in these tests count one placeholder
    // besides the real records.
    ASSERT_EQ(undo.undoHistory.size(), 1u);
    ASSERT_EQ(undo.redoHistory.size(), 1u);
    for (const UndoRecord& r : {undo.undoHistory.front(), undo.redoHistory.front()})
    {
        EXPECT_EQ(r.param, -1);
        EXPECT_EQ(r.oldValue, 0.0);
        EXPECT_EQ(r.newValue, 0.0);
        EXPECT_EQ(r.group, -1);
    }
    EXPECT_EQ(undo.capacity, 1);
    EXPECT_EQ(undo.gestureGroup, 1);
    EXPECT_EQ(undo.plug, nullptr);
    EXPECT_EQ(undo.undoParam, -1);
    EXPECT_EQ(undo.redoParam, -1);
    EXPECT_TRUE(undo.excluded.empty());
    EXPECT_FALSE(undo.trackGroups);
    EXPECT_EQ(undo.groupSelector, nullptr);

    // Resetting to 3 fills both histories to three entries at once, so the capacity counts entries
    // that exist, not free room.
    undo.ResetHistory(3);
    EXPECT_EQ(undo.capacity, 3);
    EXPECT_EQ(undo.undoHistory.size(), 3u);
    EXPECT_EQ(undo.redoHistory.size(), 3u);
}

TEST(Undo, UnboundHistoryIgnoresEverything)
{
    Undo undo;
    // With no plugin bound there is no parameter to read, so neither the history nor the snapshot
    // may change.
    undo.RecordChange(kSaturation, -1);
    undo.RefreshSnapshot(kSaturation);
    EXPECT_EQ(undo.undoHistory.size(), 1u);
    EXPECT_TRUE(undo.snapshot.empty());
    undo.UndoStep(1000); // the placeholder is copied and applies nothing
    EXPECT_EQ(undo.undoHistory.size(), 1u);
    // The redo history now holds its own placeholder and the copied one. The undo size stays at 1
    // because a step keeps the last record.
    EXPECT_EQ(undo.redoHistory.size(), 2u);
}

TEST(Undo, PluginBindsSnapshotAndExcludesItsButtons)
{
    auto plugin = MakePlugin();
    const Undo& h = plugin->history;
    EXPECT_EQ(h.plug, plugin.get());
    // The snapshot has one entry for each recordable parameter. It supplies the old value of the
    // next record, so it has to match the plugin's values from the start.
    EXPECT_EQ(h.snapshot, std::vector<double>(5, 0.0));
    EXPECT_EQ(h.undoParam, kUndo);
    EXPECT_EQ(h.redoParam, kRedo);
    EXPECT_EQ(h.excluded, (std::vector<int32_t>{kUndo, kRedo}));
    // Nothing greys the buttons at construction.
    EXPECT_FALSE(Greyed(*plugin, kUndoButtonIdx));
    EXPECT_FALSE(Greyed(*plugin, kRedoButtonIdx));
}

TEST(Undo, RecordsOnlyTheFiveAudioParameters)
{
    struct Case
    {
        int param;
        bool recorded;
    };
    // Besides the excluded buttons and the two A/B controls, the table tries numbers outside the
    // parameter range: -1 below it, 9 just past the last parameter and 12 further out.
    const Case kCases[] = {{kInGain, true}, {kOutGain, true},    {kSaturation, true},
                           {kBypass, true}, {kPresetSat, true},  {kUndo, false},
                           {kRedo, false},  {kABCompare, false}, {kABCopy, false},
                           {-1, false},     {9, false},          {12, false}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.param);
        // A new plugin for each case keeps the expected sizes independent: 2 is the placeholder
        // and one record, 1 the placeholder alone.
        auto plugin = MakePlugin();
        plugin->history.RecordChange(c.param, -1);
        EXPECT_EQ(plugin->history.undoHistory.size(), c.recorded ? 2u : 1u);
    }
}

TEST(Undo, RecordKeepsOldAndNewValuesEvenWhenEqual)
{
    auto plugin = MakePlugin();
    Undo& h = plugin->history;
    HostSets(*plugin, kInGain, -6.5);
    h.RecordChange(kInGain, -1);
    h.RecordChange(kInGain, -1); // no change since the last recording
    ASSERT_EQ(h.undoHistory.size(), 3u);
    // New records enter at the front, so index 0 is the second recording, index 1 the first, and
    // the placeholder has moved to index 2.
    const UndoRecord& newest = h.undoHistory[0];
    const UndoRecord& first = h.undoHistory[1];
    EXPECT_EQ(first.param, kInGain);
    EXPECT_EQ(first.oldValue, 0.0);
    EXPECT_EQ(first.newValue, -6.5);
    EXPECT_EQ(first.group, -1);
    EXPECT_EQ(first.controlGroup, -1);
    // The old value equals the previous record's new value because recording refreshes the
    // snapshot. Without that refresh it would still be 0.
    EXPECT_EQ(newest.oldValue, -6.5);
    EXPECT_EQ(newest.newValue, -6.5);
    // Recording snapshots every parameter, not only the recorded one.
    HostSets(*plugin, kOutGain, 3.0);
    h.RecordChange(kInGain, -1);
    EXPECT_EQ(h.snapshot[kOutGain], 3.0);
}

TEST(Undo, RequestsInsideTheIntervalAreIgnored)
{
    struct Step
    {
        bool redo;
        uint32_t gapMs; // after the previous request
        bool carriedOut;
    };
    struct Case
    {
        const char* name;
        uint32_t firstTick;
        std::vector<Step> steps;
    };
    // Ticks here are gaps from the previous request, carried out or not. In the restart case the
    // requests fall at 50000, 50200, 50400 and 50651: the third is 400 ms after the last step
    // carried out but only 200 ms after the ignored one, so it is ignored too. The case at tick 5
    // would fail if the first request were measured from a tick of 0.
    const Case kCases[] = {
        {"undo twice 100 ms apart", 50000, {{false, 0, true}, {false, 100, false}}},
        {"undo then redo 200 ms later, a third 300 ms after",
         50000,
         {{false, 0, true}, {true, 200, false}, {true, 300, true}}},
        {"undo twice 300 ms apart", 50000, {{false, 0, true}, {false, 300, true}}},
        {"250 ms is inside, 251 outside",
         50000,
         {{false, 0, true}, {false, 250, false}, {false, 251, true}}},
        {"an ignored request restarts the interval",
         50000,
         {{false, 0, true}, {false, 200, false}, {true, 200, false}, {true, 251, true}}},
        {"the first request is never inside", 5, {{false, 0, true}}},
        {"the unsigned difference spans the wrap",
         0xFFFFFFF0u,
         {{false, 0, true}, {false, 100, false}, {true, 300, true}}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        auto plugin = MakePlugin();
        Undo& h = plugin->history;
        // Five records leave enough to undo in every case, so a step that changes nothing can only
        // be one that was ignored.
        RecordSaturationSteps(*plugin, 5);
        uint32_t tick = c.firstTick;
        for (const Step& s : c.steps)
        {
            // Unsigned addition wraps like the clock: 0xFFFFFFF0 + 100 gives 84 and the next
            // request comes at 384, still 300 ms later by unsigned difference.
            tick += s.gapMs;
            const size_t undoBefore = h.undoHistory.size();
            const size_t redoBefore = h.redoHistory.size();
            const double valueBefore = Value(*plugin, kSaturation);
            if (s.redo)
                h.RedoStep(tick);
            else
                h.UndoStep(tick);
            // The time is stored for ignored requests as well, which is what makes them restart
            // the interval.
            EXPECT_EQ(h.lastRequestMs, tick);
            if (s.carriedOut)
            {
                // The receiving history is checked rather than the giving one: it gains exactly
                // one record per step, while the giving one may keep its last record or drop an
                // old one as well.
                EXPECT_EQ(s.redo ? h.undoHistory.size() : h.redoHistory.size(),
                          (s.redo ? undoBefore : redoBefore) + 1);
                EXPECT_NE(Value(*plugin, kSaturation), valueBefore);
            }
            else
            {
                EXPECT_EQ(h.undoHistory.size(), undoBefore);
                EXPECT_EQ(h.redoHistory.size(), redoBefore);
                EXPECT_EQ(Value(*plugin, kSaturation), valueBefore);
            }
        }
    }
}

TEST(Undo, LimitActsInsideStepsAndKeepsTheLastRecord)
{
    // 150 records over the placeholder. Each undo removes the front; while 100 or more remain it
    // also removes the oldest (first the placeholder, then records 1 to 25). After 124 undos only
    // record 26 (12.5 -> 13) is left, and it is applied again on every further undo.
    struct Row
    {
        int undos;
        size_t undoSize;
        double saturation;
    };
    // Undo k puts back record 151 - k, leaving (150 - k) / 2, up to undo 124. Undo 26 takes 101
    // entries to 100, which still meets the limit, so the oldest goes too and 99 remain; undo 27
    // takes 99 to 98 and drops nothing more.
    const Row kRows[] = {{1, 149, 74.5}, {2, 147, 74.0}, {25, 101, 62.5},
                         {26, 99, 62.0}, {27, 98, 61.5}, {123, 2, 13.5},
                         {124, 1, 13.0}, {125, 1, 12.5}, {130, 1, 12.5}};
    auto plugin = MakePlugin();
    Undo& h = plugin->history;
    RecordSaturationSteps(*plugin, 150);
    ASSERT_EQ(h.undoHistory.size(), 151u);
    EXPECT_EQ(h.undoHistory.back().param, -1);

    int done = 0;
    uint32_t tick = 1000;
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.undos);
        // The count carries on from row to row, so the rows must be in rising order. The 300 ms
        // advance keeps each request outside the interval.
        for (; done < row.undos; ++done)
            h.UndoStep(tick += 300);
        EXPECT_EQ(h.undoHistory.size(), row.undoSize);
        EXPECT_EQ(h.redoHistory.size(),
                  static_cast<size_t>(1 + row.undos)); // no limit on the receiver
        EXPECT_NEAR(Value(*plugin, kSaturation), row.saturation, 1e-9);
    }
    // The remaining record is 12.5 -> 13, and undoing it writes its old value, which is why the
    // value settles at 12.5 after undo 125.
    EXPECT_EQ(h.undoHistory.front().newValue, 13.0);
    EXPECT_NE(h.undoHistory.front().param, -1); // the placeholder went first
}

TEST(Undo, RecordingNeverClearsRedo)
{
    auto plugin = MakePlugin();
    Undo& h = plugin->history;
    RecordSaturationSteps(*plugin, 2); // 0 -> 0.5 -> 1
    h.UndoStep(1000);                  // back to 0.5
    HostSets(*plugin, kInGain, -3.0);
    h.RecordChange(kInGain, -1);
    // The undone saturation record is still there above the placeholder, although a new change was
    // recorded after the undo.
    ASSERT_EQ(h.redoHistory.size(), 2u);
    h.RedoStep(2000);
    EXPECT_NEAR(Value(*plugin, kSaturation), 1.0, 1e-9);
    // A record holds one parameter, not the whole state, so redoing saturation leaves the later
    // input gain change alone.
    EXPECT_EQ(Value(*plugin, kInGain), -3.0);
}

TEST(Undo, StepOnAnEmptyHistoryOnlyUpdatesTheButtons)
{
    auto plugin = MakePlugin();
    Undo& h = plugin->history;
    // The placeholder is removed by hand, since steps keep the last record and would not empty the
    // history themselves.
    h.undoHistory.clear();
    h.UndoStep(1000);
    EXPECT_TRUE(h.undoHistory.empty());
    EXPECT_EQ(h.redoHistory.size(), 1u);
    // Both buttons turn grey: one history is empty and the other holds only its placeholder.
    EXPECT_TRUE(Greyed(*plugin, kUndoButtonIdx));
    EXPECT_TRUE(Greyed(*plugin, kRedoButtonIdx));
}

TEST(Undo, GestureGroupsAreNumberedAndSteppedTogether)
{
    auto plugin = MakePlugin();
    Undo& h = plugin->history;

    // Mode 0 takes the current id and advances; a mode above 0 takes it without advancing and
    // leaves the snapshot alone.
    HostSets(*plugin, kInGain, -1.0);
    h.RecordChange(kInGain, 0);
    EXPECT_EQ(h.undoHistory.front().group, 1);
    EXPECT_EQ(h.gestureGroup, 2);
    HostSets(*plugin, kOutGain, 2.0);
    h.RecordChange(kOutGain, 1);
    EXPECT_EQ(h.undoHistory.front().group, 2);
    EXPECT_EQ(h.gestureGroup, 2);
    // The untouched snapshot still holds the value from before the gesture, although the parameter
    // itself is already at 2.
    EXPECT_EQ(h.snapshot[kOutGain], 0.0);
    HostSets(*plugin, kSaturation, 30.0);
    h.RecordChange(kSaturation, 1);
    EXPECT_EQ(h.undoHistory.front().group, 2);

    // One request undoes both records of group 2, the nested step without the time check.
    h.UndoStep(5000);
    EXPECT_NEAR(Value(*plugin, kSaturation), 0.0, 1e-12);
    EXPECT_NEAR(Value(*plugin, kOutGain), 0.0, 1e-12);
    // The input gain record belongs to group 1, so the step stops before it.
    EXPECT_EQ(Value(*plugin, kInGain), -1.0);
    // Left are the group 1 record and the placeholder; the redo history has its placeholder and
    // the two records of group 2.
    EXPECT_EQ(h.undoHistory.size(), 2u);
    EXPECT_EQ(h.redoHistory.size(), 3u);

    // The id restarts so that the one after 98766 is 1.
    h.gestureGroup = 98766;
    // Mode 0 uses the current id before advancing it, so the record still gets 98766 and only the
    // next id wraps.
    h.RecordChange(kInGain, 0);
    EXPECT_EQ(h.undoHistory.front().group, 98766);
    EXPECT_EQ(h.gestureGroup, 1);
}
