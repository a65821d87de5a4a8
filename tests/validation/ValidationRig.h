#pragma once
// The validation battery's host: loads the bundle with dlopen and drives it with 32-bit float
// buffers, the way a workstation and the strictest plug-in validators do, optionally mirrored by
// an instance of the statically linked library whose RenderBlock is called directly on doubles.
// Every processed block passes the output checks O1 to O7 and the allocation count (G10).

#include "platform/HostApi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

class Kestrovane;

namespace validation
{
// Under a sanitizer the battery runs a representative tenth of its work.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kReducedRun = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kReducedRun = true;
#else
constexpr bool kReducedRun = false;
#endif
#else
constexpr bool kReducedRun = false;
#endif
constexpr double kWorkScale = kReducedRun ? 0.1 : 1.0;

// Host controls: 1 is the master bypass, parameter N is control N + 2.
constexpr int kMasterBypassControl = 1;
constexpr int ControlOf(int param)
{
    return param + 2;
}
constexpr int kParamInGain = 0, kParamOutGain = 1, kParamSaturation = 2, kParamBypass = 3,
              kParamMode = 4, kParamUndo = 5, kParamRedo = 6, kParamABCompare = 7, kParamABCopy = 8;
constexpr int kParamTotal = 9;
constexpr int kVoicings = 6;

// Reported latencies.
constexpr int kInitialLatency = 512;
constexpr int kProcessingLatency = 24;

// Peak of the processed path, on the engine's doubles and at the host's float boundary.
constexpr double kPeakLimit = 0.999;
constexpr float kPeakLimitFloat = 0.999f;

// The SSE control and status register; the six status flags are bits 0 to 5.
unsigned ReadMxcsr();
void WriteMxcsr(unsigned value);
constexpr unsigned kMxcsrStatusFlags = 0x3F;
constexpr unsigned kMxcsrDefault = 0x1F80;
// Caller modes rotated block by block: the default, flush-to-zero with denormals-are-zero, and
// both again with every status flag already raised.
constexpr std::array<unsigned, 4> kCallerFpModes = {0x1F80u, 0x9FC0u, 0x1F80u | 0x3Fu,
                                                    0x9FC0u | 0x3Fu};

// Fixed-seed random numbers; the conversions are our own, so every platform draws the same.
class Random
{
public:
    explicit Random(uint64_t seedValue) : engine(seedValue), seedValue(seedValue) {}
    uint64_t Seed() const { return seedValue; }
    uint64_t Next() { return engine(); }
    // [0, 1)
    double Uniform() { return static_cast<double>(engine() >> 11) * 0x1.0p-53; }
    double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
    // low to high inclusive.
    int Int(int low, int high)
    {
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
        return low + static_cast<int>(engine() % span);
    }
    bool Chance(double probability) { return Uniform() < probability; }

private:
    std::mt19937_64 engine;
    uint64_t seedValue;
};

// The bundle, loaded once per process from the build's Kestrovane.bundle.
class Bundle
{
public:
    static Bundle& Get();
    bool Loaded() const { return group != nullptr; }
    const std::string& Error() const { return error; }
    // The mono (1) or stereo (2) effect type, or null.
    CEffectType* TypeForChannels(int channels) const;

    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

private:
    Bundle();
    ~Bundle();

    void* handle = nullptr;
    CEffectGroup* group = nullptr;
    CloseMachOPlugInFn close = nullptr;
    std::string error;
};

// The effect type of a group for a channel count (1 mono, 2 stereo), or null.
CEffectType* TypeWithChannels(const CEffectGroup* group, int channels);
// A process of the mono (1) or stereo (2) type of the library linked into this program, made as
// the library makes it for the host; owned by the caller.
CEffectProcess* CreateLibraryProcess(int channels);

// Test signals, one stream per channel.
enum class SignalKind
{
    Noise,
    Sweep,
    Silence
};
const char* SignalName(SignalKind kind);

class SignalSource
{
public:
    // amplitude: peak of the noise and the sweep. The right channel differs from the left.
    SignalSource(SignalKind kind, double sampleRate, uint64_t seed, double amplitude = 0.5);
    void Fill(float* left, float* right, int frames);

private:
    float Sample(int channel);

    SignalKind kind;
    double sampleRate;
    double amplitude;
    Random random;
    double phase[2] = {0.0, 0.25};
    double sweepSeconds = 0.0;
};

// Block sizes a case is cut into.
class BlockSizer
{
public:
    static constexpr int kRandom = -1; // 20 % of size 1, the rest 1 to 4096
    static constexpr int kEmpty = -2;  // empty blocks between short and long ones
    BlockSizer(int regime, uint64_t seed) : regime(regime), random(seed) {}
    int Next();
    static std::string Name(int regime);

private:
    int regime;
    Random random;
    int64_t count = 0;
};

// Which instances a rig drives.
enum class Side
{
    Host,   // the bundle through its host interface
    Engine, // the statically linked library, RenderBlock on doubles
    Both    // both, in lockstep, and their outputs must agree bit for bit
};

// One effect instance (or a lockstep pair) with its checks. After the first failed check the rig
// refuses further blocks and keeps the first failure's description.
class Rig
{
public:
    Rig(int channels, Side side);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool Ok() const { return failure.empty(); }
    const std::string& Failure() const { return failure; }
    // Frames processed before the failing block: the size of the smallest case that fails.
    int64_t FramesBeforeFailure() const { return failureFrame; }

    int Channels() const { return channels; }
    bool HasHost() const { return host != nullptr; }
    bool HasEngine() const { return engine != nullptr; }

    // Set-up, as a host does it; Initialize connects the channels and resets (O7 checked).
    void SetSampleRate(double hz);
    void SetMaxBlockSize(int frames);
    void Initialize();
    // Automation of a host control on every side; the sides must store the same value.
    bool SetControl(int control, double plainValue);
    bool SetParam(int param, double plainValue) { return SetControl(ControlOf(param), plainValue); }
    double Param(int param) const;
    // "Bypass" switches the engine from 0.5 up (a NaN counts as on).
    bool BypassOn() const { return !(Param(kParamBypass) < 0.5); }
    void SetMasterBypass(bool on);
    bool MasterBypass() const { return masterBypass; }
    // The latency the instance reports (the sides must agree).
    int Latency();

    // One block: input[c] for each channel, frames >= 0. Runs every check; false on a failure.
    bool Process(const float* const* input, int frames);
    // One block of doubles straight into RenderBlock; only for a rig without a host side.
    bool ProcessDoubles(const double* const* input, int frames);
    // The last block's output.
    const std::vector<float>& HostOutput(int channel) const { return hostOut[channel]; }
    const std::vector<double>& EngineOutput(int channel) const { return engineOut[channel]; }

    // Every parameter finite, inside its bounds, and the same on every side.
    bool CheckParameters();
    // Session chunks through the host interface (the host side when there is one).
    std::vector<unsigned char> GetChunk();
    void SetChunk(const std::vector<unsigned char>& chunk);

    CEffectProcess* HostProcess() const { return host.get(); }
    CEffectProcess* EngineProcess() const { return engine.get(); }
    Kestrovane* EnginePlug() const { return enginePlug; }
    // The editor window of the host side (opened on first use).
    CEffectView* HostView();

    int64_t Blocks() const { return blocks; }
    int64_t Frames() const { return frames; }

    // Records a failure found by the test itself, with the rig's position.
    void Fail(const std::string& what);

private:
    bool ProcessHost(const float* const* input, int n, unsigned mode, bool bypassOn);
    bool ProcessEngine(const double* const* input, int n, unsigned mode, bool bypassOn);
    bool CompareSides(int n, unsigned mode);
    void CheckLatencyAfterReport(const char* when);

    int channels;
    std::unique_ptr<CEffectProcess> host;
    std::unique_ptr<CEffectProcess> engine;
    Kestrovane* enginePlug = nullptr; // not owned: the engine process owns it
    CEffectView* hostView = nullptr;  // not owned: the host process owns it
    bool masterBypass = false;

    std::vector<float> hostOut[2];
    std::vector<double> engineOut[2];
    // Every input frame the host side was given, for the master bypass delay.
    static constexpr int kHistory = 1 << 16;
    std::vector<float> inputHistory[2];
    int64_t historyFrames = 0;

    int64_t blocks = 0;
    int64_t frames = 0;
    std::string failure;
    int64_t failureFrame = -1;
};

// Keeps the smallest failing case of a group (fewest frames before the failure) and how many
// cases failed, for one report at the end.
class FailureLog
{
public:
    explicit FailureLog(uint64_t seed) : seed(seed) {}
    void Note(const std::string& caseName, const Rig& rig);
    void Note(const std::string& caseName, const std::string& what, int64_t size);
    bool Empty() const { return count == 0; }
    // "seed S: N failing cases; smallest: CASE: WHAT"
    std::string Report() const;

private:
    uint64_t seed;
    int count = 0;
    int64_t smallestSize = -1;
    std::string smallest;
};

// Covering array: every pair of levels of any two factors appears in at least one row. Greedy,
// deterministic for a seed. levels[f] is the number of levels of factor f.
std::vector<std::vector<int>> PairwiseCover(const std::vector<int>& levels, uint64_t seed);

// Seconds a stress test runs: KESTROVANE_THREADS_SECONDS, else the default.
double StressSeconds(double defaultSeconds);

// A temporary folder for one test, removed with the object.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

std::vector<unsigned char> ReadFileBytes(const std::string& path);
std::string DescribeFloat(double v);
} // namespace validation
