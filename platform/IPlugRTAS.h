#pragma once
// The framework's RTAS edition: host controls, the process that owns the instance, host chunks.

#include "platform/HostApi.h"
#include "platform/IPlugBase.h"

#include <cmath>
#include <vector>

class IPlugProcessRTAS;

class IPlugRTAS : public IPlugBase
{
public:
    using IPlugBase::IPlugBase;

    int InterfaceCode() const override { return 3; }

    // Host control numbering: 1 is the master bypass, parameter N is control N + 2.
    static constexpr int kMasterBypassControl = 1;
    static constexpr uint32_t kControlIdBase = 0x206C6420;
    static int ControlForParam(int paramIdx) { return paramIdx + 2; }
    static int ParamForControl(int control) { return control - 2; }

    // Called when the process takes the instance: drops the unused preset slots.
    void AttachProcess(IPlugProcessRTAS* process);
    IPlugProcessRTAS* Process() const { return attachedProcess; }

    // [host thread] Automation: clamps (a NaN is refused), stores under the mutex, pushes to
    // the editor's controls and runs the parameter-changed hook.
    bool ApplyHostControlChange(int control, double plainValue);
    bool IsControlAutomatable(int control) const;

    void TouchHostControl(int paramIdx) override;
    void SendHostControlValue(int paramIdx, double normalised) override;
    void ReleaseHostControl(int paramIdx) override;
    int IdentifyHost() const override;
    static const char* HostCodeToName(int hostCode);

private:
    IPlugProcessRTAS* attachedProcess = nullptr; // not owned: the process owns the plug-in
};

// The process object the library creates for each instance; owns the plug-in.
class IPlugProcessRTAS : public CEffectProcess
{
public:
    using PlugFactory = IPlugRTAS* (*)();

    IPlugProcessRTAS(uint32_t productCode, PlugFactory factory);
    ~IPlugProcessRTAS() override;
    IPlugProcessRTAS(const IPlugProcessRTAS&) = delete;
    IPlugProcessRTAS& operator=(const IPlugProcessRTAS&) = delete;

    IPlugRTAS* Plug() const { return plug; }

    // Mono (stem format 0) or stereo (1) channels connected; other formats leave the stereo
    // default. Initialize connects what the host asks for.
    void SetStemFormats(int inputStemFormat, int outputStemFormat) override;
    void SetHostCode(int code) override { hostCode = code; }
    int HostCode() const { return hostCode; }
    void SetSampleRate(double hz) override;
    void SetMaxBlockSize(int frames) override;
    void Initialize(int inputChannels, int outputChannels) override;
    int NumInputs() const override;
    int NumOutputs() const override;
    int Latency() const override;
    void Render(const float* const* inputs, float* const* outputs, int frames) override;
    void SetMasterBypass(bool on) override;

    int NumControls() const override { return static_cast<int>(controls.size()); }
    HostControlInfo ControlInfo(int control) const override;
    bool IsControlAutomatable(int control) const override;
    bool SetControlValue(int control, double plainValue) override;
    double ControlValue(int control) const override;
    double LastValueSentToHost(int control) const override;

    int GetChunkSize(uint32_t chunkId, int32_t* size) override;
    int GetChunk(uint32_t chunkId, SFicPlugInChunk* chunk) override;
    int SetChunk(uint32_t chunkId, const SFicPlugInChunk* chunk) override;
    int CompareChunk(uint32_t chunkId, const SFicPlugInChunk* chunk, bool* isEqual) override;
    uint32_t ChunkIdentifier() const override { return productCode; }

    CEffectView* OpenView() override;
    void CloseView() override;

    // Called by the plug-in when it tells the host about a parameter.
    void NoteValueSent(int paramIdx, double normalised);
    void NoteGesture(int paramIdx, bool begins);
    int OpenGestures() const { return openGestures; }

private:
    void BuildControls();

    uint32_t productCode;
    IPlugRTAS* plug = nullptr; // owned
    int hostCode = kHostUnknown;
    std::vector<HostControlInfo> controls; // index 0 is control 1
    std::vector<double> lastSent;          // by control, index 0 is control 1
    int openGestures = 0;
    bool masterBypass = false;
    CEffectView* view = nullptr; // owned
};
