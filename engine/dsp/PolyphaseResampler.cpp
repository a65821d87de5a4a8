/*
 * Turns a factor, cut-off and tap count into the coefficient rows of an up-sampler or down-sampler
 * and sets its starting phase. Both Design methods take one path: PlanDesign fixes the length,
 * DesignLowpassFir fills a scratch array, and DealTaps spreads it over the rows. A refused factor
 * changes nothing. Sample history is not cleared, and the scratch is allocated on each design.
 */
#include "engine/dsp/PolyphaseResampler.h"

#include "engine/dsp/FirDesign.h"

#include <cassert>
#include <vector>

namespace
{
constexpr int kDesignMaxTaps = 504;
// Must hold the longest raised length: 504 taps at factor 5 become 505.
constexpr int kDesignScratch = 512;

// Clamps and raises the tap count; false for a factor outside 1 to 8.
bool PlanDesign(int factor, double cutoff, int taps, double& fc, int& N)
{
    assert(factor >= 1 && factor <= kResamplerMaxFactor);
    if (factor < 1 || factor > kResamplerMaxFactor)
        return false;
    // A NaN cut-off fails both comparisons and becomes 0.5.
    fc = (cutoff < 0.0) ? 0.0 : (cutoff < 0.5 ? cutoff : 0.5);
    N = (taps < 8) ? 8 : (taps < kDesignMaxTaps ? taps : kDesignMaxTaps);
    // Every phase needs the same number of taps: 25 at factor 4 becomes 28, or 7 per phase.
    if (N % factor != 0)
        N += factor - N % factor;
    // The raise can pass the row capacity for factors below 8: keep the rows full instead.
    if (N / factor > kResamplerMaxTapsPerPhase)
        N = kResamplerMaxTapsPerPhase * factor;
    return true;
}

// Tap j goes to row j % factor, column j / factor: at factor 4, tap 6 lands in row 2, column 1.
void DealTaps(const double* designed, int N, int factor,
              double (&coefficients)[kResamplerMaxFactor][kResamplerMaxTapsPerPhase])
{
    // Entries beyond tapsPerPhase keep whatever they held.
    for (int j = 0; j < N; ++j)
        coefficients[j % factor][j / factor] = designed[j];
}
} // namespace

PolyphaseUpsampler::PolyphaseUpsampler(int factorIn, double sampleRate, double cutoff, double,
                                       int window)
{
    Design(factorIn, sampleRate, cutoff, 25, window, 1.0);
}

void PolyphaseUpsampler::Design(int factorIn, double, double cutoff, int tapsIn, int window,
                                double windowParameter)
{
    double fc = 0.0;
    int N = 0;
    if (!PlanDesign(factorIn, cutoff, tapsIn, fc, N))
        return;
    factor = factorIn;
    // The taps are dealt over factor rows, so each row carries only about 1/factor of the filter's
    // sum; this makes up for it.
    gain = static_cast<double>(factorIn);
    phase = 0;
    taps = N;
    tapsPerPhase = N / factorIn;
    std::vector<double> designed(kDesignScratch, 0.0);
    DesignLowpassFir(designed.data(), N, window, fc, windowParameter);
    DealTaps(designed.data(), N, factorIn, coefficients);
}

PolyphaseDownsampler::PolyphaseDownsampler(int factorIn, double sampleRate, double cutoff, double,
                                           int window)
{
    Design(factorIn, sampleRate, cutoff, 25, window, 1.0);
}

void PolyphaseDownsampler::Design(int factorIn, double, double cutoff, int tapsIn, int window,
                                  double windowParameter)
{
    double fc = 0.0;
    int N = 0;
    if (!PlanDesign(factorIn, cutoff, tapsIn, fc, N))
        return;
    factor = factorIn;
    // Together with the cleared accumulator this is the frame boundary that KernelsApply looks
    // for.
    phase = factorIn - 1;
    taps = N;
    tapsPerPhase = N / factorIn;
    std::vector<double> designed(kDesignScratch, 0.0);
    DesignLowpassFir(designed.data(), N, window, fc, windowParameter);
    accumulator = 0.0;
    DealTaps(designed.data(), N, factorIn, coefficients);
}

static_assert(sizeof(PolyphaseUpsampler::coefficients) ==
                  sizeof(double) * kResamplerMaxFactor * kResamplerMaxTapsPerPhase,
              "the rows hold the capacity");
static_assert(sizeof(PolyphaseDownsampler::history) == sizeof(PolyphaseUpsampler::history),
              "both resamplers have the same capacity");
