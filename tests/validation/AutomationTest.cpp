// G4: host automation fuzz. Before each block 0 to 10 events on any of the nine parameters, one
// in ten of them out of range, not a number or infinite, over four rates and five block regimes.

#include "validation/ValidationRig.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

using namespace validation;

namespace
{
// A value a host might send for a control with these bounds.
double DrawValue(Random& random, const HostControlInfo& info, bool& hostile)
{
    // The flag goes back to the caller so that it can count the hostile values among the events.
    hostile = random.Chance(0.1);
    if (hostile)
    {
        const double inf = std::numeric_limits<double>::infinity();
        switch (random.Int(0, 7))
        {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return inf;
        case 2:
            return -inf;
        case 3:
            return info.minimum - random.Uniform(1e-9, 1000.0);
        case 4:
            return info.maximum + random.Uniform(1e-9, 1000.0);
        case 5:
            return random.Chance(0.5) ? 1e300 : -1e300;
        case 6:
            // The smallest positive subnormal can lie inside the bounds, yet it is an awkward
            // value for arithmetic.
            return std::numeric_limits<double>::denorm_min();
        default:
            return -std::numeric_limits<double>::max();
        }
    }
    // Stepped controls get whole numbers only, from one bound to the other.
    if (info.kind != HostControlInfo::kContinuous)
        return static_cast<double>(
            random.Int(static_cast<int>(info.minimum), static_cast<int>(info.maximum)));
    // A quarter of the draws hit a bound exactly, a quarter fall on the grid (3.14159 becomes
    // 3.14) and half fall anywhere between the bounds.
    switch (random.Int(0, 3))
    {
    case 0:
        return random.Chance(0.5) ? info.minimum : info.maximum;
    case 1: // on the 0.01 grid
        return std::round(random.Uniform(info.minimum, info.maximum) * 100.0) / 100.0;
    default:
        return random.Uniform(info.minimum, info.maximum);
    }
}
} // namespace

TEST(KestrovaneBundle, AutomationFuzzKeepsBlocksAndParametersSound)
{
    const uint64_t seed = 0x4B31A7E5C0DE0004ull;
    const double rates[] = {22050, 44100, 96000, 192000};
    const int regimes[] = {1, 32, 256, BlockSizer::kRandom, 1024};
    const int64_t eventsWanted = static_cast<int64_t>(200000 * kWorkScale);
    // Four rates times five regimes make 20 runs, so a work scale of 1 gives each run 10000
    // events.
    const int64_t eventsPerRun =
        eventsWanted / static_cast<int64_t>(std::size(rates) * std::size(regimes));

    FailureLog log(seed);
    Random random(seed);
    int64_t events = 0, hostileEvents = 0, blocks = 0, frames = 0;
    int run = 0;
    for (double rate : rates)
    {
        for (int regime : regimes)
        {
            // The number of regimes is odd, so the layout of a given regime flips from one rate to
            // the next and each regime runs twice in stereo and twice in mono.
            const int channels = run % 2 == 0 ? 2 : 1;
            std::ostringstream name;
            name << "rate " << rate << ", blocks " << BlockSizer::Name(regime) << ", "
                 << (channels == 1 ? "mono" : "stereo");
            Rig rig(channels, Side::Both);
            rig.SetSampleRate(rate);
            rig.Initialize();
            std::vector<HostControlInfo> infos;
            // The bounds are read once per rig, after initialisation, and serve all draws of the
            // run.
            for (int p = 0; p < kParamTotal; ++p)
                infos.push_back(rig.HostProcess()->ControlInfo(ControlOf(p)));
            SignalSource noise(SignalKind::Noise, rate, seed + static_cast<uint64_t>(run), 0.9);
            SignalSource sweep(SignalKind::Sweep, rate, seed + static_cast<uint64_t>(run), 0.9);
            BlockSizer sizer(regime == BlockSizer::kRandom ? BlockSizer::kRandom : regime,
                             seed + static_cast<uint64_t>(run) + 11);
            std::vector<float> buffer[2];
            int64_t runEvents = 0;
            std::string lastEvent;
            // The quota is checked only between blocks, so a run can exceed it by up to nine
            // events. A failed rig ends its run early.
            while (runEvents < eventsPerRun && rig.Ok())
            {
                // A count of 0 is wanted too: that block runs with no new events.
                const int count = random.Int(0, 10);
                for (int e = 0; e < count; ++e)
                {
                    const int param = random.Int(0, kParamTotal - 1);
                    bool hostile = false;
                    const double v = DrawValue(random, infos[static_cast<size_t>(param)], hostile);
                    rig.SetParam(param, v);
                    // Only the latest event is kept, to name in the report what came just before a
                    // failure.
                    lastEvent = "parameter " + std::to_string(param) + " := " + DescribeFloat(v);
                    ++runEvents;
                    hostileEvents += hostile ? 1 : 0;
                }
                // Parameters are checked before any audio runs, so a bad value is caught ahead of
                // the block that would use it.
                if (!rig.CheckParameters())
                    break;
                int n = sizer.Next();
                // Longer random blocks are folded into 1 to 1024 frames: 3000 becomes 1 + 952 =
                // 953.
                if (regime == BlockSizer::kRandom && n > 1024)
                    n = 1 + n % 1024;
                // The buffers follow the block length. Five blocks in seven carry noise and two
                // the sweep, by a block count that runs on across all runs.
                for (auto& b : buffer)
                    b.resize(static_cast<size_t>(n));
                (blocks % 7 < 5 ? noise : sweep).Fill(buffer[0].data(), buffer[1].data(), n);
                const float* in[2] = {buffer[0].data(), buffer[1].data()};
                rig.Process(in, n);
                ++blocks;
            }
            events += runEvents;
            frames += rig.Frames();
            // This is called after each run, failed or not, so the final check relies on a sound
            // rig adding nothing to the log.
            log.Note(name.str() + ", last event " + lastEvent, rig);
            ++run;
        }
    }
    std::printf("[ figures  ] G4: %" PRId64 " events (%" PRId64 " hostile), %" PRId64
                " blocks, %" PRId64 " frames per side\n",
                events, hostileEvents, blocks, frames);
    EXPECT_TRUE(log.Empty()) << log.Report();
}
