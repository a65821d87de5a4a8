#pragma once
// The plug-in object: one per effect instance the host creates.

#include "engine/EngineKernels.h"
#include "engine/dsp/PolyphaseResampler.h"
#include "engine/dsp/VU_Envelope.h"
#include "engine/dsp/Waveshapers.h"
#include "platform/IPlugRTAS.h"
#include "presets/ABCompare.h"
#include "presets/Undo.h"

#include <atomic>
#include <cstdint>
#include <vector>

class IKnobZoltControlText;
class IMeter;
class IMeterBar;
class IMeterRange;
class ITextZoltMSGControl;
class IPresetSaveButtonControl2;
class vuLines;

// One channel's one-pole crossover: low = b*u + a*low.
struct CrossoverState
{
    double b = 1.0;     // design: 1 - a
    double a = 0.0;     // design: exp(-2*pi*fc / high rate)
    double state = 0.0; // state: the low band
};

// Parameter indices.
enum EParams
{
    kInGain = 0,
    kOutGain,
    kSaturation,
    kBypass,
    kPresetSat,
    kUndo,
    kRedo,
    kABCompare,
    kABCopy,
    kNumParams
};

class Kestrovane : public IPlugRTAS
{
public:
    Kestrovane();
    ~Kestrovane() override;

    // [host reset thread] pluginMutex taken here.
    void HandleReset() override;
    // [any thread] pluginMutex taken here (recursive; callers usually hold it already).
    void HandleParamChange(int index) override;
    // [audio thread] pluginMutex held by the caller; no allocation, no lock of its own.
    void RenderBlock(double** inputs, double** outputs, int nFrames) override;
    // [main thread] pluginMutex taken here.
    bool WriteState(WDL_HeapBuf& chunk) override;
    void WriteStateHeader(WDL_HeapBuf& chunk);
    int ReadState(const WDL_HeapBuf& chunk, int startPos) override;
    // Reads the header length plus five doubles from bytes; no lock.
    bool StateMatches(const unsigned char* bytes) override;
    // [any thread] Reads only the bytes.
    int StateReadEnd(const WDL_HeapBuf& chunk, int startPos) const override;
    // [main thread] takes the mutex once, then each hook run takes it itself.
    void HandlePresetRecalled() override;

    // [main thread] pluginMutex held (or construction).
    void RedesignResamplers();
    void UpdateShaperUnits();

    // [main thread] How blocks are processed (tests and benchmarks choose; construction takes the
    // kernels of the widest instruction set the processor runs). False, and no change, when the
    // processor lacks it.
    bool SelectEnginePath(EnginePath path);
    EnginePath SelectedEnginePath() const { return enginePath; }

    // The instance's fields. Engine values are written on the main thread under the mutex and
    // read by RenderBlock under the same mutex.
    double inputGain = 1.0;
    double outputGain = 1.0;
    double saturationAmount = 0.0;
    bool bypassed = false;
    int32_t shaperIndex = 0;
    double highDrive = 1.0;
    double lowDrive = 1.0;
    double crossoverHz = 20.0;
    double shaperTime = 1.0;
    double highLevel = 1.0;
    double lowLevel = 1.0;
    double makeupGain = 1.0;
    CrossoverState crossover[2];
    DynamicShaperUnit shaperUnits[4];           // low L, low R, high L, high R
    ITextZoltMSGControl* messageLine = nullptr; // not owned: the editor owns the controls
    bool fadeActive = true;
    int32_t fadeCounter = 0;
    double fadeSeconds = 0.1;
    double meterRate = 44100.0;
    int32_t peakReadoutIndex[2] = {-1, -1};
    VU_Envelope envelopes[8];
    // [audio -> main, no lock; a stale value is fine]
    std::atomic<double> rmsLevel[2] = {0.0, 0.0};
    vuLines* scaleMarks = nullptr;  // not owned
    IMeter* levelBar[2] = {};       // not owned
    IMeterBar* peakMarker[2] = {};  // not owned
    IMeterRange* rangeBand[2] = {}; // not owned
    int32_t oversampling = 4;
    int32_t lastSampleRate = 44100;
    PolyphaseDownsampler downsamplers[2];
    PolyphaseUpsampler upsamplers[2];
    int32_t meterTop = 42;
    int32_t meterBottom = 180;
    // [audio -> main, no lock; a stale value is fine]
    std::atomic<double> slowPeak[2] = {0.0, 0.0};
    double meterRangeLow = 0.0;
    double meterRangeHigh = 1.0;
    bool latencyPending = true;
    int32_t latencySamples = 24;
    IKnobZoltControlText* saturationKnob = nullptr;    // not owned
    std::vector<IKnobZoltControlText*> rangeKnobs;     // observers; owns only its storage
    IPresetSaveButtonControl2* presetButton = nullptr; // not owned
    Undo history;
    ABCompare abStore;

private:
    // Engine helpers. [main thread] pluginMutex held:
    void ApplyBypass(double value);
    void ApplyVoicing(double modeValue);
    // a = exp(-2*pi*(hz / (oversampling * rate))), b = 1 - a, both channels; states kept.
    void SetCrossoverCoefficients(double hz);
    // [audio thread] inside RenderBlock:
    bool KernelsApply() const;
    void LoadKernelState(double fadeLength, int fadeLengthWhole);
    void StoreKernelState(int frames);
    void RenderWithKernels(double** inputs, double** outputs, int nFrames, double fadeLength,
                           int fadeLengthWhole);
    void RenderDirect(double** inputs, double** outputs, int nFrames, double fadeLength,
                      int fadeLengthWhole);
    void RenderBypassed(double** inputs, double** outputs, int nFrames);
    void FollowOutput(double left, double right);
    void HandOverMeters();

    // Parameters 5 to 8: undo, redo, A/B compare and copy.
    void HandleCommandParam(int index);
    // Stores the live values into the current A/B slot.
    void RefreshCurrentABSlot();
    // The editor with every control, in drawing order.
    IGraphics* BuildEditor();
    // The preset button (editor index 20) with the six factory presets.
    void AddPresetButton(IGraphics* editor);

    // Engine scratch: the kernels' view of the records for one block, and the path in use.
    EngineKernelState kernelState;
    EnginePath enginePath = BestEnginePath();
};

// The plug-in factory: constructs one instance under a process-wide recursive mutex.
Kestrovane* CreateKestrovane();

// Test seam: when set, CreateKestrovane calls it with its lock held, with true just before
// constructing an instance and false just after. Null in normal use.
using FactoryProbe = void (*)(bool constructing);
void SetFactoryProbe(FactoryProbe probe);
