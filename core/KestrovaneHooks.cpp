// Placeholder until the engine hooks land.
#include "core/Kestrovane.h"

void Kestrovane::HandleParamChange(int index)
{
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    if (index >= kUndo)
        HandleCommandParam(index);
}

void Kestrovane::HandleReset()
{
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    meterRate = SampleRate();
    if (latencyPending)
    {
        ChangeLatency(latencySamples);
        latencyPending = false;
    }
    RefreshCurrentABSlot();
}

void Kestrovane::HandlePresetRecalled()
{
    {
        std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    }
    for (int i = 0; i < paramCount; ++i)
        HandleParamChange(i);
    RefreshCurrentABSlot();
}
