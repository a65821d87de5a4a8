#include "core/Kestrovane.h"
#include "core/TextUtils.h"
#include "platform/IGraphics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
// A parameter value truncated toward zero; values arrive clamped to 0..1, a NaN reads as 0.
int TruncatedSelection(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -1.0e9, 1.0e9)));
}
} // namespace

// [any thread] pluginMutex held by HandleParamChange.
void Kestrovane::HandleCommandParam(int index)
{
    switch (index)
    {
    case kUndo:
        // Every run is one request, whatever the value.
        history.UndoStep(MillisecondClock());
        break;
    case kRedo:
        history.RedoStep(MillisecondClock());
        break;
    case kABCompare:
    {
        const double v = GetParam(kABCompare)->value;
        const int selection = TruncatedSelection(v);
        const int slot = std::clamp(selection, 0, 1);
        if (static_cast<double>(abStore.currentSlot) != v)
        {
            // The live values go into the slot being left.
            abStore.StoreSlot(selection == 0 ? 1 : 0);
            // Parameter 8 mirrors the selection; written directly, so neither the host nor this
            // hook hears of it.
            GetParam(kABCopy)->SetClamped(selection);
            if (attachedEditor)
                attachedEditor->PushParamToControls(kABCopy, selection, false);
            abStore.RecallSlot(selection);
        }
        abStore.currentSlot = slot;
        break;
    }
    case kABCopy:
    {
        // The value that arrived for parameter 8 is not used: the selection decides.
        const int selection = TruncatedSelection(GetParam(kABCompare)->value);
        abStore.StoreSlot(selection);
        abStore.CopySlot(selection);
        GetParam(kABCopy)->SetClamped(selection);
        if (attachedEditor)
            attachedEditor->PushParamToControls(kABCopy, selection, false);
        break;
    }
    default:
        break;
    }
}

// [main or host reset thread] Keeps the live slot equal to the live values.
void Kestrovane::RefreshCurrentABSlot()
{
    // The live values are read under the instance mutex: host automation writes them on its own
    // thread, also while a recall refreshes the slot from the main thread.
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    abStore.StoreSlot(-1);
}
