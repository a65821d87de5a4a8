// G1: the matrix of sample rates, block sizes, layouts, signals, voicings, saturation and gains,
// sampled so that every pair of levels of any two factors meets in at least one case.

#include "validation/ValidationRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

using namespace validation;

namespace
{
// Drives a Rig through a set of cases in which settings are combined pairwise instead of in full.
// PairwiseCover returns rows of level indices, the test turns each row into a MatrixCase, and
// RunMatrixCase sets up a new Rig and feeds it blocks until the planned length is reached or the
// rig fails. BypassMode picks what is switched on as the middle third begins and off as it ends.
// Each case has its own seed, and its failure goes into a shared FailureLog under the case's
// number and name, so one bad case does not stop the others.
enum class BypassMode
{
    None,
    Parameter, // "Bypass" on for the middle third
    Master     // the host's master bypass for the middle third
};
const char* BypassName(BypassMode m)
{
    return m == BypassMode::None        ? "no bypass"
           : m == BypassMode::Parameter ? "Bypass"
                                        : "master bypass";
}

// The test fills this by position from a cover row, so the order of the members must stay the same
// as the order of the entries in levels.
struct MatrixCase
{
    double rate;
    int blockRegime;
    int channels;
    SignalKind signal;
    int voicing;
    double saturation;
    double inGainDb;
    double outGainDb;
    BypassMode bypass;
    bool hostSizesBlocks;

    std::string Name() const
    {
        std::ostringstream s;
        s << "rate " << rate << ", blocks " << BlockSizer::Name(blockRegime) << ", "
          << (channels == 1 ? "mono" : "stereo") << ", " << SignalName(signal) << ", voicing "
          << voicing << ", saturation " << saturation << " %, in " << inGainDb << " dB, out "
          << outGainDb << " dB, " << BypassName(bypass)
          << (hostSizesBlocks ? ", host sets the block size" : "");
        return s.str();
    }
};

// Runs one case; the rig keeps the first failure.
void RunMatrixCase(const MatrixCase& c, uint64_t seed, Rig& rig, int64_t& blocks)
{
    rig.SetSampleRate(c.rate);
    // The size is given before Initialize(). Regimes that are not a positive fixed size announce
    // 4096; without hostSizesBlocks the rig keeps its own setting.
    if (c.hostSizesBlocks)
        rig.SetMaxBlockSize(c.blockRegime > 0 ? c.blockRegime : 4096);
    rig.Initialize();
    rig.SetParam(kParamInGain, c.inGainDb);
    rig.SetParam(kParamOutGain, c.outGainDb);
    rig.SetParam(kParamSaturation, c.saturation);
    rig.SetParam(kParamMode, c.voicing);
    rig.CheckParameters();

    const int64_t longest = c.blockRegime > 0 ? c.blockRegime : 4096;
    // At a scale of 1, 44100 Hz gives 13230 frames, 1234.5678 Hz is raised to 8192 and 384000 Hz
    // is held at 65536.
    int64_t total = static_cast<int64_t>(std::clamp(0.3 * c.rate, 8192.0, 65536.0) * kWorkScale);
    // Three of the longest blocks must fit, or a fixed block could jump over the bypassed third.
    // With blocks of 16384 the total becomes 49152, and the blocks start at 0, 16384 and 32768,
    // one in each phase.
    total = std::max(total, 3 * longest);
    SignalSource source(c.signal, c.rate, seed, 0.5);
    BlockSizer sizer(c.blockRegime, seed + 1);
    std::vector<float> buffer[2];
    int64_t done = 0;
    int phase = 0; // 0 before, 1 during, 2 after the bypassed third
    while (done < total && rig.Ok())
    {
        // The phase is looked up between blocks, so bypass changes on a block boundary: at the
        // first block that starts at or after a third of the total, and again at two thirds.
        const int wantedPhase = done < total / 3 ? 0 : done < 2 * total / 3 ? 1 : 2;
        if (wantedPhase != phase)
        {
            phase = wantedPhase;
            const bool on = phase == 1;
            if (c.bypass == BypassMode::Parameter)
                rig.SetParam(kParamBypass, on ? 1.0 : 0.0);
            else if (c.bypass == BypassMode::Master)
                rig.SetMasterBypass(on);
        }
        int n = sizer.Next();
        // The last block is shortened to land on total. A block of 0 frames leaves done unchanged
        // but is still processed and counted.
        n = static_cast<int>(std::min<int64_t>(n, total - done));
        for (auto& b : buffer)
            b.resize(static_cast<size_t>(n));
        source.Fill(buffer[0].data(), buffer[1].data(), n);
        const float* in[2] = {buffer[0].data(), buffer[1].data()};
        // The result needs no check here because the loop condition asks rig.Ok() before the next
        // block.
        rig.Process(in, n);
        done += n;
        ++blocks;
    }
}
} // namespace

// The full product would be 265356 cases for each voicing. Covering pairs needs far fewer, though
// never below 273, since 13 rates must each meet 21 block regimes.
TEST(KestrovaneBundle, MatrixOfRatesBlocksLayoutsAndVoicingsKeepsEveryBlockSound)
{
    const uint64_t seed = 0x4B31A7E5C0DE0001ull;
    const double rates[] = {22050,  32000, 44100, 48000,  88200,   96000,    176400,
                            192000, 8000,  11025, 384000, 44100.5, 1234.5678};
    const int blockRegimes[] = {1,
                                2,
                                3,
                                7,
                                17,
                                31,
                                32,
                                33,
                                64,
                                137,
                                256,
                                511,
                                512,
                                1000,
                                1024,
                                2027,
                                4096,
                                8192,
                                16384,
                                BlockSizer::kRandom,
                                BlockSizer::kEmpty};
    const SignalKind signals[] = {SignalKind::Noise, SignalKind::Sweep, SignalKind::Silence};
    const double saturations[] = {0.0, 50.0, 100.0};
    const double gains[] = {-24.0, 0.0, 24.0};
    const BypassMode bypassModes[] = {BypassMode::None, BypassMode::Parameter, BypassMode::Master};

    // One entry for each MatrixCase member, in the same order. The literal counts must follow the
    // arrays they index: a count larger than its array would read past the end, a smaller one
    // would leave levels untested.
    const std::vector<int> levels = {static_cast<int>(std::size(rates)),
                                     static_cast<int>(std::size(blockRegimes)),
                                     2,
                                     3,
                                     kVoicings,
                                     3,
                                     3,
                                     3,
                                     3,
                                     2};
    // Two covers drawn with different seeds: every pair of levels meets at least twice, beside
    // different companions (one cover under a sanitizer).
    std::vector<std::vector<int>> rows = PairwiseCover(levels, seed);
    if (!kReducedRun)
    {
        const std::vector<std::vector<int>> more =
            PairwiseCover(levels, seed ^ 0x9E3779B97F4A7C15ull);
        rows.insert(rows.end(), more.begin(), more.end());
    }

    FailureLog log(seed);
    int64_t blocks = 0, frames = 0;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const std::vector<int>& row = rows[r];
        // Indices become values here: row[2] is 0 or 1 and gives 1 or 2 channels, and both gains
        // draw from the same array.
        const MatrixCase c{rates[row[0]],
                           blockRegimes[row[1]],
                           row[2] + 1,
                           signals[row[3]],
                           row[4],
                           saturations[row[5]],
                           gains[row[6]],
                           gains[row[7]],
                           bypassModes[row[8]],
                           row[9] == 1};
        Rig rig(c.channels, Side::Both);
        // To repeat one case by itself, use seed + r with the r printed in its log entry.
        RunMatrixCase(c, seed + r, rig, blocks);
        frames += rig.Frames();
        log.Note("case " + std::to_string(r) + " (" + c.Name() + ")", rig);
    }
    std::printf("[ figures  ] G1: %zu cases, %" PRId64 " blocks, %" PRId64 " frames per side\n",
                rows.size(), blocks, frames);
    EXPECT_TRUE(log.Empty()) << log.Report();
}
