// G3: instances share nothing. The same input after identical resets, two instances interleaved
// block by block, and eight instances running at once on eight threads all give, bit for bit,
// what each instance gives alone.

#include "validation/ValidationRig.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

using namespace validation;

namespace
{
// Runs a table of eight settings four ways and compares the recorded output. An InstanceRun owns a
// Rig with its own signal source and block sizer, both seeded by the caller, so the same case and
// seed give the same input. Step() sends one block through the rig and appends what comes out to
// growing vectors, and Finish() steps to the end. The test keeps the first runs as references, and
// Difference() holds each later run against the reference of the same case. Rig failures and
// differences gather in one FailureLog, checked once at the end.
struct IsolationCase
{
    double rate;
    int channels;
    int voicing;
    double saturation;
    double inGainDb;
    double outGainDb;
    int blockRegime;
    SignalKind signal;

    std::string Name() const
    {
        std::ostringstream s;
        s << "rate " << rate << ", " << (channels == 1 ? "mono" : "stereo") << ", voicing "
          << voicing << ", saturation " << saturation << " %, in " << inGainDb << " dB, out "
          << outGainDb << " dB, blocks " << BlockSizer::Name(blockRegime) << ", "
          << SignalName(signal);
        return s.str();
    }
};

// Neighbouring rows form the pairs of the interleaved pass: 0 with 1, 2 with 3 and so on. Keep the
// number of rows even, or the last one is left out of that pass.
const IsolationCase kCases[] = {
    {44100, 2, 0, 100, 12, 0, 512, SignalKind::Noise},
    {48000, 1, 1, 50, 0, -6, 64, SignalKind::Sweep},
    {96000, 2, 2, 75, 6, 0, BlockSizer::kRandom, SignalKind::Noise},
    {22050, 2, 3, 100, 24, -24, 1, SignalKind::Sweep},
    {192000, 1, 4, 25, -12, 12, 4096, SignalKind::Noise},
    {44100, 2, 5, 100, 18, 0, 137, SignalKind::Sweep},
    {88200, 2, 1, 60, 3, 3, 1000, SignalKind::Noise},
    {32000, 1, 0, 90, 9, -3, BlockSizer::kRandom, SignalKind::Noise},
};

// One instance's run, block by block, so runs can be interleaved.
class InstanceRun
{
public:
    // The length is the rate times kWorkScale, so at a scale of 1 a 44100 Hz case runs 44100
    // frames. The sizer gets another seed than the source, which keeps random block sizes from
    // following the noise.
    InstanceRun(const IsolationCase& c, uint64_t seed)
        : c(c), rig(std::make_unique<Rig>(c.channels, Side::Both)),
          source(c.signal, c.rate, seed, 0.6), sizer(c.blockRegime, seed + 7),
          total(static_cast<int64_t>(c.rate * kWorkScale))
    {
        rig->SetSampleRate(c.rate);
        rig->Initialize();
        rig->SetParam(kParamInGain, c.inGainDb);
        rig->SetParam(kParamOutGain, c.outGainDb);
        rig->SetParam(kParamSaturation, c.saturation);
        rig->SetParam(kParamMode, c.voicing);
    }
    // A failed rig also counts as done, so Finish() and the interleaving loop stop instead of
    // stepping it for ever.
    bool Done() const { return done >= total || !rig->Ok(); }
    // Call this only while Done() is false, since the block is cut to the frames that remain. With
    // 44100 frames in blocks of 512, 86 full blocks cover 44032 and the last one has 68.
    void Step()
    {
        const int n = static_cast<int>(std::min<int64_t>(sizer.Next(), total - done));
        for (auto& b : buffer)
            b.resize(static_cast<size_t>(n));
        source.Fill(buffer[0].data(), buffer[1].data(), n);
        const float* in[2] = {buffer[0].data(), buffer[1].data()};
        // A failed block records nothing and leaves done where it was, so the loops around Step()
        // end only because Ok() is then false.
        if (!rig->Process(in, n))
            return;
        for (int ch = 0; ch < c.channels; ++ch)
            host[ch].insert(host[ch].end(), rig->HostOutput(ch).begin(), rig->HostOutput(ch).end());
        // The engine side is recorded for both channels even in a mono case, and Difference()
        // compares both.
        for (int ch = 0; ch < 2; ++ch)
            engine[ch].insert(engine[ch].end(), rig->EngineOutput(ch).begin(),
                              rig->EngineOutput(ch).end());
        done += n;
    }
    void Finish()
    {
        while (!Done())
            Step();
    }
    const Rig& Checks() const { return *rig; }

    // Empty when both runs gave the same bits.
    std::string Difference(const InstanceRun& alone) const
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            // Sizes are compared first so that memcmp stays inside both vectors. Comparing bytes
            // also tells 0.0 from -0.0 and lets a NaN equal itself when the bits agree, which ==
            // would not do.
            if (ch < c.channels && (host[ch].size() != alone.host[ch].size() ||
                                    std::memcmp(host[ch].data(), alone.host[ch].data(),
                                                host[ch].size() * sizeof(float)) != 0))
                return "host channel " + std::to_string(ch) + " differs from the instance alone" +
                       FirstFrame(host[ch], alone.host[ch]);
            if (engine[ch].size() != alone.engine[ch].size() ||
                std::memcmp(engine[ch].data(), alone.engine[ch].data(),
                            engine[ch].size() * sizeof(double)) != 0)
                return "engine channel " + std::to_string(ch) + " differs from the instance alone" +
                       FirstFrame(engine[ch], alone.engine[ch]);
        }
        return {};
    }

    const IsolationCase c;

private:
    // Looks through the common length only. If 100 frames are compared with 90 and those 90 agree,
    // the answer is " in length".
    template <typename T>
    static std::string FirstFrame(const std::vector<T>& a, const std::vector<T>& b)
    {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i)
            if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0)
                return " from frame " + std::to_string(i);
        return " in length";
    }

    std::unique_ptr<Rig> rig;
    SignalSource source;
    BlockSizer sizer;
    int64_t total;
    int64_t done = 0;
    std::vector<float> buffer[2];
    std::vector<float> host[2];
    std::vector<double> engine[2];
};
} // namespace

// Run i uses seed + i in all four passes, which is what makes its input the same each time.
TEST(KestrovaneBundle, InstancesShareNothing)
{
    const uint64_t seed = 0x4B31A7E5C0DE0003ull;
    const size_t count = std::size(kCases);
    FailureLog log(seed);

    // The references live until the test ends, rigs included, so the later passes run beside eight
    // instances that already exist.
    std::vector<std::unique_ptr<InstanceRun>> alone;
    for (size_t i = 0; i < count; ++i)
    {
        alone.push_back(std::make_unique<InstanceRun>(kCases[i], seed + i));
        alone.back()->Finish();
        log.Note("alone: " + kCases[i].Name(), alone.back()->Checks());
    }

    // The same input after an identical reset of a second instance.
    for (size_t i = 0; i < count; ++i)
    {
        InstanceRun again(kCases[i], seed + i);
        again.Finish();
        log.Note("again: " + kCases[i].Name(), again.Checks());
        const std::string d = again.Difference(*alone[i]);
        if (!d.empty())
            log.Note("again: " + kCases[i].Name(), d, 0);
    }

    // Pairs interleaved block by block.
    for (size_t i = 0; i + 1 < count; i += 2)
    {
        InstanceRun a(kCases[i], seed + i), b(kCases[i + 1], seed + i + 1);
        // The shorter run drops out and the other goes on by itself. At a scale of 1 the first
        // pair takes 87 blocks of 512 against 750 blocks of 64, so the two alternate for 87
        // rounds.
        while (!a.Done() || !b.Done())
        {
            if (!a.Done())
                a.Step();
            if (!b.Done())
                b.Step();
        }
        for (const InstanceRun* r : {&a, &b})
        {
            const size_t k = r == &a ? i : i + 1;
            log.Note("interleaved: " + kCases[k].Name(), r->Checks());
            const std::string d = r->Difference(*alone[k]);
            if (!d.empty())
                log.Note("interleaved: " + kCases[k].Name(), d, 0);
        }
    }

    // Eight at once, one thread each.
    std::vector<std::unique_ptr<InstanceRun>> together;
    // All instances are built and initialised here on the test's thread; the threads below do
    // nothing but process.
    for (size_t i = 0; i < count; ++i)
        together.push_back(std::make_unique<InstanceRun>(kCases[i], seed + i));
    std::vector<std::thread> threads;
    for (auto& r : together)
        threads.emplace_back([run = r.get()] { run->Finish(); });
    // Joining comes before any result is read. Until then each run belongs to its thread, and the
    // log is not touched.
    for (auto& t : threads)
        t.join();
    int64_t frames = 0;
    for (size_t i = 0; i < count; ++i)
    {
        log.Note("together: " + kCases[i].Name(), together[i]->Checks());
        const std::string d = together[i]->Difference(*alone[i]);
        if (!d.empty())
            log.Note("together: " + kCases[i].Name(), d, 0);
        frames += alone[i]->Checks().Frames();
    }
    std::printf("[ figures  ] G3: %zu instances alone, again, interleaved and together, %" PRId64
                " frames each way\n",
                count, frames);
    EXPECT_TRUE(log.Empty()) << log.Report();
}
