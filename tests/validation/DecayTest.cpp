// G9: after loud noise, digital silence in gives output below 1e-7 within one second and exactly
// zero within two, in every voicing.

#include "validation/ValidationRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <sstream>

using namespace validation;

namespace
{
// Gains are in decibels and saturation in percent. Together with the rates and voicings they form
// the grid of cases.
struct Drive
{
    double inGainDb, saturation, outGainDb;
};

// The first sample of the silence that breaks the bound for its time, or empty.
template <typename T>
std::string CheckSilence(const std::vector<T>& out, int64_t silenceStart, double rate,
                         const char* side, int channel)
{
    // An output that ends before silenceStart leaves nothing to examine and counts as a pass, so
    // the caller must have collected the whole run first.
    for (size_t i = static_cast<size_t>(silenceStart); i < out.size(); ++i)
    {
        // Time counts from the first silent sample. At 44100 with silence from sample 13230,
        // sample 57330 is at t = 1.0 and is the first one held to the 1e-7 bound.
        const double t = static_cast<double>(static_cast<int64_t>(i) - silenceStart) / rate;
        const double v = static_cast<double>(out[i]);
        // Both halves also catch NaN: it differs from 0.0, and the negated comparison is true for
        // it, where a plain >= 1e-7 would let it through. Negative zero equals 0.0 and passes.
        if ((t >= 2.0 && v != 0.0) || (t >= 1.0 && !(std::fabs(v) < 1e-7)))
        {
            std::ostringstream s;
            s << side << " channel " << channel << " is " << DescribeFloat(v) << " " << t
              << " s into the silence (bound " << (t >= 2.0 ? "exactly 0" : "1e-7") << ")";
            return s.str();
        }
    }
    return {};
}
} // namespace

TEST(KestrovaneBundle, SilenceAfterLoudNoiseDecaysToExactZero)
{
    const uint64_t seed = 0x4B31A7E5C0DE0009ull;
    const double rates[] = {22050, 44100, 96000, 192000};
    const Drive drives[] = {{24.0, 100.0, 24.0}, {0.0, 50.0, 0.0}, {12.0, 100.0, -12.0}};
    const int blockSize = 512;
    FailureLog log(seed);
    int64_t frames = 0;
    int cases = 0;
    for (int voicing = 0; voicing < kVoicings; ++voicing)
        for (double rate : rates)
            for (const Drive& drive : drives)
            {
                ++cases;
                // The case is counted before it is skipped, so a case keeps its number, seed and
                // channel count in a reduced run and a failure can be matched with the full run.
                if (kReducedRun && cases % 8 != 0)
                    continue;
                const int channels = cases % 4 == 0 ? 1 : 2;
                std::ostringstream name;
                name << "voicing " << voicing << ", rate " << rate << ", in " << drive.inGainDb
                     << " dB, saturation " << drive.saturation << " %, out " << drive.outGainDb
                     << " dB, " << (channels == 1 ? "mono" : "stereo");
                Rig rig(channels, Side::Both);
                rig.SetSampleRate(rate);
                rig.Initialize();
                rig.SetParam(kParamInGain, drive.inGainDb);
                rig.SetParam(kParamSaturation, drive.saturation);
                rig.SetParam(kParamOutGain, drive.outGainDb);
                rig.SetParam(kParamMode, voicing);
                SignalSource noise(SignalKind::Noise, rate, seed + static_cast<uint64_t>(cases),
                                   1.0);
                const int64_t loud = static_cast<int64_t>(0.3 * rate);
                // The extra 0.05 s past two seconds gives the exact-zero bound samples to look at,
                // about 2205 per channel at 44100.
                const int64_t total = loud + static_cast<int64_t>(2.05 * rate);
                std::vector<float> buffer[2];
                std::vector<float> host[2];
                std::vector<double> engine[2];
                for (int64_t done = 0; done < total && rig.Ok();)
                {
                    const int n = static_cast<int>(std::min<int64_t>(blockSize, total - done));
                    // The zeros must be written anew for every block, because the noise below
                    // covers only the first part of the buffer and the rest has to be digital
                    // silence.
                    for (auto& b : buffer)
                        b.assign(static_cast<size_t>(n), 0.0f);
                    // The noise may end inside a block. At 44100 it lasts 13230 samples, so the
                    // block starting at 12800 gets 430 noisy samples and 82 zeros; later blocks
                    // get a count of 0.
                    const int64_t noisy = std::clamp<int64_t>(loud - done, 0, n);
                    noise.Fill(buffer[0].data(), buffer[1].data(), static_cast<int>(noisy));
                    const float* in[2] = {buffer[0].data(), buffer[1].data()};
                    if (!rig.Process(in, n))
                        break;
                    // The host side has only as many channels as the case, while the engine side
                    // is collected on both channels even in mono.
                    for (int c = 0; c < channels; ++c)
                        host[c].insert(host[c].end(), rig.HostOutput(c).begin(),
                                       rig.HostOutput(c).end());
                    for (int c = 0; c < 2; ++c)
                        engine[c].insert(engine[c].end(), rig.EngineOutput(c).begin(),
                                         rig.EngineOutput(c).end());
                    done += n;
                }
                frames += rig.Frames();
                log.Note(name.str(), rig);
                // A run that stopped early has no complete silence to judge, so the decay is
                // checked only while the rig is still sound.
                for (int c = 0; c < 2 && rig.Ok(); ++c)
                {
                    std::string d = CheckSilence(engine[c], loud, rate, "engine", c);
                    // The host output is looked at only when the engine passed on the same
                    // channel, so a finding names the engine first, and one case reports at most
                    // one decay finding.
                    if (d.empty() && c < channels)
                        d = CheckSilence(host[c], loud, rate, "host", c);
                    if (!d.empty())
                    {
                        log.Note(name.str(), d, rig.Frames());
                        break;
                    }
                }
            }
    std::printf("[ figures  ] G9: %d cases, %" PRId64 " frames per side\n", cases, frames);
    EXPECT_TRUE(log.Empty()) << log.Report();
}
