#pragma once
// A small plug-in on the framework alone, so the framework's behaviour is tested apart from the
// engine, the editor layout and the presets.

#include "platform/IGraphics.h"
#include "platform/IPlugRTAS.h"

#include <mutex>
#include <thread>
#include <vector>

// True when another thread cannot take the mutex right now, i.e. someone holds it.
inline bool HeldElsewhere(std::recursive_mutex& mutex)
{
    bool locked = false;
    std::thread probe(
        [&]
        {
            locked = mutex.try_lock();
            if (locked)
                mutex.unlock();
        });
    probe.join();
    return !locked;
}

class FrameworkTestPlug : public IPlugRTAS
{
public:
    static constexpr int kInitialLatency = 512;

    FrameworkTestPlug()
        : IPlugRTAS(3, "1-1 2-2", 4, "Test", "", "Maker", 0x00010005, MakeCode('T', 'e', 's', 't'),
                    MakeCode('M', 'k', 'r', '1'), kInitialLatency, true, false)
    {
        GetParam(0)->ConfigureDouble("Gain", 0.0, -24.0, 24.0, 0.01, "dB");
        GetParam(1)->ConfigureBool("Switch", false);
        GetParam(2)->ConfigureInteger("Mode", 0, 0, 5);
        GetParam(2)->canAutomate = false;
    }

    void HandleParamChange(int index) override
    {
        changes.push_back(index);
        lockedDuringChange.push_back(HeldElsewhere(pluginMutex));
    }

    // [audio thread] Records what the framework hands over, then runs a stateful process:
    // out = in * scale + the previous input (per channel), so slicing mistakes show.
    void RenderBlock(double** inputs, double** outputs, int nFrames) override
    {
        ++renderCalls;
        lastInputs[0] = inputs[0];
        lastInputs[1] = inputs[1];
        lastOutputs[0] = outputs[0];
        lastOutputs[1] = outputs[1];
        secondInputSilent = true;
        for (int i = 0; i < nFrames; ++i)
            secondInputSilent = secondInputSilent && inputs[1][i] == 0.0;
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < nFrames; ++i)
            {
                outputs[c][i] = inputs[c][i] * scale + previous[c];
                previous[c] = inputs[c][i];
            }
        }
        if (scribbleSecondInput)
        {
            for (int i = 0; i < nFrames; ++i)
                inputs[1][i] = 1.0;
        }
    }

    std::vector<int> changes;
    std::vector<bool> lockedDuringChange;
    int renderCalls = 0;
    double* lastInputs[2] = {};
    double* lastOutputs[2] = {};
    bool secondInputSilent = false;
    bool scribbleSecondInput = false;
    double scale = 1.0;
    double previous[2] = {0.0, 0.0};
};

// A control that only shows its value.
class ValueControl : public IControl
{
public:
    ValueControl(IPlugBase* plug, int paramIdx) : IControl(plug, IRECT(0, 0, 10, 10), paramIdx) {}
    bool Paint(IGraphics*) override { return true; }
};
