/*
 * Turns levels into filled rectangles in three steps: MeterPosition maps a level to a normalised
 * position, MeterPixelY maps that through the visible range to a y, and a rectangle helper shapes
 * the result. In IMeter and IMeterBar the audio thread stores the level through ApplyPlugValue and
 * raises levelChanged, which Paint clears before drawing. IMeterRange stores no level of its own
 * and loads two external atomics while painting.
 */
#include "editor/Meters.h"

#include "platform/IGraphics.h"

#include <algorithm>
#include <cmath>

namespace
{

// A null range pointer selects the fallback; the paint methods pass 0 and 1, which shows the full
// range.
double ReadOr(const double* p, double fallback)
{
    return p ? *p : fallback;
}

double ReadOr(const std::atomic<double>* p)
{
    return p ? p->load(std::memory_order_relaxed) : 0.0;
}

double Clamp01(double v)
{
    if (v < 0.0)
        return 0.0;
    return v > 1.0 ? 1.0 : v; // NaN passes; every position rule maps it to 0
}

} // namespace

double MeterFloorAmplitude(double floorDb)
{
    return floorDb <= -240.0 ? 0.0 : std::pow(10.0, floorDb / 20.0);
}

double MeterPosition(double level, bool decibelScale, bool inverted, double floorDb,
                     double floorAmplitude)
{
    if (!decibelScale)
        return level;
    if (!inverted)
    {
        // Written as a negation so that NaN also returns 0 here instead of reaching the logarithm.
        if (!(level > floorAmplitude))
            return 0.0;
        // log10(v / floor) / log10(1 / floor), that is (20 log10 v - floorDb) / -floorDb. A floor
        // amplitude of 0 (floor at -240 dB or below) takes the decibel form instead of dividing
        // infinities.
        if (floorAmplitude > 0.0)
        {
            const double span = std::log10(1.0 / floorAmplitude);
            // With a floor of -60 dB (amplitude 0.001), a level of 0.1 gives log10(100) /
            // log10(1000) = 2/3. The span is 0 when the floor amplitude is 1, and the test avoids
            // that division.
            return span != 0.0 ? std::log10(level / floorAmplitude) / span : 1.0;
        }
        // With a floor of -240 dB, a level of 0.001 is -60 dB and gives (-60 + 240) / 240 = 0.75.
        return floorDb < 0.0 ? (20.0 * std::log10(level) - floorDb) / -floorDb : 1.0;
    }
    // Levels above 1 leave here as well; otherwise fabs below would fold them back, and 1.1 would
    // read like 0.9.
    if (level > 1.0 - floorAmplitude)
        return 1.0;
    const double r = std::fabs(1.0 - level);
    // The complement reaches 0 at full level, where log10 would return minus infinity. With a
    // floor of -60 dB, a level of 0.9 leaves 0.1, so d is -20 and the position 1/3.
    const double d = r <= 1e-12 ? -240.0 : 20.0 * std::log10(r);
    const double p = d / floorDb;
    // Absorbs rounding residue and the negative zero that level 0 produces (0 dB divided by a
    // negative floor).
    return p < 2.22045e-13 ? 0.0 : p;
}

int MeterPixelY(double position, const IRECT& rect, double rangeLow, double rangeHigh)
{
    const double span = rangeHigh - rangeLow;
    // An empty range has no scale to divide by, so everything sits at the bottom edge.
    if (!(span != 0.0))
        return rect.B;
    // With T 10, B 110 and range 0 to 1, position 2/3 gives 43.3 and returns 43. Narrowing the
    // range to 0.5 to 1 zooms in: position 0.75 then falls halfway, at 60.
    const double y = rect.B - (rect.B - rect.T) * (position - rangeLow) / span;
    if (!(y >= rect.T)) // NaN reads as the top
        return rect.T;
    if (y > rect.B)
        return rect.B;
    return static_cast<int>(y);
}

IRECT MeterBarRect(const IRECT& rect, double position, bool inverted, double rangeLow,
                   double rangeHigh)
{
    if (!inverted)
        return IRECT(rect.L, MeterPixelY(position, rect, rangeLow, rangeHigh), rect.R, rect.B);
    // The complement turns the position into a length measured from the top: with T 10 and B 110,
    // position 1/3 puts the lower edge at y(2/3) = 43.
    return IRECT(rect.L, rect.T, rect.R, MeterPixelY(1.0 - position, rect, rangeLow, rangeHigh));
}

IRECT MeterMarkerRect(const IRECT& rect, double position, bool inverted, double rangeLow,
                      double rangeHigh, int markerThickness)
{
    const int y = MeterPixelY(inverted ? 1.0 - position : position, rect, rangeLow, rangeHigh);
    // Integer halving makes an odd thickness one pixel thinner: 5 draws like 4. At position 0 the
    // clamp cuts off the half below B. std::clamp requires T <= B.
    const int h = markerThickness / 2;
    return IRECT(rect.L, std::clamp(y - h, rect.T, rect.B), rect.R,
                 std::clamp(y + h, rect.T, rect.B));
}

IRECT MeterBandRect(const IRECT& rect, double upperPosition, double lowerPosition, int inset,
                    double rangeLow, double rangeHigh)
{
    return IRECT(rect.L + inset, MeterPixelY(upperPosition, rect, rangeLow, rangeHigh),
                 rect.R - inset, MeterPixelY(lowerPosition, rect, rangeLow, rangeHigh));
}

IMeter::IMeter(IPlugBase* plugin, IRECT area, IColor colour, const double* low, const double* high,
               bool invert, bool decibels, double floor)
    : IControl(plugin, area), barColor(colour), inverted(invert), rangeLow(low), rangeHigh(high),
      decibelScale(decibels), floorDb(floor), floorAmplitude(MeterFloorAmplitude(floor))
{
}

IMeter::~IMeter() = default;

void IMeter::ApplyPlugValue(double newLevel)
{
    const double v = Clamp01(newLevel);
    // The comparison uses the clamped value, so an input staying above 1 raises the flag once, not
    // on each push.
    if (v != level.load(std::memory_order_relaxed))
    {
        level.store(v, std::memory_order_relaxed);
        levelChanged.store(true, std::memory_order_relaxed);
    }
}

void IMeter::MarkDirty(bool)
{
    dirty = true;
}

bool IMeter::NeedsRepaint()
{
    // levelChanged is private to this class, so the base check cannot account for it.
    return IControl::NeedsRepaint() || levelChanged.load(std::memory_order_relaxed);
}

double IMeter::CurrentPosition() const
{
    return MeterPosition(Level(), decibelScale, inverted, floorDb, floorAmplitude);
}

bool IMeter::Paint(IGraphics* graphics)
{
    // The flag is cleared before the level is read, so a push arriving during the paint raises it
    // again and gets its own repaint. Clearing it afterwards could discard that request. IMeterBar
    // keeps the same order.
    TakeLevelChange();
    const IRECT bar = MeterBarRect(rect, CurrentPosition(), inverted, ReadOr(rangeLow, 0.0),
                                   ReadOr(rangeHigh, 1.0));
    graphics->PaintRect(&barColor, &bar);
    return true;
}

IMeterBar::IMeterBar(IPlugBase* plugin, IRECT area, IColor colour, const double* low,
                     const double* high, bool invert, bool decibels, double floor)
    : IMeter(plugin, area, colour, low, high, invert, decibels, floor)
{
    markerThickness = 4;
}

IMeterBar::~IMeterBar() = default;

bool IMeterBar::Paint(IGraphics* graphics)
{
    TakeLevelChange();
    const IRECT marker = MeterMarkerRect(rect, CurrentPosition(), inverted, ReadOr(rangeLow, 0.0),
                                         ReadOr(rangeHigh, 1.0), markerThickness);
    graphics->PaintRect(&barColor, &marker);
    return true;
}

IMeterRange::IMeterRange(IPlugBase* plugin, IRECT area, IColor colour,
                         const std::atomic<double>* upper, const std::atomic<double>* lower,
                         const double* low, const double* high, int insetPixels, bool decibels,
                         double floor)
    : IControl(plugin, area), bandColor(colour), lowerLevel(lower), upperLevel(upper),
      rangeLow(low), rangeHigh(high), inset(insetPixels), decibelScale(decibels), floorDb(floor),
      floorAmplitude(MeterFloorAmplitude(floor))
{
}

IMeterRange::~IMeterRange() = default;

bool IMeterRange::Paint(IGraphics* graphics)
{
    // Never inverted: the band always uses the upright rules.
    const double pu =
        MeterPosition(ReadOr(upperLevel), decibelScale, false, floorDb, floorAmplitude);
    const double pw =
        MeterPosition(ReadOr(lowerLevel), decibelScale, false, floorDb, floorAmplitude);
    // These levels are not clamped on the way in; a position beyond the range is limited by
    // MeterPixelY. The two atomics are loaded separately, so they may belong to different blocks.
    const IRECT band =
        MeterBandRect(rect, pu, pw, inset, ReadOr(rangeLow, 0.0), ReadOr(rangeHigh, 1.0));
    graphics->PaintRect(&bandColor, &band);
    return true;
}
