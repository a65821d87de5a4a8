#include "core/Kestrovane.h"

#include "platform/IGraphics.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace
{
constexpr int kVersion = 0x00010005; // 1.0.5: major in the upper 16 bits, then minor, then third
constexpr uint32_t kUniqueId = MakeCode('1', 'X', '3', 't');
constexpr uint32_t kMakerId = MakeCode('O', 'v', 't', 'k');
constexpr int kInitialLatency = 512;
constexpr int kPresetSlots = 20;
constexpr int kUnconfiguredParams = 4;
} // namespace

namespace
{
std::atomic<FactoryProbe> factoryProbe{nullptr};
} // namespace

void SetFactoryProbe(FactoryProbe probe)
{
    factoryProbe.store(probe);
}

Kestrovane* CreateKestrovane()
{
    // Instances are constructed one at a time in the whole process.
    static std::recursive_mutex factoryMutex;
    std::lock_guard<std::recursive_mutex> lock(factoryMutex);
    const FactoryProbe probe = factoryProbe.load();
    if (probe)
        probe(true);
    Kestrovane* plug = new Kestrovane();
    if (probe)
        probe(false);
    return plug;
}

Kestrovane::Kestrovane()
    : IPlugRTAS(kNumParams, "1-1 2-2", kPresetSlots, "Kestrovane", "", "Orvantica", kVersion,
                kUniqueId, kMakerId, kInitialLatency, true, false),
      // Provisional designs; RedesignResamplers replaces them before any audio.
      downsamplers{PolyphaseDownsampler(2, 44100.0, 22000.0, 0.5, 1),
                   PolyphaseDownsampler(2, 44100.0, 22000.0, 0.5, 1)},
      upsamplers{PolyphaseUpsampler(2, 44100.0, 20000.0, 0.5, 1),
                 PolyphaseUpsampler(2, 44100.0, 20000.0, 0.5, 1)}
{
    // Only the five audio parameters are walked by state, presets, history and A/B; the list
    // itself counts thirteen entries where the framework measures it.
    paramCount = 5;
    for (int i = 0; i < kUnconfiguredParams; ++i)
        paramList.emplace_back();

    oversampling = 4;
    meterRate = SampleRate();
    lastSampleRate = static_cast<int32_t>(SampleRate());
    fadeActive = true;
    fadeCounter = 0;
    fadeSeconds = 0.1;
    meterRangeHigh = 1.0;
    meterRangeLow = 0.0;

    GetParam(kInGain)->ConfigureDouble("In Gain", 0.0, -24.0, 24.0, 0.01, "dB", "", 1.0);
    inputGain = 1.0;
    GetParam(kOutGain)->ConfigureDouble("Out Gain", 0.0, -24.0, 24.0, 0.01, "dB", "", 1.0);
    outputGain = 1.0;
    GetParam(kSaturation)->ConfigureDouble("Saturation", 0.0, 0.0, 100.0, 0.01, "%", "", 1.0);
    GetParam(kSaturation)->ChangeShape(3.0);
    saturationAmount = 0.0;
    GetParam(kBypass)->ConfigureBool("Bypass", false, "", "");
    bypassed = false;
    GetParam(kPresetSat)->ConfigureInteger("Saturation Mode", 0, 0, 5, "", "");

    history.InitSnapshot(this);
    history.SetUndoButtons(kUndo, kRedo);

    GetParam(kABCompare)->ConfigureInteger("AB Compare", 0, 0, 1, "", "");
    GetParam(kABCopy)->ConfigureInteger("AB Copy", 0, 0, 1, "", "");
    GetParam(kUndo)->ConfigureBool("Undo", false, "", "");
    GetParam(kRedo)->ConfigureBool("Redo", false, "", "");
    for (int i : {kABCompare, kABCopy, kUndo, kRedo})
        GetParam(i)->canAutomate = false;

    shaperIndex = 0;
    crossoverHz = 20.0;
    highDrive = lowDrive = shaperTime = highLevel = lowLevel = makeupGain = 1.0;

    IGraphics* editor = BuildEditor();
    BindEditor(editor);
    if (editor)
        editor->SetRedrawOverlapping(true);

    abStore.SizeSlots(this);
    abStore.StoreSlot(1);
    abStore.StoreSlot(0);
    abStore.currentSlot = 0;

    latencyPending = true;
    RedesignResamplers();
}

// Members go in reverse order (A/B store, history, range-knob list, followers last to first);
// the framework base then deletes the editor with its controls.
Kestrovane::~Kestrovane() = default;
