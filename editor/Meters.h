#pragma once
// The level part of the stereo meter column: a bar rising to the level (IMeter), a short marker
// at a slowly falling peak (IMeterBar) and a band between two levels read at paint time
// (IMeterRange), all on the decibel scale whose bottom is the floor and whose top is 0 dB.

#include "platform/IControl.h"

#include <atomic>

// 10^(floorDb / 20), or 0 at or below -240 dB.
double MeterFloorAmplitude(double floorDb);

// Normalised position of a level: linear without the decibel scale; with it 0 at or below the
// floor and 1 at 0 dB; inverted, the position of the complement 1 - level.
double MeterPosition(double level, bool decibelScale, bool inverted, double floorDb,
                     double floorAmplitude);

// y = B - (B - T) * (q - lo) / (hi - lo), limited to T ... B and truncated to a whole pixel.
int MeterPixelY(double position, const IRECT& rect, double rangeLow, double rangeHigh);

// The bar: (L, y, R, B) rising from the bottom, or (L, T, R, y(1 - p)) hanging from the top.
IRECT MeterBarRect(const IRECT& rect, double position, bool inverted, double rangeLow,
                   double rangeHigh);

// The marker: markerThickness / 2 pixels either side of the bar's top, kept inside T ... B.
IRECT MeterMarkerRect(const IRECT& rect, double position, bool inverted, double rangeLow,
                      double rangeHigh, int markerThickness);

// The band between two positions, inset on both sides; inverted when the lower position lies
// above the upper one (then it fills nothing).
IRECT MeterBandRect(const IRECT& rect, double upperPosition, double lowerPosition, int inset,
                    double rangeLow, double rangeHigh);

class IMeter : public IControl
{
public:
    // [main thread] No parameter; rangeLow and rangeHigh point into the plug-in and are read at
    // every paint.
    IMeter(IPlugBase* plug, IRECT rect, IColor colour, const double* rangeLow,
           const double* rangeHigh, bool inverted, bool decibelScale, double floorDb);
    ~IMeter() override;

    bool Paint(IGraphics* graphics) override;
    // [audio thread] The level, clamped to 0 to 1; a change marks the meter for repainting.
    // Stored in an atomic so the paint on the main thread never races the block that wrote it.
    void ApplyPlugValue(double level) override;
    // Never touches the level the audio thread writes.
    void MarkDirty(bool push = true) override;
    bool NeedsRepaint() override;

    // [audio -> main, no lock; a stale value is fine]
    double Level() const { return level.load(std::memory_order_relaxed); }

    IColor barColor;
    bool inverted;
    const double* rangeLow;  // not owned
    const double* rangeHigh; // not owned
    bool decibelScale;
    // [main thread] written by the reset hook under pluginMutex, together.
    double floorDb;
    double floorAmplitude;

protected:
    double CurrentPosition() const;
    bool TakeLevelChange() { return levelChanged.exchange(false, std::memory_order_relaxed); }

private:
    std::atomic<double> level{0.0};
    std::atomic<bool> levelChanged{false};
};

class IMeterBar : public IMeter
{
public:
    IMeterBar(IPlugBase* plug, IRECT rect, IColor colour, const double* rangeLow,
              const double* rangeHigh, bool inverted, bool decibelScale, double floorDb);
    ~IMeterBar() override;

    bool Paint(IGraphics* graphics) override;

    int markerThickness = 4; // pixels
};

class IMeterRange : public IControl
{
public:
    // [main thread] The upper level comes before the lower one; both are read at every paint.
    IMeterRange(IPlugBase* plug, IRECT rect, IColor colour, const std::atomic<double>* upperLevel,
                const std::atomic<double>* lowerLevel, const double* rangeLow,
                const double* rangeHigh, int inset, bool decibelScale, double floorDb);
    ~IMeterRange() override;

    bool Paint(IGraphics* graphics) override;

    IColor bandColor;
    const std::atomic<double>* lowerLevel; // not owned; [audio -> main, no lock]
    const std::atomic<double>* upperLevel; // not owned; [audio -> main, no lock]
    const double* rangeLow;                // not owned
    const double* rangeHigh;               // not owned
    int inset;                             // pixels on each side
    bool decibelScale;
    // [main thread] written by the reset hook under pluginMutex, together.
    double floorDb;
    double floorAmplitude;
};
