#pragma once
// The six voicings, the shaper index map and the ten shapes, typed out here instead of read from
// the plug-in, and the formulas that turn a voicing into engine settings. The reference engine
// and the table tests take their values from here, so a wrong value in the plug-in's tables shows.

#include "engine/dsp/Waveshapers.h"

#include <cmath>

namespace enginetest
{
struct VoicingRow
{
    double lowDrive;
    double highDrive;
    double crossoverHz;
    double shaperTime;
    double lowLevelDb;
    double highLevelDb;
    double makeupDb;
    int shaperIndex;
};

// By voicing number 0 to 5.
inline constexpr VoicingRow kVoicingRows[6] = {
    {3.4, 0.66, 170.0, 2500.0, 3.14, -0.3, -1.0, 3},
    {0.35, 5.0, 2000.0, 1000.0, -1.7, -1.0, 0.0, 0},
    {0.75, 8.5, 4000.0, 2000.0, 1.0, -3.5, 0.17, 4},
    {4.0, 0.76, 150.0, 4000.0, -4.5, -2.0, 1.8, 0},
    {1.0, 1.0, 2200.0, 745.0, 0.0, 0.0, 0.0, 4},
    {0.005, 1.997, 1550.0, 100.0, -3.099, 2.28, -0.44, 7},
};

// Shaper index 0 to 7 -> shape id; any other index takes shape 0.
inline constexpr int kShapeIdForIndex[8] = {2, 0, 0, 6, 5, 0, 0, 9};

struct ShapeRow
{
    ShapeFunction function;
    double k;
};

// By shape id 0 to 9.
inline constexpr ShapeRow kShapeRows[10] = {
    {ShapeRationalA, 1.0},     {ShapeQuadratic, 1.0},       {ShapeCubicSoftClip, 1.0},
    {ShapePowerKnee, 2.0},     {ShapeAsymPolynomial, 0.19}, {ShapeRootNormalised, 1.0},
    {ShapeRationalB, 1.0},     {ShapeAbsRational, 1.0},     {ShapeSinePolynomial, 1.0},
    {ShapeTangentBlend, 0.45},
};

inline constexpr double kShaperFloor = 3.1622776601683795e-05; // -90 dB as an amplitude
inline constexpr double kDbToLog = 0.11512925464970228;        // ln(10) / 20, correctly rounded

inline double AmplitudeFromDb(double db)
{
    return std::exp(db * kDbToLog);
}

// What applying a voicing at a host rate leaves in the engine (factor 4 oversampling).
struct VoicingSettings
{
    double lowDrive, highDrive;
    double lowLevel, highLevel, makeupGain; // amplitudes
    double crossoverA, crossoverB;          // one-pole low-pass: s = b u + a s
    double rise, fall;                      // shaper envelope coefficients
    ShapeFunction shape;
    double k;
};

inline VoicingSettings SettingsForVoicing(int voicing, double rate)
{
    const VoicingRow& row = kVoicingRows[voicing];
    VoicingSettings s{};
    s.lowDrive = row.lowDrive;
    s.highDrive = row.highDrive;
    s.lowLevel = AmplitudeFromDb(row.lowLevelDb);
    s.highLevel = AmplitudeFromDb(row.highLevelDb);
    s.makeupGain = AmplitudeFromDb(row.makeupDb);
    // a = exp(-2 pi fc / (4 rate)), b = 1 - a
    s.crossoverA = std::exp(-6.283185307179586 * (row.crossoverHz / (4 * rate)));
    s.crossoverB = 1.0 - s.crossoverA;
    // m high-rate samples per ms; rise and fall from (t/100)^1.8 and (2t/100)^1.8
    const double m = 4 * rate * 0.001;
    const double t = row.shaperTime;
    const double A = std::pow(t * 0.01, 1.8);
    const double B = std::pow((t + t) * 0.01, 1.8);
    s.rise = std::exp(-2.0 / (A * m * 0.001));
    s.fall = std::exp(-2.0 / (B * m * 0.001));
    const int index = row.shaperIndex;
    const ShapeRow& shape = kShapeRows[index >= 0 && index < 8 ? kShapeIdForIndex[index] : 0];
    s.shape = shape.function;
    s.k = shape.k;
    return s;
}
} // namespace enginetest
