/*
 * Holds the plug-in's parameters, state, presets and editor, and carries audio between the host's
 * float buffers and the double buffers of the render hook. RenderFromHost takes the mutex and cuts
 * a block into slices; for each one DelayForBypass feeds the delay line and, unless the bypass is
 * on, RenderSlice converts, calls RenderBlock and converts back. Control moves enter through
 * SetParameterFromGUI, and a recalled preset through ReadState, by default one double per
 * parameter. The mutex is recursive because hooks may lock it again while their caller holds it.
 */
#include "platform/IPlugBase.h"

#include "platform/IGraphics.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define KESTROVANE_HOST_MXCSR 1
#else
#include <cfenv>
#endif

namespace
{
// The host's floating-point mode around a render: the conversions run in it unchanged, and it
// comes back with the exception status flags they raised cleared, as the block processing
// leaves it.
class ScopedHostFpStatus
{
public:
#ifdef KESTROVANE_HOST_MXCSR
    ScopedHostFpStatus() noexcept : saved(_mm_getcsr()) {}
    ~ScopedHostFpStatus() noexcept
    {
        // The low six bits of MXCSR are the exception flags; the rest, such as rounding and
        // flush-to-zero, return as they were on entry.
        _mm_setcsr(saved & ~0x3Fu);
    }
#else
    ScopedHostFpStatus() noexcept {}
    ~ScopedHostFpStatus() noexcept
    {
        std::feclearexcept(FE_ALL_EXCEPT);
    }
#endif
    ScopedHostFpStatus(const ScopedHostFpStatus&) = delete;
    ScopedHostFpStatus& operator=(const ScopedHostFpStatus&) = delete;

#ifdef KESTROVANE_HOST_MXCSR
private:
    unsigned int saved;
#endif
};

// "1-1 2-2" gives (1, 1) and (2, 2). Pairs are separated by single spaces, a token of another form
// is skipped, and null gives an empty list.
std::vector<std::pair<int, int>> ParseChannelList(const char* list)
{
    std::vector<std::pair<int, int>> configs;
    const char* p = list;
    while (p && *p)
    {
        int in = 0, out = 0;
        if (std::sscanf(p, "%d-%d", &in, &out) == 2)
            configs.emplace_back(in, out);
        p = std::strchr(p, ' ');
        if (p)
            ++p;
    }
    return configs;
}
} // namespace

IPlugBase::IPlugBase(int nParams, const char* channelIOList, int nPresets, const char* effect,
                     const char* product, const char* maker, int vendorVersion, uint32_t unique,
                     uint32_t makerCode, int latency, bool doesStateChunks, bool hasSideChain)
    : effectName(effect ? effect : ""), productName(product ? product : ""),
      makerName(maker ? maker : ""), version(vendorVersion), uniqueId(unique), makerId(makerCode),
      stateChunks(doesStateChunks), sideChain(hasSideChain)
{
    paramList.resize(static_cast<size_t>(std::max(nParams, 0)));
    paramCount = nParams;
    channelConfigs = ParseChannelList(channelIOList);
    presets.resize(static_cast<size_t>(std::max(nPresets, 0)));
    // One slot more than the largest latency, so the sample being written and the one 8192 back
    // fit the ring together.
    for (auto& ch : delayLine)
        ch.assign(kMaxLatency + 1, 0.0f);
    SetMaxBlockSize(kDefaultMaxBlock);
    ChangeLatency(latency);
}

IPlugBase::~IPlugBase()
{
    // The editor goes first: its controls point into the plug-in.
    attachedEditor = nullptr;
    ownedEditor.reset();
}

void IPlugBase::HandleReset()
{
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
}

void IPlugBase::HandleParamChange(int)
{
    // SetParameterFromGUI calls this with the mutex already held; only a recursive mutex lets the
    // same thread lock it again.
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
}

void IPlugBase::RenderBlock(double** inputs, double** outputs, int nFrames)
{
    // RenderSlice supplies two valid channels even for a mono layout, so neither pointer is
    // tested.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < nFrames; ++i)
            outputs[c][i] = inputs[c][i];
}

bool IPlugBase::WriteState(WDL_HeapBuf& chunk)
{
    return SerializeParams(chunk);
}

int IPlugBase::ReadState(const WDL_HeapBuf& chunk, int startPos)
{
    return UnserializeParams(chunk, startPos);
}

// The caller must supply 8 bytes for each of the paramCount values, since no length is passed to
// check against.
bool IPlugBase::StateMatches(const unsigned char* bytes)
{
    if (!bytes)
        return false;
    for (int i = 0; i < paramCount; ++i)
    {
        double stored = 0.0;
        std::memcpy(&stored, bytes + 8 * i, sizeof(double));
        if (!ValuesMatch(paramList[static_cast<size_t>(i)].value, stored))
            return false;
    }
    return true;
}

int IPlugBase::StateReadEnd(const WDL_HeapBuf& chunk, int startPos) const
{
    // Summed in 64 bits so that a large start cannot overflow. Three parameters from 16 end at 40;
    // a chunk of 39 bytes gives -1.
    const int64_t end = static_cast<int64_t>(startPos) + 8 * static_cast<int64_t>(paramCount);
    return startPos < 0 || end > chunk.GetSize() ? -1 : static_cast<int>(end);
}

void IPlugBase::HandlePresetRecalled() {}

void IPlugBase::ChangeLatency(int samples)
{
    // Sized within the preallocated line: this runs on the audio thread too.
    assert(samples >= 0 && samples <= kMaxLatency);
    // The clamp holds where assert is compiled out; DelayForBypass relies on this range to wrap
    // its read index with one addition.
    latencySamples.store(std::clamp(samples, 0, kMaxLatency), std::memory_order_relaxed);
}

void IPlugBase::TouchHostControl(int) {}
void IPlugBase::SendHostControlValue(int, double) {}
void IPlugBase::ReleaseHostControl(int) {}
int IPlugBase::IdentifyHost() const
{
    return 0;
}

IParam* IPlugBase::GetParam(int idx)
{
    if (idx < 0 || idx >= NParams())
        return nullptr;
    return &paramList[static_cast<size_t>(idx)];
}

const IParam* IPlugBase::GetParam(int idx) const
{
    if (idx < 0 || idx >= NParams())
        return nullptr;
    return &paramList[static_cast<size_t>(idx)];
}

void IPlugBase::SetParameterFromGUI(int paramIdx, double normalised)
{
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    IParam* param = GetParam(paramIdx);
    // A NaN stops here so that neither the host nor the hook hears of a change that was not
    // stored.
    if (!param || std::isnan(normalised))
        return;
    param->ApplyNormalised(normalised);
    SendHostControlValue(paramIdx, normalised);
    // Runs last, so the hook finds the new value already in place.
    HandleParamChange(paramIdx);
}

void IPlugBase::SendAllValuesToHost()
{
    // Host automation may be writing the values on its own thread.
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    for (int i = 0; i < NParams(); ++i)
    {
        const IParam& p = paramList[static_cast<size_t>(i)];
        if (!p.IsConfigured())
            continue;
        SendHostControlValue(i, p.CurrentNormalised());
        // The host shows a value sent to its control, and so does the editor: after a state or
        // program file is read, the knobs stand where the values are.
        if (attachedEditor)
            attachedEditor->PushParamToControls(i, p.value, false);
    }
}

void IPlugBase::BindEditor(IGraphics* editor)
{
    ownedEditor.reset(editor);
    if (editor)
    {
        for (int i = 0; i < NParams(); ++i)
        {
            const IParam& p = paramList[static_cast<size_t>(i)];
            if (p.IsConfigured())
                editor->PushParamToControls(i, p.value, false);
        }
        editor->PrepDraw();
    }
    // Recorded last, so SendAllValuesToHost reaches the new editor only once its controls are
    // filled and its surface is ready.
    attachedEditor = editor;
}

int IPlugBase::VersionNumber(bool decimal) const
{
    if (!decimal)
        return version;
    // Packed as major, minor, patch from the high bits down: 0x010005 is 1.0.5 and gives 10005.
    const int major = (version >> 16) & 0xFFFF;
    const int minor = (version >> 8) & 0xFF;
    const int patch = version & 0xFF;
    return major * 10000 + minor * 100 + patch;
}

std::string IPlugBase::VersionText() const
{
    char text[32];
    std::snprintf(text, sizeof(text), "v%d.%d.%d", (version >> 16) & 0xFFFF, (version >> 8) & 0xFF,
                  version & 0xFF);
    return text;
}

std::string IPlugBase::ArchitectureText()
{
#if defined(__x86_64__) || defined(_M_X64)
    return "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#elif defined(__aarch64__)
    return "arm64";
#else
    return "unknown";
#endif
}

bool IPlugBase::SerializeParams(WDL_HeapBuf& chunk)
{
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    bool ok = true;
    // Put stands before ok in the condition, so later values are still written after one has
    // failed.
    for (int i = 0; i < paramCount && i < NParams(); ++i)
        ok = chunk.Put(paramList[static_cast<size_t>(i)].value) && ok;
    return ok;
}

int IPlugBase::UnserializeParams(const WDL_HeapBuf& chunk, int startPos)
{
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    int pos = startPos;
    // A negative position from Read ends the loop, and values already applied stay changed;
    // StateReadEnd can be asked first to avoid that.
    for (int i = 0; i < paramCount && i < NParams() && pos >= 0; ++i)
    {
        double v = 0.0;
        pos = chunk.Read(&v, pos);
        if (pos >= 0)
            paramList[static_cast<size_t>(i)].SetClamped(v);
    }
    return pos;
}

bool IPlugBase::ValuesMatch(double live, double stored)
{
    // The difference of the two floats, taken in double, against 1e-5 itself: 1e-5f lies below
    // 1e-5, so a float comparison would refuse the difference of exactly that float.
    const double a = static_cast<float>(live);
    const double b = static_cast<float>(stored);
    // The tolerance is absolute: 20 and 20.00002 do not match. A NaN on either side matches
    // nothing.
    return std::fabs(a - b) < 1e-5;
}

std::string IPlugBase::CurrentPresetName() const
{
    if (currentPreset < 0 || currentPreset >= NPresets())
        return "";
    return presets[static_cast<size_t>(currentPreset)].name;
}

void IPlugBase::DropUnusedPresets()
{
    presets.erase(std::remove_if(presets.begin(), presets.end(),
                                 [](const Preset& p) { return !p.initialized; }),
                  presets.end());
    // Only brings the index back into range: 5 with three slots left becomes 2. The inner max
    // keeps the upper bound at 0 when no slot is left.
    currentPreset = std::clamp(currentPreset, 0, std::max(0, NPresets() - 1));
}

bool IPlugBase::RecallPreset(int idx)
{
    if (idx < 0 || idx >= NPresets() || !presets[static_cast<size_t>(idx)].initialized)
        return false;
    // Set before the state is read, so ReadState and the recall hook see the new index.
    currentPreset = idx;
    ReadState(presets[static_cast<size_t>(idx)].chunk, 0);
    HandlePresetRecalled();
    return true;
}

bool IPlugBase::SerializePresets(WDL_HeapBuf& chunk)
{
    bool ok = true;
    for (const Preset& p : presets)
        ok = chunk.Append(p.chunk.Get(), p.chunk.GetSize()) && ok;
    return ok;
}

void IPlugBase::SetActiveChannels(int nInputs, int nOutputs)
{
    activeInputs = std::clamp(nInputs, 0, 2);
    activeOutputs = std::clamp(nOutputs, 0, 2);
}

void IPlugBase::SetMaxBlockSize(int frames)
{
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    // The buffers only grow. The mutex keeps a render from using them while they are reallocated.
    if (frames <= maxBlock)
        return;
    maxBlock = frames;
    // Two channels in, two out, a silent input and a discarded output for the mono layout.
    inputStore.assign(static_cast<size_t>(maxBlock) * 3, 0.0);
    outputStore.assign(static_cast<size_t>(maxBlock) * 3, 0.0);
}

void IPlugBase::RenderFromHost(const float* const* inputs, float* const* outputs, int nFrames)
{
    if (nFrames < 0)
        nFrames = 0;
    // Declared before the lock, so it covers the whole call and the mode is restored after the
    // mutex is released.
    const ScopedHostFpStatus fpStatus;
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    if (nFrames == 0)
    {
        // An empty block still reaches RenderBlock once, with 0 frames.
        if (!masterBypass)
            RenderSlice(inputs, outputs, 0, 0);
        return;
    }
    // Longer blocks than the buffers take are processed in slices; the output is the same.
    for (int offset = 0; offset < nFrames; offset += maxBlock)
    {
        // 10000 frames with a maxBlock of 4096 run as 4096, 4096 and 1808.
        const int n = std::min(maxBlock, nFrames - offset);
        // Must come before RenderSlice: a host may pass one buffer as input and output, and
        // rendering first would put processed sound into the delay line.
        DelayForBypass(inputs, outputs, offset, n);
        if (!masterBypass)
            RenderSlice(inputs, outputs, offset, n);
    }
}

void IPlugBase::RenderSlice(const float* const* inputs, float* const* outputs, int offset, int n)
{
    double* in[2] = {inputStore.data(), inputStore.data() + maxBlock};
    double* out[2] = {outputStore.data(), outputStore.data() + maxBlock};
    double* silentInput = inputStore.data() + 2 * static_cast<size_t>(maxBlock);
    double* discardedOutput = outputStore.data() + 2 * static_cast<size_t>(maxBlock);
    for (int c = 0; c < 2; ++c)
    {
        if (c < activeInputs && inputs && inputs[c])
        {
            for (int i = 0; i < n; ++i)
                in[c][i] = inputs[c][offset + i];
        }
        else
        {
            // Cleared for every slice, because RenderBlock gets a writable pointer and may have
            // changed it.
            std::fill(silentInput, silentInput + n, 0.0);
            in[c] = silentInput;
        }
        if (c >= activeOutputs || !outputs || !outputs[c])
            out[c] = discardedOutput;
    }
    RenderBlock(in, out, n);
    for (int c = 0; c < activeOutputs && c < 2; ++c)
    {
        if (!outputs || !outputs[c])
            continue;
        for (int i = 0; i < n; ++i)
            outputs[c][offset + i] = static_cast<float>(out[c][i]);
    }
}

void IPlugBase::DelayForBypass(const float* const* inputs, float* const* outputs, int offset, int n)
{
    const int size = kMaxLatency + 1;
    // Read once, so both channels use the same delay for the slice even if it changes meanwhile.
    const int latency = latencySamples.load(std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c)
    {
        const float* in = (c < activeInputs && inputs && inputs[c]) ? inputs[c] + offset : nullptr;
        float* line = delayLine[c].data();
        if (!masterBypass)
        {
            // Only fed: the input goes into the ring in at most two straight runs.
            for (int done = 0, w = delayWrite; done < n;)
            {
                // From slot 8000 a block of 500 runs 193 samples to the end of the ring, then 307
                // from its start.
                const int run = std::min(n - done, size - w);
                // Silence is written for a missing input, so that old samples do not come out
                // later under bypass.
                if (in)
                    std::copy(in + done, in + done + run, line + w);
                else
                    std::fill(line + w, line + w + run, 0.0f);
                done += run;
                w = 0;
            }
            continue;
        }
        float* out = (c < activeOutputs && outputs && outputs[c]) ? outputs[c] + offset : nullptr;
        int w = delayWrite;
        for (int i = 0; i < n; ++i)
        {
            // Written first, so a latency of 0 passes the sample straight through.
            line[w] = in ? in[i] : 0.0f;
            // Write slot 10 with a latency of 64 gives -54, which wraps to 8139.
            int r = w - latency;
            if (r < 0)
                r += size;
            if (out)
                out[i] = line[r];
            if (++w == size)
                w = 0;
        }
    }
    // Moved once for both channels, in bypass or not, so the line holds the latest input whenever
    // the bypass is engaged.
    delayWrite = (delayWrite + n) % size;
}
