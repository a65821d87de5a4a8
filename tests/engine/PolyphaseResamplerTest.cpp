/*
 * Checks the polyphase resamplers against plain convolution of the full high-rate stream, computed
 * slowly by the helpers. Both sides take their taps from DesignLowpassFir, so coefficients can be
 * compared exactly and outputs to rounding error. The call order matters: the up-sampler takes one
 * Push and then factor calls of Next, the down-sampler factor calls of Push and then one
 * TakeOutput. Design may be called again on a used object, and the tests fix which state it resets
 * and which it keeps.
 */
#include "engine/dsp/PolyphaseResampler.h"
#include "engine/dsp/FirDesign.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Reference taps in plain order, before a resampler deals them into rows. The cutoff fc is a
// fraction with 0.5 as its upper limit, not a frequency in hertz.
std::vector<double> Taps(int N, int window, double fc, double parameter)
{
    std::vector<double> taps(static_cast<size_t>(N));
    DesignLowpassFir(taps.data(), N, window, fc, parameter);
    return taps;
}

// z[F n] = x[n], zeros between.
std::vector<double> ZeroStuffed(const std::vector<double>& x, int F)
{
    std::vector<double> z(x.size() * static_cast<size_t>(F), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        z[n * static_cast<size_t>(F)] = x[n];
    return z;
}

// y[m] = sum_j h[j] z[m - j], as long as z, starting from silence.
std::vector<double> Convolve(const std::vector<double>& h, const std::vector<double>& z)
{
    std::vector<double> y(z.size(), 0.0);
    for (size_t m = 0; m < z.size(); ++m)
        for (size_t j = 0; j < h.size() && j <= m; ++j)
            y[m] += h[j] * z[m - j];
    return y;
}

std::vector<double> Noise(int count, unsigned seed)
{
    // A fixed seed repeats the same sequence, so a failure can be reproduced.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(static_cast<size_t>(count));
    for (double& x : v)
        x = dist(rng);
    return v;
}
} // namespace

TEST(PolyphaseUpsampler, DesignClampsAndRaisesTapsToMultipleOfFactor)
{
    struct DesignCase
    {
        int factor;
        int taps;
        int expectedTaps;
        int expectedPerPhase;
    };
    // Counts are rounded up to a multiple of the factor: 25 at factor 2 gives 26, and 7 at factor
    // 4 gives 8. Limits apply too: 3 at factor 3 becomes 9 although it is already a multiple, and
    // 1000 at factor 8 stops at 63 per phase, 504 in total.
    const DesignCase kCases[] = {
        {2, 25, 26, 13},   {3, 3, 9, 3},       {4, 72, 72, 18},
        {4, 124, 124, 31}, {8, 1000, 504, 63}, {4, 7, 8, 2},
    };
    for (const DesignCase& c : kCases)
    {
        SCOPED_TRACE(c.taps);
        auto up = std::make_unique<PolyphaseUpsampler>(4, 44100.0, 0.1, 0.5, 1);
        up->Design(c.factor, 44100.0, 0.1, c.taps, 10, 2.0);
        EXPECT_EQ(up->taps, c.expectedTaps);
        EXPECT_EQ(up->tapsPerPhase, c.expectedPerPhase);
        EXPECT_EQ(up->factor, c.factor);
        // Zero-stuffing spreads the input's level over factor sub-samples, and a gain equal to the
        // factor makes up for it.
        EXPECT_EQ(up->gain, static_cast<double>(c.factor));
        EXPECT_EQ(up->phase, 0);
        auto down = std::make_unique<PolyphaseDownsampler>(4, 44100.0, 0.1, 0.5, 1);
        down->Design(c.factor, 44100.0, 0.1, c.taps, 10, 2.0);
        EXPECT_EQ(down->taps, c.expectedTaps);
        EXPECT_EQ(down->tapsPerPhase, c.expectedPerPhase);
        // The down-sampler's rest position is the last row, the phase it must also return to after
        // a whole frame of pushes.
        EXPECT_EQ(down->phase, c.factor - 1);
        EXPECT_EQ(down->accumulator, 0.0);
    }
}

TEST(PolyphaseUpsampler, ConstructionDesignsTwentySixBlackmanTapsAtHalfRate)
{
    auto up = std::make_unique<PolyphaseUpsampler>(2, 44100.0, 20000.0, 0.5, 1);
    auto down = std::make_unique<PolyphaseDownsampler>(2, 44100.0, 22000.0, 0.5, 1);
    // Cutoffs of 20000 and 22000 lie far above the limit, so both constructors end up with the
    // taps for 0.5.
    const std::vector<double> taps = Taps(26, 1, 0.5, 1.0);
    EXPECT_EQ(up->taps, 26);
    EXPECT_EQ(down->taps, 26);
    for (int j = 0; j < 26; ++j)
    {
        // At factor 2 even taps go to row 0 and odd ones to row 1; tap 25 lands in row 1, column
        // 12.
        EXPECT_EQ(up->coefficients[j % 2][j / 2], taps[j]);
        EXPECT_EQ(down->coefficients[j % 2][j / 2], taps[j]);
    }
    for (const auto& row : up->history)
        for (double h : row)
            EXPECT_EQ(h, 0.0);
}

TEST(PolyphaseUpsampler, CutoffIsClampedToTheDesignRange)
{
    auto up = std::make_unique<PolyphaseUpsampler>(4, 44100.0, 0.1, 0.5, 1);
    up->Design(4, 44100.0, 22000.0, 72, 10, 2.0);
    const std::vector<double> half = Taps(72, 10, 0.5, 2.0);
    for (int j = 0; j < 72; ++j)
        EXPECT_EQ(up->coefficients[j % 4][j / 4], half[j]);
    // A negative cutoff is held at zero, where a low-pass passes nothing and the taps vanish.
    up->Design(4, 44100.0, -0.25, 72, 10, 2.0);
    for (int j = 0; j < 72; ++j)
        EXPECT_EQ(up->coefficients[j % 4][j / 4], 0.0);
}

TEST(PolyphaseDownsampler, TapsAreDealtIntoRowsByFactor)
{
    auto down = std::make_unique<PolyphaseDownsampler>(2, 44100.0, 22000.0, 0.5, 1);
    down->Design(4, 44100.0, 0.465 / 4, 124, 10, 2.0);
    const std::vector<double> taps = Taps(124, 10, 0.465 / 4, 2.0);
    struct Placement
    {
        int tap;
        int row;
        int column;
    };
    // Tap t goes to row t % 4, column t / 4: 5 gives 1 and 1, and the last tap, 123, gives 3 and
    // 30, the end of a row of 31.
    for (const Placement& p : {Placement{5, 1, 1}, Placement{123, 3, 30}, Placement{0, 0, 0}})
        EXPECT_EQ(down->coefficients[p.row][p.column], taps[p.tap]) << "tap " << p.tap;
}

TEST(PolyphaseDownsampler, RedesignKeepsHistoryAndEntriesBeyondTheRows)
{
    auto down = std::make_unique<PolyphaseDownsampler>(2, 44100.0, 22000.0, 0.5, 1);
    down->Design(4, 44100.0, 0.465 / 4, 124, 10, 2.0);
    // 37 pushes are nine frames of four and one more, which leaves the down-sampler inside a
    // frame. The redesign therefore has to bring phase and accumulator back to rest.
    for (int i = 0; i < 37; ++i)
        down->Push(0.01 * i);
    // Column 40 lies past the 31 columns of this design and the 16 of the next, so a design that
    // wrote the whole row would erase the marker.
    down->coefficients[0][40] = 7.0;
    const auto before = std::make_unique<PolyphaseDownsampler>(*down);
    down->Design(4, 44100.0, 0.2, 64, 10, 2.0);
    // Keeping the history lets audio continue through a redesign without a gap of silence. The
    // sizes are those of the whole arrays.
    EXPECT_EQ(std::memcmp(down->history, before->history, sizeof down->history), 0);
    EXPECT_EQ(down->coefficients[0][40], 7.0);
    EXPECT_EQ(down->phase, 3);
    EXPECT_EQ(down->accumulator, 0.0);

    auto up = std::make_unique<PolyphaseUpsampler>(2, 44100.0, 20000.0, 0.5, 1);
    up->Design(4, 44100.0, 0.51 / 4, 72, 10, 2.0);
    up->Push(0.5);
    const auto upBefore = std::make_unique<PolyphaseUpsampler>(*up);
    up->Design(4, 44100.0, 0.3, 40, 10, 2.0);
    EXPECT_EQ(std::memcmp(up->history, upBefore->history, sizeof up->history), 0);
    // The outputs held for the current frame survive as well as the history.
    EXPECT_EQ(std::memcmp(up->phaseOutputs, upBefore->phaseOutputs, sizeof up->phaseOutputs), 0);
}

TEST(PolyphaseUpsampler, MatchesZeroStuffedDirectFormInTimeOrder)
{
    // Textbook interpolation: z[4n] = x[n], else 0; y[m] = sum_j h[j] z[m - j].
    // The sub-samples of frame n come out as 4 y[4n], 4 y[4n + 1], 4 y[4n + 2], 4 y[4n + 3].
    const int F = 4;
    const int N = 72;
    const std::vector<double> h = Taps(N, 10, 0.51 / 4, 2.0);
    auto up = std::make_unique<PolyphaseUpsampler>(2, 44100.0, 20000.0, 0.5, 1);
    up->Design(F, 44100.0, 0.51 / 4, N, 10, 2.0);
    const std::vector<double> x = Noise(200, 7);
    const std::vector<double> y = Convolve(h, ZeroStuffed(x, F));
    for (size_t n = 0; n < x.size(); ++n)
    {
        up->Push(x[n]);
        // The assertion macro evaluates Next once, so each pass moves on by exactly one
        // sub-sample.
        for (int s = 0; s < F; ++s)
            ASSERT_NEAR(up->Next(), F * y[n * F + s], 1e-14)
                << "frame " << n << " sub-sample " << s;
    }
}

TEST(PolyphaseDownsampler, MatchesDirectFormDecimatorAtEachFramesLastSubSample)
{
    // Textbook decimation: out[n] = sum_j h[j] w[4n + 3 - j], sub-sample s of frame n at 4n + s.
    const int F = 4;
    const int N = 124;
    const std::vector<double> h = Taps(N, 10, 0.465 / 4, 2.0);
    auto down = std::make_unique<PolyphaseDownsampler>(2, 44100.0, 22000.0, 0.5, 1);
    down->Design(F, 44100.0, 0.465 / 4, N, 10, 2.0);
    const int frames = 150;
    const std::vector<double> w = Noise(frames * F, 11);
    const std::vector<double> y = Convolve(h, w);
    for (int n = 0; n < frames; ++n)
    {
        for (int s = 0; s < F; ++s)
            down->Push(w[n * F + s]);
        // Frame 0 yields y[3], frame 1 y[7] and so on: the output is due when the fourth
        // sub-sample has arrived.
        ASSERT_NEAR(down->TakeOutput(), y[n * F + F - 1], 1e-14) << "frame " << n;
        // Phase and accumulator must be back at rest after each frame, or the following frames
        // would mix sub-samples of two frames.
        EXPECT_EQ(down->phase, F - 1);
        EXPECT_EQ(down->accumulator, 0.0);
    }
}

TEST(PolyphaseUpsampler, CascadeEqualsInputThroughBothFilters)
{
    // Up then straight down, as the engine's designs: the high-rate stream is the zero-stuffed
    // input through the up-sampler's taps (times the factor), and each output the input through
    // both filters taken at the frame's last sub-sample.
    const int F = 4;
    const std::vector<double> hUp = Taps(72, 10, 0.51 / 4, 2.0);
    const std::vector<double> hDown = Taps(124, 10, 0.465 / 4, 2.0);
    auto up = std::make_unique<PolyphaseUpsampler>(2, 44100.0, 20000.0, 0.5, 1);
    auto down = std::make_unique<PolyphaseDownsampler>(2, 44100.0, 22000.0, 0.5, 1);
    up->Design(F, 44100.0, 0.51 / 4, 72, 10, 2.0);
    down->Design(F, 44100.0, 0.465 / 4, 124, 10, 2.0);
    const std::vector<double> x = Noise(300, 5);
    const std::vector<double> high = Convolve(hUp, ZeroStuffed(x, F));
    const std::vector<double> both = Convolve(hDown, high);
    for (size_t n = 0; n < x.size(); ++n)
    {
        up->Push(x[n]);
        for (int s = 0; s < F; ++s)
        {
            // Kept in a variable because a second call of Next would return the following
            // sub-sample.
            const double u = up->Next();
            ASSERT_NEAR(u, F * high[n * F + s], 1e-14) << "frame " << n << " sub-sample " << s;
            down->Push(u);
        }
        // The factor appears once, as only the up-sampler applies a gain. The tolerance is wider
        // than above because rounding errors of both filters add up.
        ASSERT_NEAR(down->TakeOutput(), F * both[n * F + F - 1], 1e-13) << "frame " << n;
    }
}
