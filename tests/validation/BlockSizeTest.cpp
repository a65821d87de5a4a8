// G2: the same ten seconds cut into blocks of 1, 7, 64, 512 and 4096 frames and two random
// sequences give bit-identical output, at every rate of the quality list, mono and stereo, in
// every voicing.

#include "validation/ValidationRig.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

using namespace validation;

namespace
{
struct BlockSizeCase
{
    double rate;
    int channels;
    int voicing;
    double seconds;
    double saturation;
    double inGainDb;

    std::string Name() const
    {
        std::ostringstream s;
        s << "rate " << rate << ", " << (channels == 1 ? "mono" : "stereo") << ", voicing "
          << voicing << ", " << seconds << " s, saturation " << saturation << " %, in " << inGainDb
          << " dB";
        return s.str();
    }
};

// Five seconds of noise then five of the sweep on the left; the other way round on the right.
void MakeInput(const BlockSizeCase& c, uint64_t seed, std::vector<float> (&input)[2])
{
    const int64_t total = static_cast<int64_t>(c.rate * c.seconds);
    // The second half is taken as total - half, so an odd total still fills every frame.
    const int64_t half = total / 2;
    for (auto& ch : input)
        ch.resize(static_cast<size_t>(total));
    SignalSource noise(SignalKind::Noise, c.rate, seed, 0.7);
    SignalSource sweep(SignalKind::Sweep, c.rate, seed, 0.7);
    noise.Fill(input[0].data(), nullptr, static_cast<int>(half));
    sweep.Fill(input[1].data(), nullptr, static_cast<int>(half));
    sweep.Fill(input[0].data() + half, nullptr, static_cast<int>(total - half));
    noise.Fill(input[1].data() + half, nullptr, static_cast<int>(total - half));
}

struct Rendered
{
    std::vector<double> out[2];
    std::vector<int64_t> blockStarts;
};

// The rig comes from the caller, who can ask it afterwards whether the run held. After a failure
// the result is only partly filled and must not be compared.
void Render(const BlockSizeCase& c, const std::vector<float> (&input)[2], int regime, uint64_t seed,
            Rig& rig, Rendered& result)
{
    rig.SetSampleRate(c.rate);
    rig.Initialize();
    // The settings go in before the first block, so every cut starts from the same state and only
    // the block lengths differ.
    rig.SetParam(kParamInGain, c.inGainDb);
    rig.SetParam(kParamSaturation, c.saturation);
    rig.SetParam(kParamMode, c.voicing);
    const int64_t total = static_cast<int64_t>(input[0].size());
    for (auto& o : result.out)
        o.reserve(static_cast<size_t>(total));
    BlockSizer sizer(regime, seed);
    int64_t done = 0;
    while (done < total && rig.Ok())
    {
        // The last block is cut to what is left: 220500 frames in blocks of 4096 make 53 full
        // blocks and one of 3412.
        const int n = static_cast<int>(std::min<int64_t>(sizer.Next(), total - done));
        const float* in[2] = {input[0].data() + done, input[1].data() + done};
        // The start is noted before processing, so a block's index in this list matches its place
        // in the sequence.
        result.blockStarts.push_back(done);
        if (!rig.Process(in, n))
            break;
        for (int ch = 0; ch < 2; ++ch)
            result.out[ch].insert(result.out[ch].end(), rig.EngineOutput(ch).begin(),
                                  rig.EngineOutput(ch).end());
        done += n;
    }
}

// The first sample where the cut differs from the reference, with the block that holds it.
std::string FirstDifference(const Rendered& reference, const Rendered& cut)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        const size_t n = std::min(reference.out[ch].size(), cut.out[ch].size());
        for (size_t i = 0; i < n; ++i)
        {
            // Comparing bytes is stricter than ==: it tells 0.0 from -0.0, and it accepts two NaNs
            // with the same bits, which == would call different.
            if (std::memcmp(&reference.out[ch][i], &cut.out[ch][i], sizeof(double)) == 0)
                continue;
            size_t block = 0;
            // Moves on while the next block starts at or before the frame. With starts 0, 7 and
            // 14, frame 9 ends in block 1.
            while (block + 1 < cut.blockStarts.size() &&
                   cut.blockStarts[block + 1] <= static_cast<int64_t>(i))
                ++block;
            std::ostringstream s;
            // Seventeen significant digits tell any two different doubles apart, so a difference
            // in the last bit shows in the message.
            s.precision(17);
            s << "channel " << ch << " frame " << i << " (block " << block
              << "): " << cut.out[ch][i] << " instead of " << reference.out[ch][i];
            return s.str();
        }
        // Lengths are compared only after the common part, so a differing sample is reported in
        // preference to a short output.
        if (reference.out[ch].size() != cut.out[ch].size())
            return "output lengths differ";
    }
    return {};
}

constexpr double kBlockSizeRates[] = {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// Per rate: ten seconds stereo in one voicing and mono in another, so every voicing runs the full
// length in both layouts somewhere, and one second stereo in the four others. Cases are numbered
// over all rates, so each keeps its input whichever rate runs alone.
std::vector<std::pair<size_t, BlockSizeCase>> BlockSizeCasesAt(int rateIndex)
{
    const double saturations[] = {100.0, 50.0, 25.0};
    const double inGains[] = {12.0, 0.0, -6.0, 24.0};
    std::vector<std::pair<size_t, BlockSizeCase>> cases;
    size_t k = 0;
    for (int r = 0; r < static_cast<int>(std::size(kBlockSizeRates)); ++r)
    {
        // Stereo and mono take their long runs from voicings three apart, and both move on by one
        // with each rate.
        const int stereoVoicing = r % kVoicings;
        const int monoVoicing = (r + 3) % kVoicings;
        for (int v = 0; v < kVoicings; ++v)
        {
            // The two strides vary the settings from case to case: rate index 1 with voicing 2
            // gives saturations[0], 100 %, and inGains[1], 0 dB.
            const double sat = saturations[(r + v) % 3];
            const double gain = inGains[(r + 2 * v) % 4];
            const double seconds = (v == stereoVoicing ? 10.0 : 1.0) * kWorkScale;
            if (r == rateIndex)
                cases.push_back({k, {kBlockSizeRates[r], 2, v, seconds, sat, gain}});
            // The number advances for unselected rates too. Each rate uses kVoicings + 1 numbers,
            // so those of rate r begin at r * (kVoicings + 1).
            ++k;
            // The mono case shares saturation and gain with the stereo case of its voicing but has
            // its own number, and so its own input seed.
            if (v == monoVoicing)
            {
                if (r == rateIndex)
                    cases.push_back({k, {kBlockSizeRates[r], 1, v, 10.0 * kWorkScale, sat, gain}});
                ++k;
            }
        }
    }
    return cases;
}

// One rate a test, so that the rates run side by side.
class BlockSizes : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P(BlockSizes, DoNotChangeASingleOutputBit)
{
    const uint64_t seed = 0x4B31A7E5C0DE0002ull;
    const std::vector<std::pair<size_t, BlockSizeCase>> cases = BlockSizeCasesAt(GetParam());
    // The first entry is the reference that the other six are compared with. The two random
    // entries differ by their seeds.
    const int cuts[] = {4096, 1, 7, 64, 512, BlockSizer::kRandom, BlockSizer::kRandom};

    FailureLog log(seed);
    int64_t frames = 0, blocks = 0;
    for (const auto& [k, c] : cases)
    {
        std::vector<float> input[2];
        MakeInput(c, seed + k, input);
        Rendered reference;
        {
            // The inner scope destroys the reference rig before the next one is built; only its
            // rendered output lives on.
            Rig rig(c.channels, Side::Engine);
            Render(c, input, cuts[0], seed, rig, reference);
            frames += rig.Frames();
            blocks += rig.Blocks();
            if (!rig.Ok())
            {
                log.Note(c.Name() + ", blocks of 4096", rig);
                // Without a sound reference there is nothing to compare with, so the remaining
                // cuts of this case are skipped.
                continue;
            }
        }
        for (size_t j = 1; j < std::size(cuts); ++j)
        {
            const std::string cutName =
                "blocks " + BlockSizer::Name(cuts[j]) +
                (cuts[j] == BlockSizer::kRandom ? " #" + std::to_string(j) : "");
            Rig rig(c.channels, Side::Engine);
            Rendered cut;
            // The index j separates the two random sequences, and the factor 100 keeps the seeds
            // of different cases from meeting, as j stays below 7.
            Render(c, input, cuts[j], seed + 100 * k + j, rig, cut);
            frames += rig.Frames();
            blocks += rig.Blocks();
            if (!rig.Ok())
            {
                log.Note(c.Name() + ", " + cutName, rig);
                continue;
            }
            // Reached only when both rigs finished soundly, so a difference here comes from the
            // block lengths and not from an aborted run.
            const std::string difference = FirstDifference(reference, cut);
            if (!difference.empty())
                log.Note(c.Name() + ", " + cutName, difference, 0);
        }
    }
    std::printf("[ figures  ] G2 at %g Hz: %zu cases x %zu cuts, %" PRId64 " blocks, %" PRId64
                " frames\n",
                kBlockSizeRates[GetParam()], cases.size(), std::size(cuts), blocks, frames);
    EXPECT_TRUE(log.Empty()) << log.Report();
}

INSTANTIATE_TEST_SUITE_P(KestrovaneBundle, BlockSizes,
                         ::testing::Range(0, static_cast<int>(std::size(kBlockSizeRates))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Test names may not contain a dot, so the rate is cast to int first:
                             // 22050 gives 22050Hz, where a double would print with decimals.
                             return std::to_string(static_cast<int>(kBlockSizeRates[info.param])) +
                                    "Hz";
                         });
