/*
 * Draws a vertical decibel scale from a list of marks. The constructor copies the marks and
 * formats their labels once, UpdateLinePositions turns them into y values, and Paint reads those
 * values without recalculating them. The free functions hold the arithmetic for position, thinning
 * and horizontal layout. Since values, labels and positions are parallel vectors indexed up to
 * count, the three must keep the same length and order.
 */
#include "editor/MeterScale.h"

#include "platform/IGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

const double ScaleMarkTable[26] = {0,  -0.1, -0.2, -0.3, -0.4, -0.6, -0.8, -1, -1.5,
                                   -2, -2.5, -3,   -3.5, -4,   -5,   -6,   -7, -8,
                                   -9, -10,  -12,  -14,  -16,  -18,  -20,  -24};

namespace
{

double AmplitudeFromDb(double db)
{
    return db <= -240.0 ? 0.0 : std::pow(10.0, db / 20.0);
}

} // namespace

std::string ScaleMarkLabel(double markDb)
{
    double whole = 0.0;
    const double fraction = std::modf(markDb, &whole);
    char text[10]; // room for 9 characters
    // The tolerance stops a tiny rounding remainder from forcing a decimal: -1.5 prints as "-1.5",
    // -24 as "-24".
    std::snprintf(text, sizeof(text), std::fabs(fraction) > 2.22045e-10 ? "%2.1f" : "%2.0f",
                  markDb);
    return text;
}

double ScaleMarkPosition(double markDb, double topDb, double lowDb, double lowAmplitude,
                         bool linearDb, const IRECT& rect)
{
    // Marks are measured relative to topDb, so the mark equal to topDb lands at T. In linear mode
    // with topDb -5, lowDb -60, T 0 and B 200, a mark of -20 gives v = -15 and y = 200 - 200 * 45
    // / 60 = 50.
    const double v = markDb - topDb;
    double y = 0.0;
    if (linearDb)
    {
        if (lowDb != 0.0)
            y = rect.B + (rect.T - rect.B) * (v - lowDb) / (0.0 - lowDb);
    }
    else if (lowAmplitude != 1.0)
    {
        y = rect.B + (rect.T - rect.B) * (AmplitudeFromDb(v) - lowAmplitude) / (1.0 - lowAmplitude);
    }
    // The negated comparison also catches NaN, which a plain y < T would let through.
    if (!(y >= rect.T))
        return rect.T;
    return y > rect.B ? rect.B : y;
}

ScaleGeometry ScaleGeometryFor(const IRECT& rect, double tickRatio, int leftTickEnd,
                               int rightTickStart, int labelCentre, int textSizePixels)
{
    ScaleGeometry g;
    const int half = (rect.R - rect.L) / 2;
    // With L 100, R 140 and a ratio of 0.85, half is 20 and the ticks are 17 long: they end at 117
    // and resume at 123. An override of 0 or less means "compute it".
    g.leftTickEnd = leftTickEnd > 0 ? leftTickEnd : static_cast<int>(rect.L + half * tickRatio);
    g.rightTickStart =
        rightTickStart > 0 ? rightTickStart : static_cast<int>(rect.R - half * tickRatio);
    g.labelCentre = labelCentre > 0 ? labelCentre : rect.L + half;
    g.halfTextSize = textSizePixels / 2;
    return g;
}

bool ScaleMarkIsDrawn(double y, double lastDrawnY, const IRECT& rect)
{
    if (!(rect.T + 3 < y && y < rect.B - 3))
        return false;
    // Both directions are tested, so the marks may run up or down the rectangle. With T at 0,
    // marks at 8, 12, 20 and 23 leave only 12 and 23.
    return y > lastDrawnY + 10 || y < lastDrawnY - 10;
}

IRECT ScaleLabelRect(double y, const ScaleGeometry& geometry)
{
    return IRECT(geometry.labelCentre - 12, static_cast<int>(y - geometry.halfTextSize),
                 geometry.labelCentre + 12, static_cast<int>(y + geometry.halfTextSize));
}

// Null marks or a negative markCount give count 0, so the loop never reads through a null pointer.
// lowAmplitude is derived from low here only; code that changes lowDb later must update it too,
// because amplitude mode reads lowAmplitude.
vuLines::vuLines(IPlugBase* plugin, IRECT area, IColor line, const IText* style,
                 const double* marks, int markCount, bool linear, double top, double low)
    : IControl(plugin, area), lowDb(low), topDb(top), lowAmplitude(AmplitudeFromDb(low)),
      count(marks ? std::max(markCount, 0) : 0), lineColor(line), linearDb(linear)
{
    if (style)
        labelStyle = *style;
    const double height = rect.B - rect.T;
    for (int i = 0; i < count; ++i)
    {
        const double v = marks[i];
        values.push_back(v);
        labels.push_back(ScaleMarkLabel(v));
        // Before the first reset the marks sit at B - v * H (or by amplitude), unclamped: in
        // decibel mode all lie at or below B, so the scale stays empty until a reset places it.
        positions.push_back(linear ? rect.B - v * height : rect.B - AmplitudeFromDb(v) * height);
    }
}

vuLines::~vuLines() = default;

void vuLines::UpdateLinePositions()
{
    for (int i = 0; i < count; ++i)
        positions[static_cast<size_t>(i)] = ScaleMarkPosition(values[static_cast<size_t>(i)], topDb,
                                                              lowDb, lowAmplitude, linearDb, rect);
    MarkDirty(true);
}

bool vuLines::Paint(IGraphics* graphics)
{
    const ScaleGeometry g = ScaleGeometryFor(rect, tickRatio, leftTickEnd, rightTickStart,
                                             labelCentre, labelStyle.size);
    double last = rect.T;
    for (int i = 0; i < count; ++i)
    {
        const double y = positions[static_cast<size_t>(i)];
        // A skipped mark leaves last alone, so spacing is measured from the last mark really
        // drawn.
        if (!ScaleMarkIsDrawn(y, last, rect))
            continue;
        const int yi = static_cast<int>(y);
        graphics->PaintHorizontalRule(&lineColor, yi, rect.L, g.leftTickEnd);
        graphics->PaintHorizontalRule(&lineColor, yi, g.rightTickStart, rect.R);
        const IRECT labelRect = ScaleLabelRect(y, g);
        graphics->PaintText(&labelStyle, labels[static_cast<size_t>(i)].c_str(), &labelRect, false);
        last = y;
    }
    return true;
}
