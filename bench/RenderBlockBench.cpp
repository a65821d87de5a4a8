// RenderBlock at 44.1 kHz in 512-frame blocks, each voicing at Saturation 50 %, stereo and mono
// (the mono configuration feeds silence to the right channel). The counter per_frame is the
// time of one frame of both channels.
#include "core/Kestrovane.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr int kSignalBlocks = 64;

void SetParam(Kestrovane& plug, int index, double value)
{
    plug.GetParam(index)->SetClamped(value);
    plug.HandleParamChange(index);
}

void RenderVoicing(benchmark::State& state, EnginePath path, bool stereo)
{
    const int voicing = static_cast<int>(state.range(0));
    std::unique_ptr<Kestrovane> plug(CreateKestrovane());
    if (!plug->SelectEnginePath(path))
    {
        state.SkipWithError("path not supported on this processor");
        return;
    }
    plug->StoreSampleRate(44100.0);
    plug->HandleReset();
    SetParam(*plug, kSaturation, 50.0);
    SetParam(*plug, kPresetSat, voicing);

    // A minute-like programme: noise over a slow sine, different per channel.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> dist(-0.3, 0.3);
    const size_t total = static_cast<size_t>(kBlock) * kSignalBlocks;
    std::vector<double> left(total), right(total, 0.0), outL(kBlock), outR(kBlock);
    for (size_t i = 0; i < total; ++i)
    {
        left[i] = 0.6 * std::sin(0.031 * static_cast<double>(i)) + dist(rng);
        if (stereo)
            right[i] = 0.5 * std::sin(0.017 * static_cast<double>(i)) + dist(rng);
    }
    size_t offset = 0;
    for (auto _ : state)
    {
        double* inputs[2] = {left.data() + offset, right.data() + offset};
        double* outputs[2] = {outL.data(), outR.data()};
        plug->RenderBlock(inputs, outputs, kBlock);
        benchmark::DoNotOptimize(outL.data());
        offset = (offset + kBlock) % total;
    }
    // Time per frame of both channels, shown with its unit (for example "per_frame=48.1ns").
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenderBlockStereo(benchmark::State& state)
{
    RenderVoicing(state, BestEnginePath(), true);
}
void BM_RenderBlockMono(benchmark::State& state)
{
    RenderVoicing(state, BestEnginePath(), false);
}
void BM_RenderBlockStereoBaseline(benchmark::State& state)
{
    RenderVoicing(state, EnginePath::Baseline, true);
}
void BM_RenderBlockStereoAvx2(benchmark::State& state)
{
    RenderVoicing(state, EnginePath::Avx2, true);
}
void BM_RenderBlockStereoDirect(benchmark::State& state)
{
    RenderVoicing(state, EnginePath::Direct, true);
}
} // namespace

BENCHMARK(BM_RenderBlockStereo)->DenseRange(0, 5)->ArgName("voicing");
BENCHMARK(BM_RenderBlockMono)->DenseRange(0, 5)->ArgName("voicing");
BENCHMARK(BM_RenderBlockStereoBaseline)->DenseRange(0, 5)->ArgName("voicing");
BENCHMARK(BM_RenderBlockStereoAvx2)->DenseRange(0, 5)->ArgName("voicing");
BENCHMARK(BM_RenderBlockStereoDirect)->DenseRange(0, 5)->ArgName("voicing");

BENCHMARK_MAIN();
