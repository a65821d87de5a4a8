#pragma once
// The ten waveshaper curves, the dynamic shaper unit and the six voicings.
// Curves are pure; the audio path calls them under the block's floating-point mode
// (round toward zero, denormals flushed), where their results are defined bit for bit.

#include <cmath>
#include <cstdint>

// x: band sample; k: the unit's shape constant. Returns the shaped sample.
using ShapeFunction = double (*)(double x, double k);

double ShapeRationalA(double x, double k);      // odd rational, limit +-1.00808
double ShapeQuadratic(double x, double k);      // v (2 - |v|) style fold
double ShapeCubicSoftClip(double x, double k);  // 1.5 v - 0.5 v^3 on [-1, 1]
double ShapePowerKnee(double x, double k);      // 1 - |1.5 x - s|^k with bit-level power
double ShapeAsymPolynomial(double x, double k); // asymmetric cubic
double ShapeRootNormalised(double x, double k); // w / sqrt(1 + w^2), fast inverse root
double ShapeRationalB(double x, double k);      // ShapeRationalA with retuned constants
double ShapeAbsRational(double x, double k);    // 5v / (4|v| + 1)
double ShapeSinePolynomial(double x, double k); // sine polynomial up to |v| = 2/3
double ShapeTangentBlend(double x, double k);   // strongly asymmetric tangent blend

// Band samples below this magnitude (and non-finite ones) skip the curve.
constexpr double kShaperTinyMagnitude = 0x1p-54;

struct DynamicShaperUnit // one band of one channel; coefficients set on the main thread
{
    double rise = 0.9556615326900152;      // design: envelope coefficient while the magnitude rises
    double fall = 0.9954751208601006;      // design: while it falls or lies below the floor
    double lastMagnitude = 0.0;            // state: |v| of the previous high-rate sample
    double envelope = 0.0;                 // state: 0 to 1
    double floor = 3.1622776601683795e-05; // design: -90 dB as an amplitude
    ShapeFunction shape = ShapeRationalA;  // design: the unit's curve
    double k = 1.0;                        // design: the curve's shape constant

    // One high-rate sample v; envelopeScale is 10 for the low band, 8 for the high band;
    // drive is the band's drive times the saturation amount.
    double Step(double v, double envelopeScale, double drive)
    {
        const double mag = std::fabs(v);
        if (lastMagnitude > mag || floor > mag)
            envelope = fall * envelope;
        else
            envelope = (envelope - 1.0) * rise + 1.0;
        if (envelope < floor)
            envelope = 0.0;
        lastMagnitude = mag;
        // Tiny or non-finite: no curve, output 0, and the magnitude memory starts afresh.
        if (!(mag >= kShaperTinyMagnitude) || mag > 1.7976931348623157e308)
        {
            lastMagnitude = 0.0;
            return 0.0;
        }
        const double y = shape(v, k);
        const double m = (envelope * envelopeScale + 0.1) * drive;
        return v * (1.0 - m) + y * m;
    }
};

struct ShaperShapeEntry
{
    ShapeFunction function;
    double k;
};

constexpr int kShaperShapeCount = 10;
constexpr int kShaperIndexCount = 8;
constexpr int kSaturationModeCount = 6;

// Shape ids 0 to 9.
extern const ShaperShapeEntry ShaperShapes[kShaperShapeCount];
// Shaper index 0 to 7 -> shape id.
extern const int ShaperShapeMap[kShaperIndexCount];

// Shape id for a shaper index: the map inside 0 to 7, else 0.
int ShaperShapeId(int shaperIndex);

struct SaturationModeSettings
{
    double lowDrive;
    double highDrive;
    double crossoverHz;
    double shaperTime;
    double lowLevelDb;
    double highLevelDb;
    double makeupDb;
    int32_t shaperIndex;
};

// Row by voicing number 0 to 5.
extern const SaturationModeSettings SaturationModeTable[kSaturationModeCount];

// The voicing row for a "Saturation Mode" value: its integer part in 0 to 4, else row 5.
int SaturationModeRow(double modeValue);
