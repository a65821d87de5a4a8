#pragma once
// The peak readout above each meter column: the held peak in decibels, red at or above 0 dB,
// never below -60 dB; a click resets it.

#include "platform/IControl.h"

#include <atomic>

// exp(-0.4353339357479107 / (rate * time)): the held excess shrinks by this factor per push.
double ReadoutDecay(double timeSeconds, int ratePerSecond);

// The held level after one push of x: an instant rise to |x|, else the excess over |x| decays.
// A NaN push leaves the held level as it is.
double ReadoutHeldAfterPush(double heldLevel, double x, double decay);

// The readout's text and colour for a held level.
struct ReadoutDisplay
{
    char text[8] = {}; // at most 5 characters
    bool red = false;  // at or above 0 dB
};
ReadoutDisplay ReadoutForLevel(double heldLevel, double floorAmplitude, double floorDb,
                               bool keepSign);

class ITextVU : public IControl
{
public:
    static constexpr double kDecayCurve = -0.4353339357479107;

    // [main thread] No parameter; the rectangle and the style are copied.
    ITextVU(IPlugBase* plug, IRECT rect, const IText* style, IColor background, double timeSeconds,
            int ratePerSecond, bool keepSign);
    ~ITextVU() override;

    // [main thread] Any press, drag or hover resets the held level.
    void PressAt(int x, int y, MouseModifiers* mods) override;
    void ReleaseAt(int x, int y, MouseModifiers* mods) override;
    void DragTo(int x, int y, int dX, int dY, MouseModifiers* mods) override;
    void HoverAt(int x, int y, MouseModifiers* mods) override;
    bool Paint(IGraphics* graphics) override;
    // [audio thread] One push per block of the raw peak follower level; does not mark dirty.
    void ApplyPlugValue(double x) override;
    bool NeedsRepaint() override { return true; }

    void ResetHeld();

    IRECT readoutRect;
    IText textStyle; // [main thread] its colour is switched at every paint
    // [audio -> main, no lock] A reset between a push's read and write can be undone by it.
    std::atomic<double> heldLevel{0.0};
    double decay;
    double floorAmplitude = 0.001;
    double floorDb = -60.0;
    IColor backgroundColor;
    IColor normalColor;
    bool keepSign;
};
