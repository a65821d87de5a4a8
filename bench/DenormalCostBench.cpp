// The cost of denormal input, and of silence after loud noise (the decaying tail), per block of
// 512 stereo frames at 44.1 kHz, against noise through the same setting. Each iteration times one
// block of each kind; the counters give the times and the two ratios, which should stay at or
// below 1.5 (the label says whether they do).
#include "core/Kestrovane.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kBlock = 512;
// One block of loud noise, then the silence that follows it for this many blocks (just over
// two seconds, the whole decay).
constexpr int kDecayBlocks = 180;
constexpr double kTargetRatio = 1.5;

void SetParam(Kestrovane& plug, int index, double value)
{
    plug.GetParam(index)->SetClamped(value);
    plug.HandleParamChange(index);
}

std::unique_ptr<Kestrovane> Prepared(int voicing)
{
    std::unique_ptr<Kestrovane> plug(CreateKestrovane());
    plug->StoreSampleRate(44100.0);
    plug->HandleReset();
    SetParam(*plug, kInGain, 24.0);
    SetParam(*plug, kSaturation, 100.0);
    SetParam(*plug, kPresetSat, voicing);
    return plug;
}

double TimedRender(Kestrovane& plug, std::vector<double> (&in)[2], std::vector<double> (&out)[2])
{
    double* inputs[2] = {in[0].data(), in[1].data()};
    double* outputs[2] = {out[0].data(), out[1].data()};
    const auto start = std::chrono::steady_clock::now();
    plug.RenderBlock(inputs, outputs, kBlock);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(out[0].data());
    benchmark::DoNotOptimize(out[1].data());
    return std::chrono::duration<double>(end - start).count();
}

void BM_DenormalAndDecayCost(benchmark::State& state)
{
    const int voicing = static_cast<int>(state.range(0));
    std::unique_ptr<Kestrovane> noisePlug = Prepared(voicing);
    std::unique_ptr<Kestrovane> denormalPlug = Prepared(voicing);
    std::unique_ptr<Kestrovane> decayPlug = Prepared(voicing);

    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> loud(-1.0, 1.0), quiet(-0.5, 0.5);
    std::vector<double> noise[2], denormal[2], silence[2], burst[2], out[2];
    // Subnormal doubles, and values that are subnormal as floats (normal but tiny as doubles).
    const double tiny[] = {4.9e-324, -4.9e-324, 1e-310, -2.5e-308, 1e-40, -1.4e-45, 3e-39, -1e-38};
    for (int c = 0; c < 2; ++c)
    {
        noise[c].resize(kBlock);
        denormal[c].resize(kBlock);
        burst[c].resize(kBlock);
        silence[c].assign(kBlock, 0.0);
        out[c].resize(kBlock);
        for (int i = 0; i < kBlock; ++i)
        {
            noise[c][static_cast<size_t>(i)] = quiet(rng);
            denormal[c][static_cast<size_t>(i)] = tiny[(i + 3 * c) % 8];
            burst[c][static_cast<size_t>(i)] = loud(rng);
        }
    }
    // Warm every instance past its fade-in.
    for (int b = 0; b < 16; ++b)
    {
        TimedRender(*noisePlug, noise, out);
        TimedRender(*denormalPlug, denormal, out);
        TimedRender(*decayPlug, burst, out);
    }

    double noiseSeconds = 0.0, denormalSeconds = 0.0, decaySeconds = 0.0;
    int64_t decayPosition = 0;
    for (auto _ : state)
    {
        if (decayPosition % kDecayBlocks == 0)
            TimedRender(*decayPlug, burst, out); // the loud block the silence follows, not counted
        ++decayPosition;
        const double a = TimedRender(*noisePlug, noise, out);
        const double b = TimedRender(*denormalPlug, denormal, out);
        const double c = TimedRender(*decayPlug, silence, out);
        noiseSeconds += a;
        denormalSeconds += b;
        decaySeconds += c;
        state.SetIterationTime(a + b + c);
    }
    const double n = static_cast<double>(state.iterations());
    const double denormalRatio = denormalSeconds / noiseSeconds;
    const double decayRatio = decaySeconds / noiseSeconds;
    state.counters["noise_us_per_block"] = 1e6 * noiseSeconds / n;
    state.counters["denormal_us_per_block"] = 1e6 * denormalSeconds / n;
    state.counters["decay_us_per_block"] = 1e6 * decaySeconds / n;
    state.counters["denormal_ratio"] = denormalRatio;
    state.counters["decay_ratio"] = decayRatio;
    state.SetLabel(denormalRatio <= kTargetRatio && decayRatio <= kTargetRatio ? "ratios within 1.5"
                                                                               : "RATIO ABOVE 1.5");
}
} // namespace

BENCHMARK(BM_DenormalAndDecayCost)
    ->DenseRange(0, 5)
    ->ArgName("voicing")
    ->UseManualTime()
    ->MinTime(0.5);
