// The framework hooks that keep the engine in step with the parameters and the host.
#include "core/Kestrovane.h"

#include "editor/MeterScale.h"
#include "editor/Meters.h"
#include "platform/IGraphics.h"

#include <cmath>
#include <mutex>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMeterFloorDb = -24.0;
constexpr double kDbToLog = 0.11512925464970228; // ln(10) / 20

double AmplitudeFromDb(double db)
{
    return std::exp(db * kDbToLog);
}

// The integer part of a sample rate; rates that are not a usable number read as 0.
int32_t WholeRate(double rate)
{
    if (!(rate > 0.0))
        return 0;
    if (rate >= 2147483647.0)
        return 2147483647;
    return static_cast<int32_t>(rate);
}
} // namespace

void Kestrovane::HandleParamChange(int index)
{
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    const IParam* param = GetParam(index);
    if (!param)
        return;
    const double v = param->value;
    switch (index)
    {
    case kInGain:
        inputGain = param->ValueAsGain();
        break;
    case kOutGain:
        outputGain = param->ValueAsGain();
        break;
    case kSaturation:
        saturationAmount = v * 0.01;
        break;
    case kBypass:
        ApplyBypass(v);
        break;
    case kPresetSat:
        ApplyVoicing(v);
        break;

    // Commands: the history and the A/B store carry these out.
    case kUndo:
    case kRedo:
    case kABCompare:
    case kABCopy:
        HandleCommandParam(index);
        break;
    default:
        break;
    }
}

void Kestrovane::ApplyBypass(double value)
{
    // On from 0.5 up, NaN included: the button, the text preset writer and the host's readout all
    // round a switch at 0.5, so a damaged value in between is off everywhere alike.
    bypassed = !(value < 0.5);
    if (attachedEditor)
        attachedEditor->MarkAllControlsDirty();
    // Off: the filters are designed again and the latency is 24 again; on: the latency is 0.
    // The next block or reset reports it.
    RedesignResamplers();
    // A running ramp continues from its counter with the new length.
    fadeActive = true;
    fadeSeconds = 0.15;
}

void Kestrovane::ApplyVoicing(double modeValue)
{
    const SaturationModeSettings& row = SaturationModeTable[SaturationModeRow(modeValue)];
    lowDrive = row.lowDrive;
    highDrive = row.highDrive;
    crossoverHz = row.crossoverHz;
    shaperTime = row.shaperTime;
    lowLevel = AmplitudeFromDb(row.lowLevelDb);
    highLevel = AmplitudeFromDb(row.highLevelDb);
    makeupGain = AmplitudeFromDb(row.makeupDb);
    shaperIndex = row.shaperIndex;
    SetCrossoverCoefficients(row.crossoverHz);
    UpdateShaperUnits();
}

void Kestrovane::SetCrossoverCoefficients(double hz)
{
    const double a = std::exp(-kTwoPi * (hz / (oversampling * SampleRate())));
    for (CrossoverState& x : crossover)
    {
        x.a = a;
        x.b = 1.0 - a;
    }
}

void Kestrovane::HandleReset()
{
    std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    const double rate = SampleRate();
    meterRate = rate;

    // The engine follows only a change of the integer rate; a first reset at the rate of
    // construction recomputes nothing.
    const int32_t whole = WholeRate(rate);
    if (whole != lastSampleRate)
    {
        lastSampleRate = whole;
        fadeActive = true;
        fadeSeconds = 0.1;
        fadeCounter = 0;
        RedesignResamplers();
        SetCrossoverCoefficients(crossoverHz);
        UpdateShaperUnits();
    }

    // Meter floors at every reset; the editor may not have created its controls yet.
    const double floorAmplitude = AmplitudeFromDb(kMeterFloorDb);
    for (IMeter* meter : {levelBar[0], levelBar[1]})
        if (meter)
        {
            meter->floorDb = kMeterFloorDb;
            meter->floorAmplitude = floorAmplitude;
        }
    for (IMeterRange* band : rangeBand)
        if (band)
        {
            band->floorDb = kMeterFloorDb;
            band->floorAmplitude = floorAmplitude;
        }
    for (IMeterBar* marker : peakMarker)
        if (marker)
        {
            marker->floorDb = kMeterFloorDb;
            marker->floorAmplitude = floorAmplitude;
        }
    if (scaleMarks)
    {
        scaleMarks->lowDb = kMeterFloorDb;
        scaleMarks->lowAmplitude = floorAmplitude;
        scaleMarks->UpdateLinePositions();
    }

    // Followers: instant peaks with 300 ms release, 5 ms / 5 s peaks, slow peaks with the
    // steeper curve, and the 500 ms averages.
    const double meterRateHz = meterRate;
    envelopes[0].SetFollowerTimes(1e-7, 300.0, meterRateHz, kFollowerCurve);
    envelopes[1].SetFollowerTimes(1e-7, 300.0, meterRateHz, kFollowerCurve);
    envelopes[2].SetFollowerTimes(5.0, 5000.0, meterRateHz, kFollowerCurve);
    envelopes[3].SetFollowerTimes(5.0, 5000.0, meterRateHz, kFollowerCurve);
    envelopes[4].SetFollowerTimes(1e-6, 5000.0, meterRateHz, -2.0);
    envelopes[5].SetFollowerTimes(1e-6, 5000.0, meterRateHz, -2.0);
    envelopes[6].SetAveragingTime(500.0, meterRateHz);
    envelopes[7].SetAveragingTime(500.0, meterRateHz);

    if (latencyPending)
    {
        ChangeLatency(latencySamples);
        latencyPending = false;
    }
    RefreshCurrentABSlot();
}

void Kestrovane::HandlePresetRecalled()
{
    // Waits for a block or change in progress, then holds nothing: each run locks for itself.
    {
        std::lock_guard<std::recursive_mutex> lock(pluginMutex);
    }
    for (int i = kInGain; i <= kPresetSat; ++i)
        HandleParamChange(i);
    RefreshCurrentABSlot();
}
