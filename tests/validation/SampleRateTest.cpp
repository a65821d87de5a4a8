// G6: sample-rate changes in sequence after a block before any reset. Resets at the same rate
// change no output bit; one second after each change the output is that of a fresh instance
// prepared at the new rate and fed the same input, to 1e-6.

#include "validation/ValidationRig.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

using namespace validation;

namespace
{
// One row of the case table. The channel count is fixed when a rig is created; Configure writes
// the other four values as parameters. Bypass is not among them, so a rig keeps the Bypass setting
// it was created with.
struct RateCase
{
    int channels;
    int voicing;
    double saturation;
    double inGainDb;
    double outGainDb;
};

void Configure(Rig& rig, const RateCase& c)
{
    rig.SetParam(kParamInGain, c.inGainDb);
    rig.SetParam(kParamOutGain, c.outGainDb);
    rig.SetParam(kParamSaturation, c.saturation);
    rig.SetParam(kParamMode, c.voicing);
}

struct Captured
{
    std::vector<float> host[2];
    std::vector<double> engine[2];
    // Appends the rig's latest block, so one call after each Process builds a continuous stream
    // per channel. The host side has only as many channels as the rig, while the engine is
    // rendered with two, so for a mono rig host[1] stays empty and engine[1] holds the second
    // channel.
    void Take(const Rig& rig)
    {
        for (int ch = 0; ch < rig.Channels(); ++ch)
            host[ch].insert(host[ch].end(), rig.HostOutput(ch).begin(), rig.HostOutput(ch).end());
        for (int ch = 0; ch < 2; ++ch)
            engine[ch].insert(engine[ch].end(), rig.EngineOutput(ch).begin(),
                              rig.EngineOutput(ch).end());
    }
};

// Largest difference from frame `from` on, and where it is.
template <typename T>
double LargestDifference(const std::vector<T>& a, const std::vector<T>& b, size_t from, size_t& at)
{
    double largest = 0.0;
    at = 0;
    // Stops at the end of the shorter stream; a start past that end gives 0. The position found
    // counts from the start of the stream, not from the first frame compared.
    for (size_t i = from; i < std::min(a.size(), b.size()); ++i)
    {
        const double d = std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
        if (!(d <= largest))
        {
            largest = d;
            at = i;
        }
    }
    return largest;
}
} // namespace

TEST(KestrovaneBundle, SampleRateChangesSettleOnAFreshInstance)
{
    const uint64_t seed = 0x4B31A7E5C0DE0006ull;
    const double sequence[] = {44100, 48000, 44100.5, 96000, 22050, 192000, 44100};
    const RateCase cases[] = {{2, 0, 100, 12, 0}, {2, 2, 60, 0, -3},   {2, 5, 100, 24, 0},
                              {1, 3, 80, 6, 6},   {2, 4, 100, 18, -6}, {1, 1, 70, 12, 0}};
    const double segmentSeconds = kReducedRun ? 1.2 : 1.5;
    const int blockSize = 256;

    FailureLog log(seed);
    int64_t frames = 0, changes = 0;
    double largestSettled = 0.0;
    for (size_t k = 0; k < std::size(cases); ++k)
    {
        // A reduced run keeps rows 0 and 3, one stereo and one mono.
        if (kReducedRun && k % 3 != 0)
            continue;
        const RateCase& c = cases[k];
        std::ostringstream caseName;
        caseName << (c.channels == 1 ? "mono" : "stereo") << ", voicing " << c.voicing
                 << ", saturation " << c.saturation << " %, in " << c.inGainDb << " dB";
        Rig main(c.channels, Side::Both), twin(c.channels, Side::Both);
        // The 44100 passed here has no effect on noise, which draws one random number per sample
        // whatever the rate, so one source can feed the whole sequence of rates. Adding k to the
        // seed gives each case its own noise.
        SignalSource source(SignalKind::Noise, 44100.0, seed + k, 0.8);
        std::vector<float> buffer[2];
        auto next = [&](int n)
        {
            for (auto& b : buffer)
                b.resize(static_cast<size_t>(n));
            source.Fill(buffer[0].data(), buffer[1].data(), n);
        };

        // A block before any reset; it reports the pending latency itself.
        next(blockSize);
        {
            const float* in[2] = {buffer[0].data(), buffer[1].data()};
            main.Process(in, blockSize);
            twin.Process(in, blockSize);
        }
        // The settings are written after the first block and before the first change, so that
        // block ran with the values from creation, and what it left behind has to be gone by the
        // settling time.
        Configure(main, c);
        Configure(twin, c);

        for (double rate : sequence)
        {
            const std::string where = caseName.str() + ", change to " + DescribeFloat(rate);
            main.SetSampleRate(rate);
            main.Initialize();
            twin.SetSampleRate(rate);
            twin.Initialize();
            ++changes;
            // A new reference for each rate, with no state from earlier blocks or rates. From here
            // on it gets the same buffers as the other two.
            Rig fresh(c.channels, Side::Both);
            fresh.SetSampleRate(rate);
            fresh.Initialize();
            Configure(fresh, c);

            // At 44100 Hz and 1.5 s this is 66150 frames. The comparison starts at frame 44100,
            // which leaves the last 22050 frames to judge.
            const int64_t segment = static_cast<int64_t>(segmentSeconds * rate);
            Captured mainOut, twinOut, freshOut;
            bool extraReset = false;
            for (int64_t done = 0; done < segment && main.Ok() && twin.Ok() && fresh.Ok();)
            {
                // Only main gets this reset; twin shows what the output would have been without
                // it. The test runs between blocks, so at 44100 Hz and 1.5 s the half, 33075, is
                // first passed after 130 blocks, at frame 33280. That is before the settled part,
                // so the comparison with the fresh instance covers this reset too.
                if (!extraReset && done >= segment / 2)
                {
                    // A reset at the same rate (and, for a fractional rate, at another fraction
                    // of the same integer rate) changes nothing.
                    extraReset = true;
                    // 44100.5 becomes 44100.9, another value with the same integer part. Whole
                    // rates are set again unchanged.
                    main.SetSampleRate(rate == std::floor(rate) ? rate : std::floor(rate) + 0.9);
                    main.Initialize();
                }
                const int n = static_cast<int>(std::min<int64_t>(blockSize, segment - done));
                next(n);
                const float* in[2] = {buffer[0].data(), buffer[1].data()};
                main.Process(in, n);
                twin.Process(in, n);
                fresh.Process(in, n);
                mainOut.Take(main);
                twinOut.Take(twin);
                freshOut.Take(fresh);
                done += n;
            }
            log.Note(where + " (changed instance)", main);
            log.Note(where + " (twin without the extra reset)", twin);
            log.Note(where + " (fresh instance)", fresh);
            // The memcmp below reads as many bytes from twin as main holds, so it needs streams of
            // equal length, which a failed rig no longer guarantees. The break ends only this
            // case; the next one starts with new rigs.
            if (!main.Ok() || !twin.Ok() || !fresh.Ok())
                break;
            // Rounded up so that a full second has passed: 44100.5 gives frame 44101.
            const size_t settled = static_cast<size_t>(std::ceil(rate));
            for (int ch = 0; ch < 2; ++ch)
            {
                if (ch < c.channels &&
                    (mainOut.host[ch] != twinOut.host[ch] ||
                     std::memcmp(mainOut.engine[ch].data(), twinOut.engine[ch].data(),
                                 mainOut.engine[ch].size() * sizeof(double)) != 0))
                    log.Note(where,
                             "a reset at the same rate changed the output of channel " +
                                 std::to_string(ch),
                             main.Frames());
                size_t at = 0;
                // The engine's second channel is compared for mono rigs as well; the host's exists
                // only for the rig's own channels.
                const double engineDiff =
                    LargestDifference(mainOut.engine[ch], freshOut.engine[ch], settled, at);
                largestSettled = std::max(largestSettled, engineDiff);
                if (!(engineDiff <= 1e-6))
                    log.Note(where,
                             "one second after the change the engine's channel " +
                                 std::to_string(ch) + " differs from a fresh instance by " +
                                 DescribeFloat(engineDiff) + " at segment frame " +
                                 std::to_string(at),
                             main.Frames());
                if (ch < c.channels)
                {
                    const double hostDiff =
                        LargestDifference(mainOut.host[ch], freshOut.host[ch], settled, at);
                    if (!(hostDiff <= 1e-6))
                        log.Note(where,
                                 "one second after the change the host's channel " +
                                     std::to_string(ch) + " differs from a fresh instance by " +
                                     DescribeFloat(hostDiff) + " at segment frame " +
                                     std::to_string(at),
                                 main.Frames());
                }
            }
        }
        frames += main.Frames();
    }
    std::printf("[ figures  ] G6: %" PRId64 " rate changes, %" PRId64
                " frames in the changed instances, largest settled difference %g\n",
                changes, frames, largestSettled);
    EXPECT_TRUE(log.Empty()) << log.Report();
}
