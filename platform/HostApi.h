#pragma once
// What a host sees of a loaded bundle: the plug-in library's group, effect types and process
// objects, and the editor view. Every operation the host calls is virtual or inline, so a host
// that includes this header links none of the bundle's code.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CEffectProcess;
class CEffectView;

// Four-character codes, first character in the high byte.
constexpr uint32_t FourCC(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}
inline std::string FourCCText(uint32_t code)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

// Host error answers.
constexpr int kHostNoError = 0;
constexpr int kHostUnknownChunkError = -7157;

// Host identities the framework knows by code.
enum EHostCode
{
    kHostUnknown = 0,
    kHostProTools = 1,
    kHostCommandLine = 2, // this repository's command-line host
};

using ProcessFactory = CEffectProcess* (*)();

// One registered effect type: a channel configuration with its process factory.
class CEffectType
{
public:
    virtual ~CEffectType() = default;

    void SetTypeNames(const char* names) { typeNames = names ? names : ""; }
    void SetTypeOption(int option) { typeOption = option; }
    void SetStemFormats(int input, int output, int sideChain)
    {
        inputStemFormat = input;
        outputStemFormat = output;
        sideChainStemFormat = sideChain;
    }
    void AddTypeCode(int code) { typeCodes.push_back(code); }
    void SetProcessFactory(ProcessFactory factory) { processFactory = factory; }

    // The host's queries.
    uint32_t TypeCode() const { return typeCode; }
    uint32_t ProductCode() const { return productCode; }
    int Category() const { return category; }
    const std::string& TypeNames() const { return typeNames; }
    int TypeOption() const { return typeOption; }
    int InputStemFormat() const { return inputStemFormat; }
    int OutputStemFormat() const { return outputStemFormat; }
    int SideChainStemFormat() const { return sideChainStemFormat; }
    const std::vector<int>& TypeCodes() const { return typeCodes; }
    ProcessFactory Factory() const { return processFactory; }
    // 1 when the type carries the code, else 0.
    int AnswersTypeCode(int code) const
    {
        for (int c : typeCodes)
            if (c == code)
                return 1;
        return 0;
    }
    // A new process object, owned by the caller, told the type's stem formats before anything
    // else; null without a factory.
    CEffectProcess* CreateProcess() const;

protected:
    CEffectType(uint32_t type, uint32_t product, int categoryValue)
        : typeCode(type), productCode(product), category(categoryValue)
    {
    }

private:
    uint32_t typeCode = 0;
    uint32_t productCode = 0;
    int category = 0;
    std::string typeNames;
    int typeOption = 0;
    int inputStemFormat = -1;
    int outputStemFormat = -1;
    int sideChainStemFormat = 0;
    std::vector<int> typeCodes;
    ProcessFactory processFactory = nullptr;
};

class CEffectTypeRTAS : public CEffectType
{
public:
    CEffectTypeRTAS(uint32_t type, uint32_t product, int categoryValue)
        : CEffectType(type, product, categoryValue)
    {
    }
};

// The plug-in group: maker, product and the effect types. Owns its types.
class CEffectGroup
{
public:
    CEffectGroup() = default;
    virtual ~CEffectGroup()
    {
        for (CEffectType* t : effectTypes)
            delete t;
    }
    CEffectGroup(const CEffectGroup&) = delete;
    CEffectGroup& operator=(const CEffectGroup&) = delete;

    void SetMakerNames(const char* names, uint32_t code)
    {
        makerNames = names ? names : "";
        makerCode = code;
    }
    void SetProductNames(const char* names, int number)
    {
        productNames = names ? names : "";
        productNumber = number;
    }
    void AddGroupCode(int code) { groupCodes.push_back(code); }
    void AppendEffectType(CEffectType* type)
    {
        if (type)
            effectTypes.push_back(type);
    }

    // Called by the library when it lays out the group's effects.
    virtual void BuildEffectTypes() {}

    const std::string& MakerNames() const { return makerNames; }
    uint32_t MakerCode() const { return makerCode; }
    const std::string& ProductNames() const { return productNames; }
    int ProductNumber() const { return productNumber; }
    const std::vector<int>& GroupCodes() const { return groupCodes; }
    int NumEffectTypes() const { return static_cast<int>(effectTypes.size()); }
    CEffectType* EffectType(int i) const
    {
        return i >= 0 && i < NumEffectTypes() ? effectTypes[static_cast<size_t>(i)] : nullptr;
    }

private:
    std::string makerNames;
    uint32_t makerCode = 0;
    std::string productNames;
    int productNumber = 0;
    std::vector<int> groupCodes;
    std::vector<CEffectType*> effectTypes;
};

// The platform's chunk record: a 56-byte header, then the plug-in's bytes.
struct SFicPlugInChunk
{
    int32_t fSize; // total size: header + data
    int32_t fVersion;
    uint32_t fManufacturerID;
    uint32_t fProductID;
    uint32_t fPlugInID;
    uint32_t fChunkID;
    char fName[32];
    unsigned char fData[1];
};
constexpr int kChunkHeaderSize = 56;
static_assert(offsetof(SFicPlugInChunk, fData) == kChunkHeaderSize);

// What the host sees of one host control.
struct HostControlInfo
{
    enum EKind
    {
        kList = 0,       // entries are display texts
        kStepped = 1,    // integer steps
        kContinuous = 2, // minimum, maximum, step
    };
    uint32_t identifier = 0;
    std::string name;
    int kind = kContinuous;
    double minimum = 0.0, maximum = 1.0, step = 0.0, defaultValue = 0.0;
    std::vector<std::string> entries;
    bool automatable = false;
};

// Host keys for editor mouse events.
enum EHostKey : unsigned
{
    kHostKeyCommand = 1,
    kHostKeyShift = 2,
    kHostKeyControl = 4,
    kHostKeyOption = 8,
};
enum EHostButton
{
    kHostButtonLeft = 0,
    kHostButtonRight = 1,
};

// One instance of the effect, as the host drives it. Controls are numbered from 1:
// control 1 is the master bypass, control N + 2 is parameter N.
class CEffectProcess
{
public:
    virtual ~CEffectProcess() = default;

    // Set-up. The host tells who it is, sets the rate and the block size, then initialises,
    // which connects the channels and resets the effect.
    // The stem formats of the effect type that created the process, from its creation on: the
    // channels a render before Initialize reads and writes.
    virtual void SetStemFormats(int inputStemFormat, int outputStemFormat) = 0;
    virtual void SetHostCode(int code) = 0;
    virtual void SetSampleRate(double hz) = 0;
    virtual void SetMaxBlockSize(int frames) = 0;
    virtual void Initialize(int inputChannels, int outputChannels) = 0;
    virtual int NumInputs() const = 0;
    virtual int NumOutputs() const = 0;
    // The processing delay the effect reports, in samples.
    virtual int Latency() const = 0;

    // [audio thread] One block of host buffers; output buffers may not alias inputs.
    virtual void Render(const float* const* inputs, float* const* outputs, int frames) = 0;
    virtual void SetMasterBypass(bool on) = 0;

    // Host controls.
    virtual int NumControls() const = 0;
    virtual HostControlInfo ControlInfo(int control) const = 0;
    virtual bool IsControlAutomatable(int control) const = 0;
    // Automation: a plain value, clamped by the parameter. false for an unknown control.
    virtual bool SetControlValue(int control, double plainValue) = 0;
    virtual double ControlValue(int control) const = 0;
    // The normalised value the effect last sent for a control (NaN when none was sent).
    virtual double LastValueSentToHost(int control) const = 0;

    // Session chunks: kHostNoError or kHostUnknownChunkError.
    virtual int GetChunkSize(uint32_t chunkId, int32_t* size) = 0;
    virtual int GetChunk(uint32_t chunkId, SFicPlugInChunk* chunk) = 0;
    virtual int SetChunk(uint32_t chunkId, const SFicPlugInChunk* chunk) = 0;
    virtual int CompareChunk(uint32_t chunkId, const SFicPlugInChunk* chunk, bool* isEqual) = 0;
    virtual uint32_t ChunkIdentifier() const = 0;

    // The editor window; owned by the process, valid until the process is deleted.
    virtual CEffectView* OpenView() = 0;
    virtual void CloseView() = 0;
};

inline CEffectProcess* CEffectType::CreateProcess() const
{
    CEffectProcess* process = processFactory ? processFactory() : nullptr;
    if (process)
        process->SetStemFormats(inputStemFormat, outputStemFormat);
    return process;
}

// The editor window as the host embeds it. The platform answers menus, file panels and value
// entry from queued answers, so a host can script them.
class CEffectView
{
public:
    virtual ~CEffectView() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int FrameRate() const = 0;

    virtual void MouseDown(int x, int y, int button, unsigned keys) = 0;
    virtual void MouseDrag(int x, int y, unsigned keys) = 0;
    virtual void MouseUp(int x, int y, unsigned keys) = 0;
    virtual void MouseDoubleClick(int x, int y, int button, unsigned keys) = 0;
    virtual void MouseWheel(int x, int y, int delta, unsigned keys) = 0;
    // One timer tick: repaints what is dirty.
    virtual void Tick() = 0;
    // What the window shows, encoded as a PNG file's bytes; the host writes them where it likes.
    virtual bool EncodePng(std::vector<unsigned char>& bytes) = 0;

    // Answers for the next popup menu: item texts from the top menu down, separated by '/',
    // or "#N" for item index N; an empty answer dismisses the menu.
    virtual void QueueMenuChoice(const std::string& path) = 0;
    // Answer for the next file panel: a path, or empty to cancel.
    virtual void QueueFileAnswer(const std::string& path) = 0;
    // Answer for the next value entry: the typed text.
    virtual void QueueValueEntry(const std::string& text) = 0;
    // Status texts posted since the last call, in order; only the newest 256 are kept.
    virtual std::vector<std::string> TakeStatusTexts() = 0;
    // Web addresses the editor asked to open since the last call.
    virtual std::vector<std::string> TakeOpenedAddresses() = 0;
    // Keeps the editor's saves off a file the host reads or writes itself, by device and inode
    // (links followed), for the life of the view: a save panel answer naming it fails as an
    // unwritable file does. false when the path names no file, which then needs no keeping.
    virtual bool ProtectFile(const std::string& path) = 0;
};

// The bundle's exported entry points.
extern "C"
{
    using NewMachOPlugInFn = CEffectGroup* (*)();
    using CloseMachOPlugInFn = void (*)(CEffectGroup*);
}
