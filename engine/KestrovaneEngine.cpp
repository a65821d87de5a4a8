// Placeholder until the block processing lands: passes audio through.
#include "core/Kestrovane.h"

void Kestrovane::RenderBlock(double** inputs, double** outputs, int nFrames)
{
    if (latencyPending)
    {
        ChangeLatency(latencySamples);
        latencyPending = false;
    }
    IPlugBase::RenderBlock(inputs, outputs, nFrames);
}

void Kestrovane::RedesignResamplers()
{
    latencySamples = bypassed ? 0 : 24;
    latencyPending = true;
}

void Kestrovane::UpdateShaperUnits() {}
