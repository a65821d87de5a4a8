// G5: "Bypass" toggled every 1, 2, 3, 10 and 100 blocks, inside each of the three fade-ins (the
// reset's 0.1 s, the switch's own 0.15 s, the state read's 0.35 s), with state reads landing in
// the middle of running fades.

#include "validation/ValidationRig.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

using namespace validation;

namespace
{
enum class FadeContext
{
    Reset,      // toggling starts inside the 0.1 s fade of a reset at a new rate
    Switch,     // the first fade is the switch's own 0.15 s
    StateRead,  // toggling starts inside the 0.35 s fade of a state read
    StateReads, // state reads keep landing between the toggles
};
const char* ContextName(FadeContext c)
{
    switch (c)
    {
    case FadeContext::Reset:
        return "inside the reset fade";
    case FadeContext::Switch:
        return "inside the switch fade";
    case FadeContext::StateRead:
        return "inside the state-read fade";
    case FadeContext::StateReads:
        return "with state reads during fades";
    }
    return "?";
}

// The chunk with one audio parameter's double replaced (the state's values follow its header).
std::vector<unsigned char> WithValue(std::vector<unsigned char> chunk, int param, double value)
{
    const size_t stateBytes = chunk.size() - kChunkHeaderSize;
    const size_t offset = kChunkHeaderSize + stateBytes - 8 * static_cast<size_t>(5 - param);
    std::memcpy(chunk.data() + offset, &value, sizeof(value));
    return chunk;
}
} // namespace

TEST(KestrovaneBundle, BypassTogglesInsideEveryFadeKeepBlocksSound)
{
    const uint64_t seed = 0x4B31A7E5C0DE0005ull;
    const int periods[] = {1, 2, 3, 10, 100};
    const FadeContext contexts[] = {FadeContext::Reset, FadeContext::Switch, FadeContext::StateRead,
                                    FadeContext::StateReads};
    const int blockSizes[] = {64, 1, 512};
    const double rates[] = {44100, 96000};

    FailureLog log(seed);
    Random random(seed);
    int64_t toggles = 0, stateReads = 0, frames = 0;
    int index = 0;
    for (int period : periods)
        for (FadeContext context : contexts)
            for (int blockSize : blockSizes)
                for (double rate : rates)
                {
                    ++index;
                    std::ostringstream name;
                    name << "toggle every " << period << " blocks " << ContextName(context)
                         << ", blocks of " << blockSize << ", rate " << rate;
                    const int channels = index % 3 == 0 ? 1 : 2;
                    Rig rig(channels, Side::Both);
                    rig.SetSampleRate(context == FadeContext::Reset ? rate : 44100.0);
                    rig.Initialize();
                    rig.SetParam(kParamSaturation, 40.0 + 10.0 * (index % 7));
                    rig.SetParam(kParamInGain, 12.0);
                    rig.SetParam(kParamMode, index % kVoicings);
                    SignalSource source(SignalKind::Noise, rate,
                                        seed + static_cast<uint64_t>(index), 0.9);
                    std::vector<float> buffer[2];
                    auto feed = [&](int64_t count)
                    {
                        for (int64_t b = 0; b < count && rig.Ok(); ++b)
                        {
                            for (auto& ch : buffer)
                                ch.resize(static_cast<size_t>(blockSize));
                            source.Fill(buffer[0].data(), buffer[1].data(), blockSize);
                            const float* in[2] = {buffer[0].data(), buffer[1].data()};
                            rig.Process(in, blockSize);
                        }
                    };
                    if (context != FadeContext::Reset)
                    {
                        // Let the construction fade end, so the case's own fade is the first.
                        feed(static_cast<int64_t>(0.2 * 44100.0) / blockSize + 1);
                    }
                    if (context == FadeContext::StateRead)
                    {
                        rig.SetChunk(rig.GetChunk());
                        ++stateReads;
                    }
                    const int64_t blocksWanted =
                        std::max<int64_t>(static_cast<int64_t>(0.6 * rate * kWorkScale) / blockSize,
                                          4 * static_cast<int64_t>(period));
                    bool on = false;
                    for (int64_t b = 0; b < blocksWanted && rig.Ok(); ++b)
                    {
                        if (b % period == 0)
                        {
                            on = !on;
                            rig.SetParam(kParamBypass, on ? 1.0 : 0.0);
                            ++toggles;
                        }
                        if (context == FadeContext::StateReads && b % period == period / 2 &&
                            random.Chance(0.5))
                        {
                            // A state with another saturation, read while a fade runs.
                            rig.SetChunk(WithValue(rig.GetChunk(), kParamSaturation,
                                                   random.Uniform(0.0, 100.0)));
                            ++stateReads;
                        }
                        feed(1);
                    }
                    frames += rig.Frames();
                    log.Note(name.str(), rig);
                }
    std::printf("[ figures  ] G5: %d cases, %" PRId64 " toggles, %" PRId64 " state reads, %" PRId64
                " frames per side\n",
                index, toggles, stateReads, frames);
    EXPECT_TRUE(log.Empty()) << log.Report();
}
