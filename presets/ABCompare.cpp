/*
 * Holds two snapshots of the plug-in's parameter values and copies them between plug-in and slots.
 * SizeSlots has to run first, since storing and recalling do nothing until a plug-in is bound.
 * Slot 0 is A, -1 stands for currentSlot, and any other number means B. Recalling takes one
 * parameter at a time: its value is set, then an attached editor is updated, then
 * HandleParamChange runs.
 */
#include "presets/ABCompare.h"

#include "core/Kestrovane.h"
#include "platform/IGraphics.h"

#include <algorithm>
#include <cassert>

namespace
{
// Doubles per parameter-list entry, plus a fixed reserve.
constexpr size_t kSlotValuesPerParam = 8;
constexpr size_t kSlotReserve = 16;
} // namespace

void ABCompare::SizeSlots(Kestrovane* boundPlugin)
{
    assert(boundPlugin);
    plugin = boundPlugin;
    if (!plugin)
        return;
    const size_t length =
        kSlotValuesPerParam * static_cast<size_t>(plugin->NParams()) + kSlotReserve;
    slotA.resize(length, 0.0);
    slotB.resize(length, 0.0);
}

void ABCompare::StoreSlot(int slot)
{
    if (!plugin)
        return;
    const int s = slot == -1 ? currentSlot : slot;
    std::vector<double>& target = s == 0 ? slotA : slotB;
    // Bounded by the slot's length, and a negative paramCount counts as none.
    const size_t count =
        std::min(static_cast<size_t>(std::max(plugin->paramCount, 0)), target.size());
    for (size_t i = 0; i < count; ++i)
        target[i] = plugin->GetParam(static_cast<int>(i))->value;
}

void ABCompare::RecallSlot(int slot)
{
    if (!plugin)
        return;
    const int s = slot == -1 ? currentSlot : slot;
    const std::vector<double>& source = s == 0 ? slotA : slotB;
    const size_t count =
        std::min(static_cast<size_t>(std::max(plugin->paramCount, 0)), source.size());
    for (size_t i = 0; i < count; ++i)
    {
        const int index = static_cast<int>(i);
        const double v = source[i];
        // Clamped to the bounds of the knob's current range; the host is not told.
        plugin->GetParam(index)->SetClamped(v);
        if (plugin->attachedEditor)
            plugin->attachedEditor->PushParamToControls(index, v, false);
        plugin->HandleParamChange(index);
    }
}

void ABCompare::CopySlot(int direction)
{
    // 0 or less copies A over B; 1 or more copies B over A.
    if (direction < 1)
        slotB = slotA;
    else
        slotA = slotB;
}
