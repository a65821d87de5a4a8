/*
 * Turns attack, release and averaging times into the coefficients that the header's Follow steps
 * apply to each sample. Each set-up compares its time and the rate with the stored ones,
 * recomputes what differs, then stores the rate. The constructor's NaN rate makes the first set-up
 * compute even when its times equal the defaults.
 */
#include "engine/dsp/VU_Envelope.h"

#include <cmath>

namespace
{
// Coefficient for a time in ms: exp(curve / samples).
double TimeCoefficient(double curve, double ms, double rate)
{
    // ms * rate * 0.001 is the time in samples: 1 ms at 44100 Hz is 44.1, so kFollowerCurve gives
    // exp(-0.43533 / 44.1), about 0.9902.
    return std::exp(curve / (ms * rate * 0.001));
}
} // namespace

VU_Envelope::VU_Envelope()
    : level(0.0), releaseCoef(TimeCoefficient(kFollowerCurve, 300.0, 44100.0)),
      attackCoef(TimeCoefficient(kFollowerCurve, 1.0, 44100.0)), meanSquare(0.0), averageCoef(1.0),
      floor(std::exp(std::log(10.0) / 20.0 * -120.0)), attackMs(1.0), releaseMs(300.0),
      averageMs(1.0), sampleRate(std::numeric_limits<double>::quiet_NaN())
{
}

VU_Envelope::~VU_Envelope() = default;

bool VU_Envelope::RateChanged(double rate) const
{
    // An unset (NaN) rate differs from every rate.
    if (std::isnan(sampleRate) || std::isnan(rate))
        return true;
    // Fractions of a hertz are ignored: 44100.0 and 44100.9 count as the same rate.
    return std::trunc(rate) != std::trunc(sampleRate);
}

void VU_Envelope::SetFollowerTimes(double attack, double release, double rate, double curve)
{
    const bool rateChanged = RateChanged(rate);
    if (std::fabs(release - releaseMs) > kFollowerTimeEpsilon || rateChanged)
    {
        releaseMs = release;
        releaseCoef = TimeCoefficient(curve, release, rate);
    }
    if (std::fabs(attack - attackMs) > kFollowerTimeEpsilon || rateChanged)
    {
        attackMs = attack;
        // Shorter than ten sample periods: an instant rise.
        if (attack * 0.001 * rate < 10.0)
            attackCoef = kFollowerInstantCoef;
        else
            attackCoef = TimeCoefficient(curve, attack, rate);
    }
    sampleRate = rate;
}

void VU_Envelope::SetAveragingTime(double average, double rate)
{
    if (std::fabs(average - averageMs) > kFollowerTimeEpsilon || RateChanged(rate))
    {
        averageMs = average;
        averageCoef = TimeCoefficient(kFollowerCurve, average, rate);
    }
    sampleRate = rate;
}
