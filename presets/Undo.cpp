#include "presets/Undo.h"

#include "core/Kestrovane.h"
#include "platform/IGraphics.h"
#include "presets/ControlGroupSelector.h"

#include <algorithm>
#include <cassert>
#include <mutex>

namespace
{
// Gesture group ids restart so that the id after this one is 1.
constexpr int32_t kLastGestureGroup = 98766;
} // namespace

Undo::Undo()
{
    ResetHistory(1);
}

Undo::~Undo() = default;

void Undo::ResetHistory(int n)
{
    assert(n >= 0);
    capacity = std::max(n, 0);
    undoHistory.assign(static_cast<size_t>(capacity), UndoRecord{});
    redoHistory = undoHistory;
}

void Undo::InitSnapshot(Kestrovane* plugin)
{
    assert(plugin);
    plug = plugin;
    if (!plug)
        return;
    snapshot.assign(static_cast<size_t>(std::max(plug->paramCount, 0)), 0.0);
    for (size_t i = 0; i < snapshot.size(); ++i)
        snapshot[i] = plug->GetParam(static_cast<int>(i))->value;
}

void Undo::SetUndoButtons(int undoParameter, int redoParameter)
{
    undoParam = undoParameter;
    redoParam = redoParameter;
    excluded.push_back(undoParameter);
    excluded.push_back(redoParameter);
}

void Undo::RecordChange(int parameter, int mode)
{
    if (!plug)
        return;
    // Recording comes from the editor without the mutex; taking it keeps it apart from undo and
    // redo steps (run inside the parameter-changed hook, on whichever thread delivers them) and
    // from parameter writes by the host.
    std::lock_guard<std::recursive_mutex> lock(plug->pluginMutex);

    if (std::find(excluded.begin(), excluded.end(), parameter) != excluded.end() || parameter < 0 ||
        parameter >= plug->paramCount || static_cast<size_t>(parameter) >= snapshot.size())
        return;

    pending.param = parameter;
    pending.newValue = plug->GetParam(parameter)->value;
    pending.oldValue = snapshot[static_cast<size_t>(parameter)];
    pending.controlGroup = (trackGroups && groupSelector) ? groupSelector->SelectedGroup() : -1;

    if (mode < 0)
        pending.group = -1;
    else if (mode == 0)
    {
        pending.group = gestureGroup;
        gestureGroup = gestureGroup >= kLastGestureGroup ? 1 : gestureGroup + 1;
    }
    else
        pending.group = gestureGroup;

    undoHistory.push_front(pending);

    if (mode <= 0)
    {
        for (size_t i = 0; i < snapshot.size(); ++i)
            snapshot[i] = plug->GetParam(static_cast<int>(i))->value;
    }
    UpdateUndoButtons();
}

namespace
{
// Undo and redo are one routine over the two histories: `from` is stepped, `to` receives.
void StepHistory(Undo& undo, std::deque<UndoRecord>& from, std::deque<UndoRecord>& to, bool redo,
                 uint32_t tick)
{
    // A tick of 0 skips the check: a group's nested steps carry 0 and are never refused (a clock
    // reading exactly 0 passes too, which is harmless).
    if (tick != 0)
    {
        // Unsigned difference: correct across the 32-bit wrap of the clock.
        const uint32_t elapsedMs = tick - undo.lastRequestMs;
        undo.lastRequestMs = tick;
        const bool seenBefore = undo.requestSeen;
        undo.requestSeen = true;
        if (seenBefore && elapsedMs < Undo::kRequestIntervalMs)
            return;
    }
    if (!from.empty())
    {
        const UndoRecord record = from.front();
        to.push_front(record);
        undo.ApplyRecord(record, redo);
        // The last record is never removed, so a lone record is applied again on every further
        // step, which writes the same values again.
        if (from.size() >= 2)
        {
            from.pop_front();
            if (from.size() >= static_cast<size_t>(Undo::kHistoryLimit))
                from.pop_back();
        }
        // A gesture group is stepped as a whole, without the time check.
        if (record.group >= 0 && !from.empty() && from.front().group == record.group)
            StepHistory(undo, from, to, redo, 0);
    }
    undo.UpdateUndoButtons();
}
} // namespace

void Undo::UndoStep(uint32_t tick)
{
    StepHistory(*this, undoHistory, redoHistory, false, tick);
}

void Undo::RedoStep(uint32_t tick)
{
    StepHistory(*this, redoHistory, undoHistory, true, tick);
}

void Undo::ApplyRecord(const UndoRecord& record, bool redo)
{
    if (record.param == -1 || !plug)
        return;
    IParam* param = plug->GetParam(record.param);
    if (!param)
        return;
    const double plainValue = redo ? record.newValue : record.oldValue;
    if (plug->attachedEditor)
        plug->attachedEditor->PushParamToControls(record.param, plainValue, false);
    plug->SetParameterFromGUI(record.param, param->NormaliseValue(plainValue));
    if (trackGroups && groupSelector)
        groupSelector->SelectGroup(record.controlGroup, false, true, -1);
}

void Undo::UpdateUndoButtons()
{
    if (!plug || !plug->attachedEditor)
        return;
    // A history holding only its placeholder counts as empty.
    if (undoParam >= 0)
        plug->attachedEditor->GreyParamControls(undoParam, undoHistory.size() < 2);
    if (redoParam >= 0)
        plug->attachedEditor->GreyParamControls(redoParam, redoHistory.size() < 2);
}

void Undo::RefreshSnapshot(int parameter)
{
    if (!plug)
        return;
    std::lock_guard<std::recursive_mutex> lock(plug->pluginMutex);
    if (parameter < 0 || static_cast<size_t>(parameter) >= snapshot.size())
        return;
    snapshot[static_cast<size_t>(parameter)] = plug->GetParam(parameter)->value;
}

void BeginGestureInHistory(Undo* history, int paramIdx)
{
    // Whatever set the value since the last recording (host, preset, state, A/B store, undo,
    // wheel), the gesture's record starts from the value it finds now.
    if (history)
        history->RefreshSnapshot(paramIdx);
}

void RecordGestureInHistory(Undo* history, int paramIdx)
{
    if (history)
        history->RecordChange(paramIdx, -1);
}
