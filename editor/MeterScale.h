#pragma once
// The decibel scale over the meter column: ticks at both edges and a centred label for each
// mark, thinned so that labels never crowd.

#include "platform/IControl.h"

#include <string>
#include <vector>

// The 26 marks the layout gives, in decibels, top to bottom.
extern const double ScaleMarkTable[26];
constexpr int kScaleMarkCount = 26;

// "%2.1f" for a mark with a fractional part, else "%2.0f" (so 0 reads " 0").
std::string ScaleMarkLabel(double markDb);

// y of a mark after the reset hook placed the scale: linear in decibels (lowDb at B, 0 dB at T)
// or linear in amplitude; limited to T ... B, fractional. A degenerate scale puts every mark at T.
double ScaleMarkPosition(double markDb, double topDb, double lowDb, double lowAmplitude,
                         bool linearDb, const IRECT& rect);

// Where ticks and labels go across the rectangle.
struct ScaleGeometry
{
    int leftTickEnd = 0;    // the left tick runs from L to here
    int rightTickStart = 0; // the right tick runs from here to R
    int labelCentre = 0;
    int halfTextSize = 0;
};
ScaleGeometry ScaleGeometryFor(const IRECT& rect, double tickRatio, int leftTickEnd,
                               int rightTickStart, int labelCentre, int textSizePixels);

// A mark is drawn more than 3 pixels inside the rectangle and more than 10 pixels from the last
// mark drawn (the top edge before the first).
bool ScaleMarkIsDrawn(double y, double lastDrawnY, const IRECT& rect);

// The label's rectangle for a mark at y: 24 pixels wide around the centre, text size tall.
IRECT ScaleLabelRect(double y, const ScaleGeometry& geometry);

class vuLines : public IControl
{
public:
    // [main thread] No parameter; the style and the marks are copied.
    vuLines(IPlugBase* plug, IRECT rect, IColor lineColor, const IText* labelStyle,
            const double* marks, int count, bool linearDb, double topDb, double lowDb);
    ~vuLines() override;

    bool Paint(IGraphics* graphics) override;
    bool NeedsRepaint() override { return true; }
    // [pluginMutex held by the reset hook] Places every mark from values, topDb and lowDb (or
    // lowAmplitude), then marks the scale dirty. positions keeps its size.
    void UpdateLinePositions();

    std::vector<double> positions; // editor y per mark, fractional
    std::vector<double> values;    // decibels per mark
    std::vector<std::string> labels;
    double lowDb;
    double topDb;
    double lowAmplitude;
    int count;
    IText labelStyle;
    IColor lineColor;
    double tickRatio = 0.85; // tick length as a fraction of half the width
    int leftTickEnd = 0;     // above 0 replaces the computed x
    int rightTickStart = 0;
    int labelCentre = 0;
    bool linearDb;
};
