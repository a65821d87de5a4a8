// G7: not-a-number, infinite, huge and subnormal samples injected at the start, middle and end
// of blocks in every voicing. Every block stays sound, and one second after the last bad sample
// the output is that of a fresh instance fed the same clean tail, to 1e-6.

#include "validation/ValidationRig.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

using namespace validation;

namespace
{
// The value is held as a double for both sample types and converted to the type under test only
// when it is injected.
struct BadSample
{
    const char* name;
    double value;
};

// Each of these survives the conversion to float as the intended kind of value. The f suffix in
// -1e-40f rounds to a float first, so the double holds exactly a subnormal float.
const BadSample kFloatBadSamples[] = {
    {"NaN", std::numeric_limits<double>::quiet_NaN()},
    {"+inf", std::numeric_limits<double>::infinity()},
    {"-inf", -std::numeric_limits<double>::infinity()},
    {"FLT_MAX", FLT_MAX},
    {"-FLT_MAX", -FLT_MAX},
    {"1e30", 1e30},
    {"smallest subnormal float", static_cast<double>(std::numeric_limits<float>::denorm_min())},
    {"-1e-40 (subnormal float)", static_cast<double>(-1e-40f)},
};
// Values only a caller of the block processing itself can pass: beyond the float range.
const BadSample kDoubleBadSamples[] = {
    {"1e300", 1e300},
    {"-DBL_MAX", -DBL_MAX},
    {"smallest subnormal double", std::numeric_limits<double>::denorm_min()},
    {"-1e-310 (subnormal double)", -1e-310},
    {"NaN", std::numeric_limits<double>::quiet_NaN()},
    {"-inf", -std::numeric_limits<double>::infinity()},
};

enum class Position
{
    Start,
    Middle,
    End
};
// For the 256-sample blocks used here the three positions are 0, 128 and 255.
int IndexIn(Position p, int blockSize)
{
    return p == Position::Start ? 0 : p == Position::Middle ? blockSize / 2 : blockSize - 1;
}
const char* PositionName(Position p)
{
    return p == Position::Start    ? "block start"
           : p == Position::Middle ? "block middle"
                                   : "block end";
}

// Both instances of a case must go through this same setup; any difference in rate, gain,
// saturation or voicing would appear in the tails as if the bad samples had caused it.
void Configure(Rig& rig, double rate, int voicing)
{
    rig.SetSampleRate(rate);
    rig.Initialize();
    rig.SetParam(kParamInGain, 12.0);
    rig.SetParam(kParamSaturation, 100.0);
    rig.SetParam(kParamMode, voicing);
}

// Output of one rig as doubles per channel (engine side if it has one, else host floats).
struct Taken
{
    // A side the rig lacks, or the second host channel in mono, stays empty, and the tail
    // comparison then has nothing to compare there.
    std::vector<double> host[2], engine[2];
    void Take(const Rig& rig)
    {
        if (rig.HasHost())
            for (int c = 0; c < rig.Channels(); ++c)
                host[c].insert(host[c].end(), rig.HostOutput(c).begin(), rig.HostOutput(c).end());
        if (rig.HasEngine())
            for (int c = 0; c < 2; ++c)
                engine[c].insert(engine[c].end(), rig.EngineOutput(c).begin(),
                                 rig.EngineOutput(c).end());
    }
};

// Empty when every pair from frame `from` on lies within 1e-6.
std::string CompareTails(const Taken& a, const Taken& b, size_t from)
{
    for (int side = 0; side < 2; ++side)
        for (int c = 0; c < 2; ++c)
        {
            const std::vector<double>& x = side == 0 ? a.host[c] : a.engine[c];
            const std::vector<double>& y = side == 0 ? b.host[c] : b.engine[c];
            // Only frames both recordings have are compared, so an empty pair passes.
            for (size_t i = from; i < std::min(x.size(), y.size()); ++i)
                if (!(std::fabs(x[i] - y[i]) <= 1e-6))
                    return std::string(side == 0 ? "host" : "engine") + " channel " +
                           std::to_string(c) + " tail frame " + std::to_string(i) + ": " +
                           DescribeFloat(x[i]) + " where a fresh instance gives " +
                           DescribeFloat(y[i]);
        }
    return {};
}

// One case: clean pre-roll, four blocks with one bad sample each (alternating channels), then
// the clean tail, also fed to a fresh instance from its first frame.
template <typename Sample>
void RunCase(Side side, int channels, double rate, int voicing, double badValue, Position position,
             uint64_t seed, FailureLog& log, const std::string& name, int64_t& frames)
{
    const int blockSize = 256;
    Rig hostile(channels, side);
    Configure(hostile, rate, voicing);
    SignalSource source(SignalKind::Noise, rate, seed, 0.5);
    std::vector<float> floats[2];
    std::vector<Sample> samples[2];
    // Feeds one block to one rig. The noise source moves on with every call, so this suits the
    // part only the first instance hears; the tail has to be generated once and shared.
    auto feed = [&](Rig& rig, int n, bool bad, int badChannel)
    {
        for (auto& f : floats)
            f.resize(static_cast<size_t>(n));
        source.Fill(floats[0].data(), floats[1].data(), n);
        // The noise is made as floats and widened if needed, so the double path receives the same
        // clean values as the float path.
        for (int c = 0; c < 2; ++c)
            samples[c].assign(floats[c].begin(), floats[c].end());
        if (bad)
            samples[badChannel][static_cast<size_t>(IndexIn(position, n))] =
                static_cast<Sample>(badValue);
        const Sample* in[2] = {samples[0].data(), samples[1].data()};
        // The choice is made at compile time, and the branch not taken is discarded for this
        // sample type, so each call sees only the pointer type it is meant for.
        if constexpr (sizeof(Sample) == sizeof(float))
            rig.Process(in, n);
        else
            rig.ProcessDoubles(in, n);
    };
    // At 44100 this is 4410 / 256 = 17 whole blocks, which puts running signal into the instance
    // before the first bad sample.
    const int64_t preRoll = static_cast<int64_t>(0.1 * rate) / blockSize;
    for (int64_t b = 0; b < preRoll && hostile.Ok(); ++b)
        feed(hostile, blockSize, false, 0);
    // In stereo the bad samples hit channels 0, 1, 0, 1; in mono all four go to channel 0, the
    // only one in use.
    for (int b = 0; b < 4 && hostile.Ok(); ++b)
        feed(hostile, blockSize, true, channels == 2 ? b % 2 : 0);

    // The clean tail, the same samples to both instances.
    Rig fresh(channels, side);
    Configure(fresh, rate, voicing);
    Taken hostileTail, freshTail;
    // At 44100 this gives 48510 / 256 + 1 = 190 blocks, or 48640 frames, which leaves 4540 frames
    // to compare after the first second.
    const int64_t tailBlocks = static_cast<int64_t>(1.1 * rate) / blockSize + 1;
    for (int64_t b = 0; b < tailBlocks && hostile.Ok() && fresh.Ok(); ++b)
    {
        for (auto& f : floats)
            f.resize(blockSize);
        // Filled once per block and given to both rigs; a second fill would hand them different
        // noise and make the comparison meaningless.
        source.Fill(floats[0].data(), floats[1].data(), blockSize);
        for (int c = 0; c < 2; ++c)
            samples[c].assign(floats[c].begin(), floats[c].end());
        const Sample* in[2] = {samples[0].data(), samples[1].data()};
        for (Rig* rig : {&hostile, &fresh})
        {
            if constexpr (sizeof(Sample) == sizeof(float))
                rig->Process(in, blockSize);
            else
                rig->ProcessDoubles(in, blockSize);
        }
        hostileTail.Take(hostile);
        freshTail.Take(fresh);
    }
    frames += hostile.Frames();
    log.Note(name + " (instance given the bad samples)", hostile);
    log.Note(name + " (fresh instance)", fresh);
    // If either rig stopped, the tails are cut short, and the failure has already been noted
    // above.
    if (!hostile.Ok() || !fresh.Ok())
        return;
    const std::string d =
        CompareTails(hostileTail, freshTail, static_cast<size_t>(std::ceil(rate)));
    if (!d.empty())
        log.Note(name, "one second after the last bad sample: " + d, hostile.Frames());
}
} // namespace

TEST(KestrovaneBundle, HostileInputLeavesNoTraceAfterOneSecond)
{
    const uint64_t seed = 0x4B31A7E5C0DE0007ull;
    const Position positions[] = {Position::Start, Position::Middle, Position::End};
    FailureLog log(seed);
    int64_t frames = 0;
    int cases = 0;
    for (int voicing = 0; voicing < kVoicings; ++voicing)
        for (const BadSample& bad : kFloatBadSamples)
            for (Position position : positions)
            {
                // Counted before the skip, so the seed, channel count and rate tied to a case
                // number are the same in full and reduced runs. Case 15, for example, is mono at
                // 96000.
                ++cases;
                if (kReducedRun && cases % 10 != 0)
                    continue;
                const int channels = cases % 3 == 0 ? 1 : 2;
                const double rate = cases % 5 == 0 ? 96000.0 : 44100.0;
                std::ostringstream name;
                name << bad.name << " at the " << PositionName(position) << ", voicing " << voicing
                     << ", " << (channels == 1 ? "mono" : "stereo") << ", rate " << rate;
                RunCase<float>(Side::Both, channels, rate, voicing, bad.value, position,
                               seed + static_cast<uint64_t>(cases), log, name.str(), frames);
            }
    // Straight into the block processing, with doubles no host buffer can hold.
    for (int voicing = 0; voicing < kVoicings; ++voicing)
        for (const BadSample& bad : kDoubleBadSamples)
        {
            // The count carries on from the float cases, so no seed is used twice.
            ++cases;
            if (kReducedRun && cases % 5 != 0)
                continue;
            // Each value gets one position here instead of all three, taken in turn from the case
            // number: remainder 0 is the start, 1 the middle, 2 the end.
            const Position position = positions[static_cast<size_t>(cases % 3)];
            std::ostringstream name;
            name << "double " << bad.name << " at the " << PositionName(position) << ", voicing "
                 << voicing << ", engine only, rate 44100";
            // Engine only, since these values need the double entry; converting 1e300 to float
            // would not give a usable value.
            RunCase<double>(Side::Engine, 2, 44100.0, voicing, bad.value, position,
                            seed + static_cast<uint64_t>(cases), log, name.str(), frames);
        }
    std::printf("[ figures  ] G7: %d cases, %" PRId64
                " frames in the instances given bad samples\n",
                cases, frames);
    // Judged once at the end, so one bad case does not keep the others from running and the report
    // covers them all.
    EXPECT_TRUE(log.Empty()) << log.Report();
}
