/*
 * Checks the low-pass FIR design and its windows against worked figures and against properties
 * that must hold for any length tried here. Most tests design a bare filter with window type 0
 * beside a windowed one; as the window is applied without normalising again, dividing the two
 * recovers the window itself. The two window functions are also called directly. Several
 * expectations pin deliberate oddities, such as an uneven middle pair and a shortened series,
 * which a tidier formula would break.
 */
#include "engine/dsp/FirDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
std::vector<double> Design(int N, int window, double fc, double parameter)
{
    // Prefilled with -1 so that a tap the design leaves unwritten cannot pass for a zero.
    std::vector<double> taps(static_cast<size_t>(N), -1.0);
    DesignLowpassFir(taps.data(), N, window, fc, parameter);
    return taps;
}

double Sum(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += x;
    return s;
}
} // namespace

TEST(DesignLowpassFir, OversamplingDesignsMatchWorkedFigures)
{
    struct TapValue
    {
        int index;
        double value;
        double tolerance;
    };
    struct FirCase
    {
        int taps;
        double fc;
        double sum;
        std::vector<TapValue> values;
    };
    // The sums differ from 1 because the window is applied after normalising. Taps 34 and 37
    // agree, both lying 1.5 from the centre at 35.5, but 35 and 36 do not.
    const FirCase kCases[] = {
        {72,
         0.51 / 4,
         0.98114,
         {{35, 0.24839, 5e-6},
          {36, 0.24180, 5e-6},
          {34, 0.19263, 5e-6},
          {37, 0.19263, 5e-6},
          {0, -3.6615e-05, 5e-10}}},
        {124, 0.465 / 4, 1.00359, {{61, 0.23221, 5e-6}, {62, 0.22708, 5e-6}}},
    };
    for (const FirCase& c : kCases)
    {
        SCOPED_TRACE(c.taps);
        const std::vector<double> taps = Design(c.taps, kFirWindowKaiserBesselDerived, c.fc, 2.0);
        EXPECT_NEAR(Sum(taps), c.sum, 5e-6);
        for (const TapValue& t : c.values)
            EXPECT_NEAR(taps[t.index], t.value, t.tolerance) << "tap " << t.index;
    }
}

TEST(DesignLowpassFir, EvenLengthMiddleTapTakesTheLimitValue)
{
    // Asymmetry kept for the sound: tap c = (N-1) div 2 holds 2*pi*fc (normalised), not its sinc.
    const int N = 72;
    const double fc = 0.51 / 4;
    const std::vector<double> bare = Design(N, 0, fc, 0.0);
    double S = 0.0;
    const double M = (N - 1) / 2.0;
    // Taps 35 and 36 both lie 0.5 from the centre, where the sinc gives 0.77986. Tap 35 takes
    // 0.80111 instead, the value the sinc approaches at distance 0, and the sum S must include it.
    for (int n = 0; n < N; ++n)
        S += (n == 35) ? 2.0 * std::numbers::pi * fc
                       : std::sin(2.0 * std::numbers::pi * fc * (n - M)) / (n - M);
    EXPECT_DOUBLE_EQ(bare[35], 2.0 * std::numbers::pi * fc / S);
    EXPECT_DOUBLE_EQ(bare[36], std::sin(std::numbers::pi * fc) / 0.5 / S);
    EXPECT_NE(bare[35], bare[36]);
}

TEST(DesignLowpassFir, ZeroCutoffGivesAllZeroTaps)
{
    for (int window : {1, 8, 10})
    {
        // With a cutoff of 0 each sinc term is 0 and so is their sum, so normalising by it would
        // give NaN.
        const std::vector<double> taps = Design(26, window, 0.0, 2.0);
        for (double t : taps)
            EXPECT_EQ(t, 0.0);
    }
}

TEST(DesignLowpassFir, OddLengthSymmetricForWindowsOneToEight)
{
    const int N = 31;
    for (int window = 1; window <= 8; ++window)
    {
        SCOPED_TRACE(window);
        const std::vector<double> taps = Design(N, window, 0.2, 6.0);
        // An odd length has a tap exactly on the centre, so the limit value belongs there and
        // symmetry holds.
        for (int n = 0; n < N / 2; ++n)
            EXPECT_NEAR(taps[n], taps[N - 1 - n], 1e-15);
        // The sinc's centre is exactly 2*pi*fc before normalisation, and every window peaks at 1
        // (the flat top's five coefficients add up to 1.000000003).
        const std::vector<double> bare = Design(N, 0, 0.2, 0.0);
        EXPECT_NEAR(taps[15] / bare[15], 1.0, 5e-9);
    }
}

TEST(DesignLowpassFir, ShiftedCosineWindowIsTakenOnePositionLate)
{
    const int N = 24;
    const std::vector<double> windowed = Design(N, kFirWindowShiftedCosine, 0.3, 0.0);
    const std::vector<double> bare = Design(N, 0, 0.3, 0.0);
    // Recovers the window by division, which needs nonzero bare taps. That holds for this length
    // and cutoff.
    auto w = [&](int n) { return windowed[n] / bare[n]; };
    // Tap n takes the window at n + 1, so the end value 0.003 lands on tap 22. Tap 23 takes
    // position 24, which with a period of 23 equals position 1, the value at tap 0.
    EXPECT_NEAR(w(N - 2), 0.003, 1e-12);
    EXPECT_NEAR(w(N - 1), w(0), 1e-12);
    EXPECT_GT(std::fabs(w(N - 1) - w(N - 2)), 1e-3);
}

TEST(DesignLowpassFir, UnknownWindowTypeAppliesNoWindow)
{
    const std::vector<double> none = Design(16, 0, 0.25, 0.0);
    const std::vector<double> other = Design(16, 11, 0.25, 0.0);
    EXPECT_EQ(none, other);
    // Without a window the normalised taps keep their sum of 1.
    EXPECT_NEAR(Sum(none), 1.0, 1e-15);
}

TEST(KaiserBesselDerivedWindow, WorkedFiguresAtSeventyTwoPoints)
{
    std::vector<double> w(72);
    KaiserBesselDerivedWindow(w.data(), 72, 2.0);
    EXPECT_NEAR(w[0], 0.025525, 5e-7);
    // This fits the rule for such windows that squares half a length apart add up to 1: 0.025525
    // squared plus 0.99967 squared, taking w[36] as w[35].
    EXPECT_NEAR(w[35], 0.99967, 5e-6);
    EXPECT_EQ(w[35], w[36]);
    for (int n = 0; n < 36; ++n)
        EXPECT_EQ(w[n], w[71 - n]);
    for (int n = 1; n < 36; ++n)
        EXPECT_GT(w[n], w[n - 1]);
}

TEST(KaiserWindow, UsesTheTenTermSeries)
{
    // 1 / I0(8) from ten terms is 0.0023393552; the full series gives 0.0023388305.
    std::vector<double> w(9);
    KaiserWindow(w.data(), 9, 8.0);
    EXPECT_NEAR(w[0], 0.002339355170162896, 1e-15);
    // Exact, because at the centre the same shortened series stands above and below the division.
    EXPECT_EQ(w[4], 1.0);
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(w[n], w[8 - n], 1e-15);
}
