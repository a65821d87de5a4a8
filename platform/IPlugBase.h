#pragma once
// The framework's plug-in base: parameters, the instance mutex, the hooks a plug-in overrides,
// state serialisation, the framework's preset slots, program and bank files, and the conversion
// between the host's float buffers and the plug-in's double buffers.

#include "platform/IParam.h"
#include "platform/WDL_HeapBuf.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class IGraphics;

class IPlugBase
{
public:
    // Largest block the conversion buffers take before the host sizes them; longer blocks are
    // processed in slices of this length.
    static constexpr int kDefaultMaxBlock = 4096;
    // The bypass delay line holds at most this many samples per channel.
    static constexpr int kMaxLatency = 8192;

    IPlugBase(int nParams, const char* channelIOList, int nPresets, const char* effectName,
              const char* productName, const char* makerName, int vendorVersion, uint32_t uniqueId,
              uint32_t makerId, int latency, bool doesStateChunks, bool hasSideChain);
    virtual ~IPlugBase();
    IPlugBase(const IPlugBase&) = delete;
    IPlugBase& operator=(const IPlugBase&) = delete;

    // Hooks, in slot order. The defaults of the first two only take and release the mutex.
    // [main thread] or the host's reset thread.
    virtual void HandleReset();
    // [any thread] pluginMutex held by the caller.
    virtual void HandleParamChange(int paramIdx);
    // [audio thread] pluginMutex held by the caller. The default copies input to output.
    virtual void RenderBlock(double** inputs, double** outputs, int nFrames);
    virtual bool WriteState(WDL_HeapBuf& chunk);
    virtual int ReadState(const WDL_HeapBuf& chunk, int startPos);
    virtual bool StateMatches(const unsigned char* bytes);
    // Where ReadState at startPos would stop, or -1 when the bytes run out before its last value;
    // changes nothing. The default reads paramCount doubles.
    virtual int StateReadEnd(const WDL_HeapBuf& chunk, int startPos) const;
    virtual void HandlePresetRecalled();
    // Records the latency reported to the host and sizes the bypass delay line.
    virtual void ChangeLatency(int samples);

    // What the host hears of parameters; the RTAS base implements them.
    virtual void TouchHostControl(int paramIdx);
    virtual void SendHostControlValue(int paramIdx, double normalised);
    virtual void ReleaseHostControl(int paramIdx);
    virtual int IdentifyHost() const;
    // 0 VST, 1 VST3, 2 Audio Units, 3 RTAS, 4 AAX.
    virtual int InterfaceCode() const { return -1; }

    IParam* GetParam(int idx);
    const IParam* GetParam(int idx) const;
    int NParams() const { return static_cast<int>(paramList.size()); }

    // [main thread] A change from an editor control: sets the normalised value, tells the host
    // and runs the parameter-changed hook, all under the mutex.
    void SetParameterFromGUI(int paramIdx, double normalised);
    // [main thread] Every configured value to its host control, and onto the editor's controls as
    // the host would show it (after a state or program file was read).
    void SendAllValuesToHost();

    // Takes ownership of the editor: pushes every value to its controls, opens its drawing
    // surface and records it in attachedEditor.
    void BindEditor(IGraphics* editor);

    int VersionNumber(bool decimal) const;
    std::string VersionText() const; // "v1.0.5"
    static std::string ArchitectureText();
    const std::string& EffectName() const { return effectName; }
    const std::string& ProductName() const { return productName; }
    const std::string& MakerName() const { return makerName; }
    uint32_t UniqueId() const { return uniqueId; }
    uint32_t MakerId() const { return makerId; }
    bool DoesStateChunks() const { return stateChunks; }

    // [any thread] The host asks for it while the audio thread may be reporting a new one.
    int Latency() const { return latencySamples.load(std::memory_order_relaxed); }
    double SampleRate() const { return sampleRate; }
    void StoreSampleRate(double hz) { sampleRate = hz; }

    // The first paramCount values as doubles.
    bool SerializeParams(WDL_HeapBuf& chunk);
    int UnserializeParams(const WDL_HeapBuf& chunk, int startPos);
    // The framework's comparison of a live value with a stored one: both as 32-bit floats,
    // equal when their difference (in double) is below 1e-5.
    static bool ValuesMatch(double live, double stored);

    // The framework's own preset slots.
    int NPresets() const { return static_cast<int>(presets.size()); }
    int CurrentPresetIdx() const { return currentPreset; }
    std::string CurrentPresetName() const;
    void DropUnusedPresets();
    bool RecallPreset(int idx);
    bool SerializePresets(WDL_HeapBuf& chunk);

    // Program (.fxp) and bank (.fxb) files: false for an empty name, a file that cannot be
    // opened or a header that does not belong to this plug-in.
    bool WriteProgramFile(const char* path);
    bool ReadProgramFile(const char* path);
    bool WriteBankFile(const char* path);
    bool ReadBankFile(const char* path);

    // Channel configurations parsed from the list ("1-1 2-2").
    const std::vector<std::pair<int, int>>& ChannelConfigs() const { return channelConfigs; }
    void SetActiveChannels(int nInputs, int nOutputs);
    int NInputs() const { return activeInputs; }
    int NOutputs() const { return activeOutputs; }
    // [main thread] Sizes the conversion buffers for blocks of up to frames.
    void SetMaxBlockSize(int frames);
    // [audio thread] Host float buffers in and out; pluginMutex is taken here. With the master
    // bypass on, input reaches output through the delay line of the reported latency.
    void RenderFromHost(const float* const* inputs, float* const* outputs, int nFrames);
    void SetMasterBypass(bool on) { masterBypass = on; }
    bool MasterBypass() const { return masterBypass; }

    std::deque<IParam> paramList; // stable addresses: entries are only ever appended
    int paramCount = 0;
    std::recursive_mutex pluginMutex;
    IGraphics* attachedEditor = nullptr; // owned through ownedEditor

protected:
    struct Preset
    {
        bool initialized = false;
        std::string name;
        WDL_HeapBuf chunk;
    };

private:
    void RenderSlice(const float* const* inputs, float* const* outputs, int offset, int nFrames);
    void DelayForBypass(const float* const* inputs, float* const* outputs, int offset, int nFrames);

    std::string effectName, productName, makerName;
    int version = 0;
    uint32_t uniqueId = 0, makerId = 0;
    bool stateChunks = false;
    bool sideChain = false;
    double sampleRate = 44100.0;
    // [audio or reset -> any thread, no lock; a stale value is fine]
    std::atomic<int> latencySamples{0};
    bool masterBypass = false;

    std::vector<std::pair<int, int>> channelConfigs;
    int activeInputs = 2, activeOutputs = 2;

    std::vector<Preset> presets;
    int currentPreset = 0;

    // Conversion buffers, two channels each, plus the silent input and the discarded output
    // of the mono configuration.
    int maxBlock = 0;
    std::vector<double> inputStore, outputStore;
    // Bypass delay line per channel, always fed so that engaging the bypass is seamless.
    std::vector<float> delayLine[2];
    int delayWrite = 0;

    std::unique_ptr<IGraphics> ownedEditor;
};

// The four-character-code helper the framework uses in headers.
constexpr uint32_t MakeCode(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
           (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}
