/*
 * Keeps a decaying peak and prints it in decibels. The audio thread feeds heldLevel through
 * ApplyPlugValue, Paint formats the current value with ReadoutForLevel, and the mouse handlers
 * store 0 in the same atomic. The decay factor is fixed at construction, so its timing holds only
 * if pushes arrive at ratePerSecond.
 */
#include "editor/TextVU.h"

#include "platform/IGraphics.h"

#include <cmath>
#include <cstdio>

double ReadoutDecay(double timeSeconds, int ratePerSecond)
{
    // After ratePerSecond * timeSeconds pushes the factors multiply to exp(kDecayCurve), leaving
    // about 0.647 of the excess.
    return std::exp(ITextVU::kDecayCurve / (ratePerSecond * timeSeconds));
}

double ReadoutHeldAfterPush(double heldLevel, double x, double decay)
{
    const double v = std::fabs(x);
    if (std::isnan(v))
        return heldLevel;
    if (v >= heldLevel)
        return v;
    // Held 1.0, a push of 0.2 and decay 0.9 give 0.2 + 0.8 * 0.9 = 0.92.
    return v + (heldLevel - v) * decay;
}

ReadoutDisplay ReadoutForLevel(double heldLevel, double floorAmplitude, double floorDb,
                               bool keepSign)
{
    ReadoutDisplay shown;
    double d = floorDb;
    // The inner test keeps log10 away from 0, which gets this far when floorAmplitude is 0.
    if (!(heldLevel < floorAmplitude))
        d = heldLevel <= 1e-12 ? -240.0 : 20.0 * std::log10(heldLevel);
    // Must come before the sign is dropped; afterwards d is never negative and quiet levels would
    // turn red too.
    shown.red = d >= 0.0;
    if (!keepSign && d < 0.0)
        d = -d;

    char printed[64];
    size_t limit = 5;
    if (d > -1.0 && d < 1.0)
    {
        std::snprintf(printed, sizeof(printed), "%.2f", d);
        // The extra character makes room for the minus sign: "-0.50" against "0.50". In the other
        // branch "-12.3" just fits, while "-240.0" is cut to "-240.".
        limit = d < 0.0 ? 5 : 4;
    }
    else
    {
        std::snprintf(printed, sizeof(printed), "%.1f", d);
    }
    // A longer text keeps its first characters.
    size_t i = 0;
    for (; i < limit && printed[i] != '\0'; ++i)
        shown.text[i] = printed[i];
    shown.text[i] = '\0';
    return shown;
}

ITextVU::ITextVU(IPlugBase* plugin, IRECT area, const IText* style, IColor background,
                 double timeSeconds, int ratePerSecond, bool sign)
    : IControl(plugin, area), readoutRect(area), decay(ReadoutDecay(timeSeconds, ratePerSecond)),
      backgroundColor(background), keepSign(sign)
{
    if (style)
        textStyle = *style;
    // Paint overwrites textStyle.color with red, so the original colour is kept apart to be
    // restored.
    normalColor = textStyle.color;
}

ITextVU::~ITextVU() = default;

void ITextVU::ResetHeld()
{
    heldLevel.store(0.0, std::memory_order_relaxed);
    textStyle.color = normalColor;
}

void ITextVU::PressAt(int, int, MouseModifiers*)
{
    ResetHeld();
}

void ITextVU::ReleaseAt(int, int, MouseModifiers*) {}

void ITextVU::DragTo(int, int, int, int, MouseModifiers*)
{
    ResetHeld();
}

void ITextVU::HoverAt(int, int, MouseModifiers*)
{
    ResetHeld();
}

void ITextVU::ApplyPlugValue(double x)
{
    const double held = heldLevel.load(std::memory_order_relaxed);
    heldLevel.store(ReadoutHeldAfterPush(held, x, decay), std::memory_order_relaxed);
}

bool ITextVU::Paint(IGraphics* graphics)
{
    const ReadoutDisplay shown = ReadoutForLevel(heldLevel.load(std::memory_order_relaxed),
                                                 floorAmplitude, floorDb, keepSign);
    textStyle.color = shown.red ? IColor(255, 255, 0, 0) : normalColor;
    if (shown.text[0] == '\0')
        return true;
    // The background goes first, covering the previous readout before the new text is drawn.
    graphics->PaintRect(&backgroundColor, &readoutRect);
    graphics->PaintText(&textStyle, shown.text, &readoutRect, false);
    return true;
}
