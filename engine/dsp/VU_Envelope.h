#pragma once
// Level follower for the meters: a peak follower (attack and release) or a mean-square averager.
// Set-ups run on the main thread under the plug-in mutex; the Follow* steps on the audio thread.

#include <limits>

constexpr double kFollowerCurve = -0.4353339357479107; // 1 - e^curve = 35.3 % of a step per time
constexpr double kFollowerTimeEpsilon = 2.22045e-12;
constexpr double kFollowerInstantCoef = 2.22045e-15;
constexpr double kFollowerRmsOffset = 2.22045e-15; // added to the mean square before the root

class VU_Envelope
{
public:
    VU_Envelope();
    virtual ~VU_Envelope();

    // Peak kind. attackMs, releaseMs: milliseconds; rate: Hz; curve: exponent constant.
    // Recomputes a coefficient only when its time or the integer part of the rate changed;
    // the curve takes no part in that test.
    void SetFollowerTimes(double attack, double release, double rate, double curve);

    // Averaging kind, curve kFollowerCurve; recomputes only on a change.
    void SetAveragingTime(double average, double rate);

    // One sample of the peak kind; magnitude >= 0.
    void FollowPeak(double magnitude)
    {
        const double c = magnitude > level ? attackCoef : releaseCoef;
        level = (level - magnitude) * c + magnitude;
        if (level < floor)
            level = 0.0;
    }

    // One sample of the averaging kind; square >= 0. No floor.
    void FollowMeanSquare(double square)
    {
        meanSquare = (meanSquare - square) * averageCoef + square;
    }

    double level;       // peak kind: the followed level, 0 or at least the floor
    double releaseCoef; // peak kind: while the input is not above the level
    double attackCoef;  // peak kind: while the input is above the level
    double meanSquare;  // averaging kind: running mean of the squared input
    double averageCoef; // averaging kind
    double floor;       // peak kind: -120 dB; a level below reads exactly 0
    double attackMs;    // of the last set-up
    double releaseMs;   // of the last set-up
    double averageMs;   // of the last set-up
    double sampleRate;  // Hz of the last set-up; NaN until the first, so that one always computes

private:
    bool RateChanged(double rate) const;
};
