/*
 * Runs the plug-in on two paths and checks each block. A Rig can hold the bundle's process, loaded
 * with dlopen and rendered in floats, and a process from the linked library, whose RenderBlock is
 * called directly in doubles. Settings go to both sides; Process then renders the same input on
 * each, checks guards, MXCSR, allocations and sample values, and compares the two outputs. The
 * first failure is kept and later blocks are refused. The rest supplies the tests with signals,
 * block sizes, pairwise setting rows, temporary folders and a log of the smallest failing case.
 */
#include "validation/ValidationRig.h"

#include "validation/AllocationCounter.h"

#include "core/Kestrovane.h"
#include "core/Registration.h"
#include "platform/IPlugRTAS.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <unistd.h>
#include <xmmintrin.h>

namespace validation
{
namespace
{
constexpr int kGuard = 16;
constexpr uint32_t kFloatSentinel = 0x7FA1B2C3u;            // a signalling NaN no path produces
constexpr uint64_t kDoubleSentinel = 0x7FF4DEADBEEF0001ull; // likewise

// Comparisons go by bits because the sentinel is a NaN, which equals nothing, itself included, and
// because == would take 0.0 and -0.0 for equal.
uint32_t FloatBits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}
uint64_t DoubleBits(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}
float SentinelFloat()
{
    float v;
    std::memcpy(&v, &kFloatSentinel, sizeof(v));
    return v;
}
double SentinelDouble()
{
    double v;
    std::memcpy(&v, &kDoubleSentinel, sizeof(v));
    return v;
}

std::string BlockWhere(int64_t block, int frames, int64_t streamFrame)
{
    std::ostringstream s;
    s << "block " << block << " (" << frames << " frames, from stream frame " << streamFrame << ")";
    return s.str();
}

std::string Hex(unsigned v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", v);
    return text;
}
} // namespace

unsigned ReadMxcsr()
{
    return _mm_getcsr();
}

void WriteMxcsr(unsigned value)
{
    _mm_setcsr(value);
}

std::string DescribeFloat(double v)
{
    char text[64];
    // Nine significant digits tell any two floats apart; two doubles that are very close can print
    // alike.
    std::snprintf(text, sizeof(text), "%.9g", v);
    std::string s = text;
    if (v != 0.0 && std::fpclassify(v) == FP_SUBNORMAL)
        s += " (subnormal)";
    return s;
}

// ---------------------------------------------------------------------------------------------
// Bundle

Bundle& Bundle::Get()
{
    // Built on the first call, with the language's guard against two threads initialising it at
    // once, and destroyed at program exit.
    static Bundle bundle;
    return bundle;
}

// A failed load does not end the program: the group stays null, the error text says why, and
// TypeForChannels then gives null.
Bundle::Bundle()
{
    const std::string path = std::string(KESTROVANE_BUNDLE_DIR) + "/Kestrovane.so";
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test. RTLD_LOCAL
    // keeps the bundle's symbols out of the lookup for libraries loaded later.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return;
    }
    auto open = reinterpret_cast<NewMachOPlugInFn>(dlsym(handle, "NewMachOPlugIn"));
    close = reinterpret_cast<CloseMachOPlugInFn>(dlsym(handle, "CloseMachOPlugIn"));
    if (!open || !close)
    {
        error = path + " has no plug-in entry points";
        return;
    }
    group = open();
    if (!group)
        error = path + " created no plug-in group";
}

Bundle::~Bundle()
{
    // The group has to go first, because the function that closes it lives in the library that
    // dlclose may unmap.
    if (group && close)
        close(group);
    if (handle)
        dlclose(handle);
}

CEffectType* Bundle::TypeForChannels(int channelCount) const
{
    return TypeWithChannels(group, channelCount);
}

CEffectType* TypeWithChannels(const CEffectGroup* group, int channels)
{
    if (!group)
        return nullptr;
    // The stem code is 0 for mono and 1 for stereo; another channel count is turned into -2. The
    // first type with that code on both input and output is taken, so a type whose input and
    // output differ never matches.
    const int stem = channels == 1 ? 0 : channels == 2 ? 1 : -2;
    for (int i = 0; i < group->NumEffectTypes(); ++i)
    {
        CEffectType* t = group->EffectType(i);
        if (t && t->InputStemFormat() == stem && t->OutputStemFormat() == stem)
            return t;
    }
    return nullptr;
}

CEffectProcess* CreateLibraryProcess(int channels)
{
    // The group is built once, even when several threads call at the same time, and lives until
    // program exit. Each call makes a new process from it, which the caller owns. Null means that
    // there is no group, no type of that width or no process from it.
    static const std::unique_ptr<CEffectGroup> group = []
    {
        std::unique_ptr<CEffectGroup> g(CreateEffectGroup());
        if (g)
            g->BuildEffectTypes();
        return g;
    }();
    const CEffectType* type = TypeWithChannels(group.get(), channels);
    return type ? type->CreateProcess() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Signals and block sizes

const char* SignalName(SignalKind kind)
{
    switch (kind)
    {
    case SignalKind::Noise:
        return "noise";
    case SignalKind::Sweep:
        return "sweep";
    case SignalKind::Silence:
        return "silence";
    }
    return "?";
}

SignalSource::SignalSource(SignalKind k, double rate, uint64_t seed, double amp)
    : kind(k), sampleRate(rate), amplitude(amp), random(seed)
{
}

float SignalSource::Sample(int channel)
{
    switch (kind)
    {
    case SignalKind::Noise:
        return static_cast<float>(amplitude * random.Uniform(-1.0, 1.0));
    case SignalKind::Sweep:
    {
        // Exponential sweep from 20 Hz to 0.45 of the rate over two seconds, then again.
        const double top = 0.45 * sampleRate;
        // The frequency rises by equal ratios in equal times. At 48 kHz the top is 21600 Hz, so
        // the sweep starts at 20 Hz, passes about 657 Hz after one second and nears 21600 Hz at
        // two.
        const double hz = 20.0 * std::pow(top / 20.0, sweepSeconds / 2.0);
        // Adding up the phase, in cycles, keeps the wave continuous while the frequency moves,
        // also where the sweep starts over. Dropping the whole cycles keeps the value small, so it
        // loses no precision in a long run.
        phase[channel] += hz / sampleRate;
        phase[channel] -= std::floor(phase[channel]);
        return static_cast<float>(amplitude * std::sin(2.0 * M_PI * phase[channel]));
    }
    case SignalKind::Silence:
        return 0.0f;
    }
    return 0.0f;
}

void SignalSource::Fill(float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
    {
        // Both channels are drawn even when a pointer is null, left before right, so the random
        // sequence does not depend on how many channels the caller keeps.
        const float l = Sample(0);
        const float r = Sample(1);
        if (left)
            left[i] = l;
        if (right)
            right[i] = r;
        // Moves on once per frame, after both channels, so that both use the same sweep frequency.
        // Taking off 2 s instead of setting zero keeps the part of a sample by which the end was
        // passed.
        sweepSeconds += 1.0 / sampleRate;
        if (sweepSeconds >= 2.0)
            sweepSeconds -= 2.0;
    }
}

int BlockSizer::Next()
{
    ++count;
    if (regime == kRandom)
        return random.Chance(0.2) ? 1 : random.Int(1, 4096);
    if (regime == kEmpty)
    {
        static constexpr int kPattern[] = {0, 64, 0, 0, 1, 0, 512, 0, 37};
        // The counter is already 1 on the first call, hence the - 1: the first size is 0, the
        // second 64, and the tenth call starts the pattern again.
        return kPattern[(count - 1) % static_cast<int64_t>(std::size(kPattern))];
    }
    return regime;
}

std::string BlockSizer::Name(int regime)
{
    if (regime == kRandom)
        return "random";
    if (regime == kEmpty)
        return "empty";
    return std::to_string(regime);
}

// ---------------------------------------------------------------------------------------------
// Rig

Rig::Rig(int channelCount, Side side) : channels(channelCount)
{
    for (auto& h : inputHistory)
        h.assign(kHistory, 0.0f);
    // Side::Host builds only the bundle's process, Side::Engine only the library's, and Side::Both
    // the two. A missing type or process records a failure and leaves the rig partly built;
    // Process then renders nothing.
    if (side != Side::Engine)
    {
        Bundle& bundle = Bundle::Get();
        CEffectType* type = bundle.TypeForChannels(channels);
        if (!type)
        {
            Fail("no effect type for " + std::to_string(channels) + " channels: " + bundle.Error());
            return;
        }
        host.reset(type->CreateProcess());
        if (!host)
        {
            Fail("the bundle's effect type created no process");
            return;
        }
        host->SetHostCode(kHostProTools);
    }
    if (side != Side::Host)
    {
        engine.reset(CreateLibraryProcess(channels));
        // The static cast takes it as given that the library's processes are IPlugProcessRTAS. The
        // dynamic cast then tests that the plug-in inside is a Kestrovane and gives null
        // otherwise.
        auto* process = static_cast<IPlugProcessRTAS*>(engine.get());
        enginePlug = process ? dynamic_cast<Kestrovane*>(process->Plug()) : nullptr;
        if (!enginePlug)
        {
            Fail("the library's process holds no Kestrovane");
            return;
        }
        engine->SetHostCode(kHostProTools);
    }
    // O7: the framework's initial latency until the first reset or block.
    if (host && host->Latency() != kInitialLatency)
        Fail("O7 the bundle reports latency " + std::to_string(host->Latency()) +
             " before the first reset, not 512");
    if (engine && engine->Latency() != kInitialLatency)
        Fail("O7 the library reports latency " + std::to_string(engine->Latency()) +
             " before the first reset, not 512");
}

Rig::~Rig() = default;

void Rig::Fail(const std::string& what)
{
    // Later failures are often consequences of the first, so only that one is kept. The counters
    // hold what was finished before the current block: a failure in the third block of 256 reads
    // "after 2 blocks (512 frames)".
    if (!failure.empty())
        return;
    failure = "after " + std::to_string(blocks) + " blocks (" + std::to_string(frames) +
              " frames): " + what;
    failureFrame = frames;
}

void Rig::SetSampleRate(double hz)
{
    if (host)
        host->SetSampleRate(hz);
    if (engine)
        engine->SetSampleRate(hz);
}

void Rig::SetMaxBlockSize(int n)
{
    if (host)
        host->SetMaxBlockSize(n);
    if (engine)
        engine->SetMaxBlockSize(n);
}

void Rig::Initialize()
{
    if (host)
        host->Initialize(channels, channels);
    if (engine)
        engine->Initialize(channels, channels);
    CheckLatencyAfterReport("reset");
}

bool Rig::SetControl(int control, double plainValue)
{
    bool hostOk = true, engineOk = true;
    if (host)
        hostOk = host->SetControlValue(control, plainValue);
    if (engine)
        engineOk = engine->SetControlValue(control, plainValue);
    // With both sides present, their answers must agree, and so must the values they now hold, bit
    // for bit. What is compared is the value read back from each side, not the one sent.
    if (host && engine)
    {
        if (hostOk != engineOk)
            Fail("bundle and library answer differently to control " + std::to_string(control) +
                 " = " + DescribeFloat(plainValue));
        const double a = host->ControlValue(control);
        const double b = engine->ControlValue(control);
        if (DoubleBits(a) != DoubleBits(b))
            Fail("bundle and library store control " + std::to_string(control) + " as " +
                 DescribeFloat(a) + " and " + DescribeFloat(b));
    }
    return host ? hostOk : engineOk;
}

double Rig::Param(int param) const
{
    if (host)
        return host->ControlValue(ControlOf(param));
    if (engine)
        return engine->ControlValue(ControlOf(param));
    return 0.0;
}

void Rig::SetMasterBypass(bool on)
{
    masterBypass = on;
    if (host)
        host->SetMasterBypass(on);
    if (engine)
        engine->SetMasterBypass(on);
}

int Rig::Latency()
{
    if (host && engine && host->Latency() != engine->Latency())
        Fail("bundle and library report latencies " + std::to_string(host->Latency()) + " and " +
             std::to_string(engine->Latency()));
    return host ? host->Latency() : engine ? engine->Latency() : 0;
}

void Rig::CheckLatencyAfterReport(const char* when)
{
    const int expected = BypassOn() ? 0 : kProcessingLatency;
    const int reported = Latency();
    if (reported != expected)
        Fail(std::string("O7 latency ") + std::to_string(reported) + " after a " + when +
             " with Bypass " + (expected == 0 ? "on" : "off") + ", expected " +
             std::to_string(expected));
}

bool Rig::Process(const float* const* input, int n)
{
    if (!Ok())
        return false;
    if (n < 0)
        n = 0;
    // The mode changes with each block and repeats after four; both sides get the same one. Bypass
    // is read once, before either side renders, so both outputs are judged by one setting.
    const unsigned mode = kCallerFpModes[static_cast<size_t>(blocks % 4)];
    const bool bypassOn = BypassOn();
    if (host)
        ProcessHost(input, n, mode, bypassOn);
    if (engine && Ok())
    {
        std::unique_ptr<double[]> converted[2];
        const double* doubles[2] = {nullptr, nullptr};
        for (int c = 0; c < channels; ++c)
        {
            converted[c].reset(new double[static_cast<size_t>(std::max(n, 1))]);
            for (int i = 0; i < n; ++i)
                converted[c][static_cast<size_t>(i)] = static_cast<double>(input[c][i]);
            doubles[c] = converted[c].get();
        }
        ProcessEngine(doubles, n, mode, bypassOn);
    }
    // Under master bypass the engine is not run and its output is empty, so there is nothing to
    // compare. The latency check is left out then too.
    if (host && engine && Ok() && !masterBypass)
        CompareSides(n, mode);
    if (Ok() && !masterBypass)
        CheckLatencyAfterReport("block");
    ++blocks;
    frames += n;
    return Ok();
}

bool Rig::ProcessDoubles(const double* const* input, int n)
{
    // Only the engine takes doubles, which lets a test send values that no float can hold; the
    // bundle could not be given the same input.
    if (host)
    {
        Fail("a rig with a host side takes only float blocks");
        return false;
    }
    if (!Ok() || !engine)
        return false;
    if (n < 0)
        n = 0;
    const unsigned mode = kCallerFpModes[static_cast<size_t>(blocks % 4)];
    ProcessEngine(input, n, mode, BypassOn());
    if (Ok() && !masterBypass)
        CheckLatencyAfterReport("block");
    ++blocks;
    frames += n;
    return Ok();
}

bool Rig::ProcessHost(const float* const* input, int n, unsigned mode, bool bypassOn)
{
    const auto whereText = [&] { return BlockWhere(blocks, n, frames); };
    const int latency = host->Latency();
    // Exact-size copies of the input, so a sanitizer sees any read past the block.
    std::unique_ptr<float[]> in[2];
    std::unique_ptr<const float*[]> inPointers(new const float*[static_cast<size_t>(channels)]);
    std::unique_ptr<float*[]> outPointers(new float*[static_cast<size_t>(channels)]);
    std::vector<float> out[2];
    for (int c = 0; c < channels; ++c)
    {
        in[c].reset(new float[static_cast<size_t>(std::max(n, 1))]);
        std::copy(input[c], input[c] + n, in[c].get());
        inPointers[c] = in[c].get();
        out[c].assign(static_cast<size_t>(n + 2 * kGuard), SentinelFloat());
        outPointers[c] = out[c].data() + kGuard;
        // The input goes into a ring indexed by the running frame number modulo kHistory. The
        // whole block is stored before the output is checked, so kHistory must be at least the
        // block length plus the latency, or the oldest samples needed would be overwritten.
        for (int i = 0; i < n; ++i)
            inputHistory[c][static_cast<size_t>((historyFrames + i) % kHistory)] = input[c][i];
    }
    for (int c = channels; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            inputHistory[c][static_cast<size_t>((historyFrames + i) % kHistory)] = 0.0f;
    const int64_t firstFrame = historyFrames;
    historyFrames += n;

    AllocationTally tally;
    unsigned after = 0;
    {
        // Everything the render needs is allocated before this scope opens, and the tally is
        // copied out before any failure text is built, so the count belongs to Render.
        ScopedAllocationCount count;
        WriteMxcsr(mode);
        host->Render(inPointers.get(), outPointers.get(), n);
        after = ReadMxcsr();
        WriteMxcsr(kMxcsrDefault);
        tally = count.Tally();
    }
    if (after != (mode & ~kMxcsrStatusFlags))
    {
        Fail("O5 " + whereText() + ": the bundle's Render left MXCSR " + Hex(after) +
             " for a caller's " + Hex(mode) + " (expected " + Hex(mode & ~kMxcsrStatusFlags) + ")");
        return false;
    }
    if (tally.allocations != 0 || tally.frees != 0)
    {
        Fail("G10 " + whereText() + ": the bundle's Render allocated " +
             std::to_string(tally.allocations) + " times and freed " + std::to_string(tally.frees) +
             " times");
        return false;
    }
    for (int c = 0; c < channels; ++c)
    {
        hostOut[c].assign(out[c].begin() + kGuard, out[c].begin() + kGuard + n);
        for (int g = 0; g < kGuard; ++g)
        {
            // With 64 frames the guards are 0 to 15 and 80 to 95; g runs over both at once.
            if (FloatBits(out[c][static_cast<size_t>(g)]) != kFloatSentinel ||
                FloatBits(out[c][static_cast<size_t>(kGuard + n + g)]) != kFloatSentinel)
            {
                Fail("O4 " + whereText() + ": the bundle wrote outside the block on channel " +
                     std::to_string(c));
                return false;
            }
        }
        for (int i = 0; i < n; ++i)
        {
            const float v = hostOut[c][static_cast<size_t>(i)];
            const auto at = [&]
            {
                return whereText() + ", host channel " + std::to_string(c) + " sample " +
                       std::to_string(i) + " = " + DescribeFloat(v);
            };
            // Has to come before the value checks: the sentinel is a NaN and would otherwise be
            // reported as O1 or O6, hiding that nothing was written.
            if (FloatBits(v) == kFloatSentinel)
            {
                Fail("O4 " + whereText() + ": sample " + std::to_string(i) + " of channel " +
                     std::to_string(c) + " left unwritten");
                return false;
            }
            if (masterBypass)
            {
                // g is the input frame that should come out now. With a latency of 512, the block
                // starting at frame 256 begins with g = -256, before the stream began, so zero is
                // expected; the block starting at 512 begins with frame 0.
                const int64_t g = firstFrame + i - latency;
                const float expected =
                    g < 0 ? 0.0f : inputHistory[c][static_cast<size_t>(g % kHistory)];
                if (FloatBits(v) != FloatBits(expected))
                {
                    Fail("O6 " + at() + ": master bypass should give the input delayed by " +
                         std::to_string(latency) + ", " + DescribeFloat(expected));
                    return false;
                }
            }
            else if (bypassOn)
            {
                // A copy must keep each bit, the sign of a zero and the payload of a NaN included.
                // The O1 to O3 limits are not applied to it, since they would then judge the
                // input.
                if (FloatBits(v) != FloatBits(input[c][i]))
                {
                    Fail("O6 " + at() + ": Bypass on should copy the input " +
                         DescribeFloat(input[c][i]));
                    return false;
                }
            }
            else
            {
                if (!std::isfinite(v))
                {
                    Fail("O1 " + at() + ": not finite");
                    return false;
                }
                if (std::fpclassify(v) == FP_SUBNORMAL)
                {
                    Fail("O2 " + at() + ": subnormal at the float boundary");
                    return false;
                }
                if (std::fabs(v) > kPeakLimitFloat)
                {
                    Fail("O3 " + at() + ": above 0.999f");
                    return false;
                }
            }
        }
    }
    return true;
}

bool Rig::ProcessEngine(const double* const* input, int n, unsigned mode, bool bypassOn)
{
    const auto whereText = [&] { return BlockWhere(blocks, n, frames); };
    // The cleared outputs keep a block from before the master bypass from being read as the
    // current one.
    if (masterBypass)
    {
        // The framework copies through its delay line and never calls the block processing.
        for (auto& o : engineOut)
            o.clear();
        return true;
    }
    std::unique_ptr<double[]> in[2];
    std::vector<double> out[2];
    double* inPointers[2];
    double* outPointers[2];
    // RenderBlock gets two channels whatever the rig's width. A mono rig's second input is
    // silence, and both outputs are checked.
    for (int c = 0; c < 2; ++c)
    {
        in[c].reset(new double[static_cast<size_t>(std::max(n, 1))]);
        for (int i = 0; i < n; ++i)
            in[c][static_cast<size_t>(i)] = c < channels ? input[c][i] : 0.0;
        inPointers[c] = in[c].get();
        out[c].assign(static_cast<size_t>(n + 2 * kGuard), SentinelDouble());
        outPointers[c] = out[c].data() + kGuard;
    }
    AllocationTally tally;
    unsigned after = 0;
    {
        // RenderBlock is called directly and not through the host interface, so the rig holds the
        // plug-in's mutex itself. It is taken before the count starts and MXCSR changes, and
        // released after both are done.
        std::lock_guard<std::recursive_mutex> lock(enginePlug->pluginMutex);
        ScopedAllocationCount count;
        WriteMxcsr(mode);
        enginePlug->RenderBlock(inPointers, outPointers, n);
        after = ReadMxcsr();
        WriteMxcsr(kMxcsrDefault);
        tally = count.Tally();
    }
    if (after != (mode & ~kMxcsrStatusFlags))
    {
        Fail("O5 " + whereText() + ": RenderBlock left MXCSR " + Hex(after) + " for a caller's " +
             Hex(mode) + " (expected " + Hex(mode & ~kMxcsrStatusFlags) + ")");
        return false;
    }
    if (tally.allocations != 0 || tally.frees != 0)
    {
        Fail("G10 " + whereText() + ": RenderBlock allocated " + std::to_string(tally.allocations) +
             " times and freed " + std::to_string(tally.frees) + " times");
        return false;
    }
    for (int c = 0; c < 2; ++c)
    {
        engineOut[c].assign(out[c].begin() + kGuard, out[c].begin() + kGuard + n);
        for (int g = 0; g < kGuard; ++g)
        {
            if (DoubleBits(out[c][static_cast<size_t>(g)]) != kDoubleSentinel ||
                DoubleBits(out[c][static_cast<size_t>(kGuard + n + g)]) != kDoubleSentinel)
            {
                Fail("O4 " + whereText() + ": RenderBlock wrote outside the block on channel " +
                     std::to_string(c));
                return false;
            }
        }
        for (int i = 0; i < n; ++i)
        {
            const double v = engineOut[c][static_cast<size_t>(i)];
            const auto at = [&]
            {
                return whereText() + ", engine channel " + std::to_string(c) + " sample " +
                       std::to_string(i) + " = " + DescribeFloat(v);
            };
            if (DoubleBits(v) == kDoubleSentinel)
            {
                Fail("O4 " + whereText() + ": RenderBlock left sample " + std::to_string(i) +
                     " of channel " + std::to_string(c) + " unwritten");
                return false;
            }
            if (bypassOn)
            {
                if (DoubleBits(v) != DoubleBits(in[c][static_cast<size_t>(i)]))
                {
                    Fail("O6 " + at() + ": Bypass on should copy the input " +
                         DescribeFloat(in[c][static_cast<size_t>(i)]));
                    return false;
                }
                continue;
            }
            if (!std::isfinite(v))
            {
                Fail("O1 " + at() + ": not finite");
                return false;
            }
            if (std::fpclassify(v) == FP_SUBNORMAL)
            {
                Fail("O2 " + at() + ": subnormal");
                return false;
            }
            if (std::fabs(v) > kPeakLimit)
            {
                Fail("O3 " + at() + ": above 0.999");
                return false;
            }
        }
    }
    return true;
}

bool Rig::CompareSides(int n, unsigned mode)
{
    // 0x8000 is the flush-to-zero bit of MXCSR. The cast below runs with the default mode back in
    // place, so a double of 1e-40 gives a subnormal float here, while the bundle, rendering under
    // the caller's mode, may give 0.
    const bool flushes = (mode & 0x8000u) != 0;
    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < n; ++i)
        {
            const float expected = static_cast<float>(engineOut[c][static_cast<size_t>(i)]);
            const float got = hostOut[c][static_cast<size_t>(i)];
            if (FloatBits(expected) == FloatBits(got))
                continue;
            // A caller that flushes to zero also flushes the conversion of a tiny double.
            if (flushes && std::fpclassify(expected) == FP_SUBNORMAL && got == 0.0f)
                continue;
            Fail(BlockWhere(blocks, n, frames) + ", channel " + std::to_string(c) + " sample " +
                 std::to_string(i) + ": the bundle gives " + DescribeFloat(got) +
                 ", the library's doubles round to " + DescribeFloat(expected));
            return false;
        }
    }
    return true;
}

bool Rig::CheckParameters()
{
    for (int p = 0; p < kParamTotal && Ok(); ++p)
    {
        const int control = ControlOf(p);
        double lowest = 0.0, highest = 0.0;
        if (enginePlug)
        {
            enginePlug->GetParam(p)->ReadBounds(lowest, highest);
        }
        else
        {
            const HostControlInfo info = host->ControlInfo(control);
            lowest = info.minimum;
            highest = info.maximum;
        }
        const double v = Param(p);
        // NaN is caught by the finite test alone, because it makes both comparisons false.
        if (!std::isfinite(v) || v < lowest || v > highest)
            Fail("parameter " + std::to_string(p) + " holds " + DescribeFloat(v) + ", outside [" +
                 DescribeFloat(lowest) + ", " + DescribeFloat(highest) + "]");
        if (host && engine &&
            DoubleBits(host->ControlValue(control)) != DoubleBits(engine->ControlValue(control)))
            Fail("bundle and library hold parameter " + std::to_string(p) + " as " +
                 DescribeFloat(host->ControlValue(control)) + " and " +
                 DescribeFloat(engine->ControlValue(control)));
    }
    return Ok();
}

std::vector<unsigned char> Rig::GetChunk()
{
    CEffectProcess* p = host ? host.get() : engine.get();
    int32_t size = 0;
    // A size below the header's cannot be a chunk, so it is treated like an error code and gives
    // an empty vector. If the second request fails, the failure is recorded and the bytes are
    // still returned.
    if (!p || p->GetChunkSize(p->ChunkIdentifier(), &size) != kHostNoError ||
        size < kChunkHeaderSize)
    {
        Fail("the chunk size request failed");
        return {};
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(size), 0);
    if (p->GetChunk(p->ChunkIdentifier(), reinterpret_cast<SFicPlugInChunk*>(bytes.data())) !=
        kHostNoError)
        Fail("the chunk request failed");
    return bytes;
}

void Rig::SetChunk(const std::vector<unsigned char>& chunk)
{
    for (CEffectProcess* p : {host.get(), engine.get()})
    {
        if (!p)
            continue;
        // Only a pointer is passed, no length, so the vector has to hold a whole chunk as GetChunk
        // returns it. Both sides are given it even if the first refuses.
        if (p->SetChunk(p->ChunkIdentifier(),
                        reinterpret_cast<const SFicPlugInChunk*>(chunk.data())) != kHostNoError)
            Fail("the set-chunk request failed");
    }
}

CEffectView* Rig::HostView()
{
    // The view is opened on first use and remembered, so later calls give the same one.
    if (!hostView && host)
        hostView = host->OpenView();
    return hostView;
}

// ---------------------------------------------------------------------------------------------
// Reports, covering arrays, files

void FailureLog::Note(const std::string& caseName, const Rig& rig)
{
    if (!rig.Ok())
        Note(caseName, rig.Failure(), rig.FramesBeforeFailure());
}

void FailureLog::Note(const std::string& caseName, const std::string& what, int64_t size)
{
    ++count;
    // A negative smallest size stands for no failure yet. The strict comparison keeps the first of
    // equal sizes.
    if (smallestSize < 0 || size < smallestSize)
    {
        smallestSize = size;
        smallest = caseName + ": " + what;
    }
}

std::string FailureLog::Report() const
{
    std::ostringstream s;
    s << "seed " << seed << ": " << count << " failing case" << (count == 1 ? "" : "s")
      << "; smallest: " << smallest;
    return s.str();
}

// Builds rows so that each pair of levels of any two factors appears in at least one of them. For
// levels {2, 2, 2} there are 3 x 4 = 12 pairs and a row covers 3, so at least 4 rows are needed,
// against 8 for all combinations. The search is greedy, so the result need not be the shortest
// possible. Each level count must be at least 1; fewer than two factors give no rows.
std::vector<std::vector<int>> PairwiseCover(const std::vector<int>& levels, uint64_t seed)
{
    const int factors = static_cast<int>(levels.size());
    // uncovered[f][g] holds the level pairs (a, b) of factors f < g not yet in any row.
    std::vector<std::vector<std::set<std::pair<int, int>>>> uncovered(
        static_cast<size_t>(factors),
        std::vector<std::set<std::pair<int, int>>>(static_cast<size_t>(factors)));
    size_t remaining = 0;
    for (int f = 0; f < factors; ++f)
        for (int g = f + 1; g < factors; ++g)
            for (int a = 0; a < levels[static_cast<size_t>(f)]; ++a)
                for (int b = 0; b < levels[static_cast<size_t>(g)]; ++b)
                {
                    uncovered[static_cast<size_t>(f)][static_cast<size_t>(g)].insert({a, b});
                    ++remaining;
                }
    auto pairCovered = [&](int f, int a, int g, int b)
    {
        // Only f < g is filled above, so the arguments are put in that order; without it a pair
        // asked the other way round would look covered.
        if (f > g)
        {
            std::swap(f, g);
            std::swap(a, b);
        }
        return uncovered[static_cast<size_t>(f)][static_cast<size_t>(g)].count({a, b}) == 0;
    };
    Random random(seed);
    std::vector<std::vector<int>> rows;
    while (remaining > 0)
    {
        std::vector<int> best;
        int bestGain = -1;
        for (int attempt = 0; attempt < 24; ++attempt)
        {
            std::vector<int> row(static_cast<size_t>(factors), -1);
            std::vector<int> order(static_cast<size_t>(factors));
            for (int f = 0; f < factors; ++f)
                order[static_cast<size_t>(f)] = f;
            // A shuffle of the order in which factors are filled. The order matters, as each
            // choice sees only the factors already set.
            for (int i = factors - 1; i > 0; --i)
                std::swap(order[static_cast<size_t>(i)],
                          order[static_cast<size_t>(random.Int(0, i))]);
            // Seed the row with one uncovered pair, then fill the rest greedily.
            bool seeded = false;
            // The seeded pair is the reason the outer loop ends: each row covers at least this one
            // new pair, so the remaining count falls every time.
            for (int f = 0; f < factors && !seeded; ++f)
                for (int g = f + 1; g < factors && !seeded; ++g)
                {
                    auto& set = uncovered[static_cast<size_t>(f)][static_cast<size_t>(g)];
                    if (set.empty())
                        continue;
                    auto it = set.begin();
                    std::advance(it, random.Int(0, static_cast<int>(set.size()) - 1));
                    row[static_cast<size_t>(f)] = it->first;
                    row[static_cast<size_t>(g)] = it->second;
                    seeded = true;
                }
            int gain = 0;
            for (int f : order)
            {
                if (row[static_cast<size_t>(f)] >= 0)
                    continue;
                int bestLevel = 0, bestLevelGain = -1;
                // Levels are tried from a random start with wrap-around, 2, 0, 1 for three levels
                // and start 2. This spreads ties over the levels; with a fixed start the strict
                // comparison below would favour level 0.
                const int start = random.Int(0, levels[static_cast<size_t>(f)] - 1);
                for (int k = 0; k < levels[static_cast<size_t>(f)]; ++k)
                {
                    const int a = (start + k) % levels[static_cast<size_t>(f)];
                    int g = 0;
                    for (int h = 0; h < factors; ++h)
                        if (h != f && row[static_cast<size_t>(h)] >= 0 &&
                            !pairCovered(f, a, h, row[static_cast<size_t>(h)]))
                            ++g;
                    if (g > bestLevelGain)
                    {
                        bestLevelGain = g;
                        bestLevel = a;
                    }
                }
                row[static_cast<size_t>(f)] = bestLevel;
            }
            for (int f = 0; f < factors; ++f)
                for (int g = f + 1; g < factors; ++g)
                    if (!pairCovered(f, row[static_cast<size_t>(f)], g,
                                     row[static_cast<size_t>(g)]))
                        ++gain;
            if (gain > bestGain)
            {
                bestGain = gain;
                best = row;
            }
        }
        // erase returns 1 for a pair that was still open and 0 for one already covered, so the
        // remaining count stays equal to the number of pairs left in the sets.
        for (int f = 0; f < factors; ++f)
            for (int g = f + 1; g < factors; ++g)
                remaining -= uncovered[static_cast<size_t>(f)][static_cast<size_t>(g)].erase(
                    {best[static_cast<size_t>(f)], best[static_cast<size_t>(g)]});
        rows.push_back(best);
    }
    return rows;
}

double StressSeconds(double defaultSeconds)
{
    const char* text = std::getenv("KESTROVANE_THREADS_SECONDS");
    if (!text || !*text)
        return defaultSeconds;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The whole text must be a finite number above zero: "60" gives 60, while "60s", "-3" and
    // "inf" give the default.
    return (end && *end == '\0' && std::isfinite(v) && v > 0.0) ? v : defaultSeconds;
}

TempFolder::TempFolder()
{
    const char* base = std::getenv("KESTROVANE_TEST_TMP");
    std::string root = base && *base ? base : "/tmp";
    std::error_code ignored;
    // An error here is ignored because mkdtemp then fails as well and the path stays empty, which
    // a caller can test.
    std::filesystem::create_directories(root, ignored);
    std::string pattern = root + "/kestrovane-validation-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()))
        path = buffer.data();
}

TempFolder::~TempFolder()
{
    // Without a folder there is nothing to remove. The error_code form does not report a failed
    // removal by an exception, which would end the program if it left a destructor.
    if (!path.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

std::vector<unsigned char> ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>());
}
} // namespace validation
