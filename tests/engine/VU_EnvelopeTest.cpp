/*
 * Tests the meter envelope's two uses, a peak follower with attack and release and a running mean
 * square. The set-up calls turn times in milliseconds into per-sample coefficients, and FollowPeak
 * or FollowMeanSquare then moves the level one sample at a time. Both set-ups share the stored
 * sample rate, which decides whether they recompute.
 */
#include "engine/dsp/VU_Envelope.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(VU_Envelope, ConstructionValues)
{
    const VU_Envelope e;
    EXPECT_EQ(e.level, 0.0);
    EXPECT_EQ(e.meanSquare, 0.0);
    EXPECT_EQ(e.averageCoef, 1.0);
    EXPECT_NEAR(e.floor, 1e-6, 1e-20);
    // The default times in samples are 13230 for the release and 44.1 for the attack.
    EXPECT_DOUBLE_EQ(e.releaseCoef, std::exp(kFollowerCurve / (300.0 * 44100.0 * 0.001)));
    EXPECT_DOUBLE_EQ(e.attackCoef, std::exp(kFollowerCurve / (1.0 * 44100.0 * 0.001)));
    // NaN compares unequal to any number, so no real rate can be taken for one already set.
    EXPECT_TRUE(std::isnan(e.sampleRate));
}

TEST(VU_Envelope, CoefficientsAtFortyFourPointOneKilohertz)
{
    struct CoefCase
    {
        double attack;
        double release;
        double curve;
        double attackCoef;
        double releaseCoef;
    };
    const CoefCase kCases[] = {
        {1e-7, 300.0, kFollowerCurve, kFollowerInstantCoef, 0.99996710},
        {5.0, 5000.0, kFollowerCurve, 0.99802764, 0.99999803},
        {1e-6, 5000.0, -2.0, kFollowerInstantCoef, 0.99999093},
        {0.2, 300.0, kFollowerCurve, kFollowerInstantCoef, 0.99996710},
    };
    for (const CoefCase& c : kCases)
    {
        SCOPED_TRACE(c.attack);
        VU_Envelope e;
        e.SetFollowerTimes(c.attack, c.release, 44100.0, c.curve);
        EXPECT_NEAR(e.attackCoef, c.attackCoef, 5e-9);
        EXPECT_NEAR(e.releaseCoef, c.releaseCoef, 5e-9);
        EXPECT_EQ(e.sampleRate, 44100.0);
    }
    VU_Envelope average;
    average.SetAveragingTime(500.0, 44100.0);
    EXPECT_NEAR(average.averageCoef, 0.99998026, 5e-9);
}

TEST(VU_Envelope, InstantAttackTakesTheSample)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        VU_Envelope e;
        e.SetFollowerTimes(1e-7, 300.0, rate, kFollowerCurve);
        e.FollowPeak(0.25);
        e.FollowPeak(0.8);
        // Even the instant coefficient keeps about 2.2e-15 of the distance to the old level, here
        // 0.8 - 0.25 = 0.55.
        EXPECT_NEAR(e.level, 0.8, 2.22045e-15 * 0.55 + 1e-17);
    }
}

TEST(VU_Envelope, ReleaseHoldsAndThenDropsToZeroBelowTheFloor)
{
    VU_Envelope e;
    e.SetFollowerTimes(1e-7, 300.0, 44100.0, kFollowerCurve);
    e.FollowPeak(1.0);
    // 13230 steps are the full 300 ms. About 0.647 of the level is left then, so the release time
    // is not the time to fall to 1/e.
    for (int i = 0; i < 13230; ++i)
        e.FollowPeak(0.0);
    EXPECT_NEAR(e.level, 0.647, 5e-4);
    double previous = e.level;
    int frames = 0;
    // From here the floor is about 407000 steps away; the limit ends the loop if the level never
    // reaches zero.
    while (e.level != 0.0 && frames < 10000000)
    {
        previous = e.level;
        e.FollowPeak(0.0);
        ++frames;
    }
    EXPECT_EQ(e.level, 0.0);
    // The last nonzero level was at or above the floor, and one more step fell below it.
    EXPECT_GE(previous, e.floor);
    EXPECT_LT(previous * e.releaseCoef, e.floor);
}

TEST(VU_Envelope, SetUpRecomputesOnlyOnChange)
{
    VU_Envelope e;
    e.SetFollowerTimes(5.0, 5000.0, 44100.0, kFollowerCurve);
    e.SetAveragingTime(500.0, 44100.0);
    // Mark the coefficients so a recomputation shows.
    e.attackCoef = 0.5;
    e.releaseCoef = 0.25;
    e.averageCoef = 0.125;
    e.SetFollowerTimes(5.0, 5000.0, 44100.0, kFollowerCurve);
    // Rates are compared by their whole part, so 44100.7 is still 44100 and the marked values
    // stay.
    e.SetFollowerTimes(5.0, 5000.0, 44100.7, kFollowerCurve);
    e.SetFollowerTimes(5.0, 5000.0, 44100.0, -2.0); // the curve alone is no change
    e.SetAveragingTime(500.0, 44100.7);
    EXPECT_EQ(e.attackCoef, 0.5);
    EXPECT_EQ(e.releaseCoef, 0.25);
    EXPECT_EQ(e.averageCoef, 0.125);
    e.SetFollowerTimes(5.0, 5000.0, 48000.0, kFollowerCurve);
    EXPECT_DOUBLE_EQ(e.attackCoef, std::exp(kFollowerCurve / (5.0 * 48000.0 * 0.001)));
    EXPECT_DOUBLE_EQ(e.releaseCoef, std::exp(kFollowerCurve / (5000.0 * 48000.0 * 0.001)));
    // The call above stored 48000 as the shared rate. Without setting it back, the averaging
    // set-up would see no change and keep 0.125.
    e.sampleRate = 44100.0;
    e.SetAveragingTime(500.0, 48000.0);
    EXPECT_DOUBLE_EQ(e.averageCoef, std::exp(kFollowerCurve / (500.0 * 48000.0 * 0.001)));
}

TEST(VU_Envelope, AttackShorterThanTenSamplesIsInstant)
{
    VU_Envelope slow;
    slow.SetFollowerTimes(5.0, 300.0, 44100.0, kFollowerCurve); // 220.5 samples
    EXPECT_GT(slow.attackCoef, 0.99);
    VU_Envelope fast;
    // The limit counts samples, not time: the same 0.2 ms would be 19.2 samples at 96000 Hz.
    fast.SetFollowerTimes(0.2, 300.0, 44100.0, kFollowerCurve); // 8.82 samples
    EXPECT_EQ(fast.attackCoef, kFollowerInstantCoef);
}

TEST(VU_Envelope, ZeroReleaseFollowsAFallAtOnce)
{
    VU_Envelope e;
    e.SetFollowerTimes(1e-7, 0.0, 44100.0, kFollowerCurve);
    EXPECT_EQ(e.releaseCoef, 0.0);
    e.FollowPeak(0.9);
    e.FollowPeak(0.3);
    // Exact, because a zero coefficient keeps nothing of the old level.
    EXPECT_EQ(e.level, 0.3);
}

TEST(VU_Envelope, RmsOfSilenceIsNeverZero)
{
    VU_Envelope e;
    e.SetAveragingTime(500.0, 44100.0);
    for (int i = 0; i < 1000; ++i)
        e.FollowMeanSquare(0.0);
    EXPECT_EQ(e.meanSquare, 0.0);
    // The offset is added when the root is taken, not stored in the mean. It keeps silence at
    // about -146.5 dB, so a logarithm of the result stays finite.
    EXPECT_NEAR(std::sqrt(e.meanSquare + kFollowerRmsOffset), 4.712e-8, 1e-11);
}
