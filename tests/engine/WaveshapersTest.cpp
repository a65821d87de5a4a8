/*
 * Checks the shaper curves, the envelope-driven unit that applies them and the tables that select
 * them. Curves are compared with worked numbers, and DynamicShaperUnit is stepped one sample at a
 * time, its envelope and last magnitude being state that a step takes over from the one before.
 * The table tests follow a mode to a row, the row's shaper index, a shape id and so to a function
 * with its k, and hold the plug-in's shapes and index map against the copies in VoicingRows.h.
 */
#include "engine/dsp/Waveshapers.h"

#include "VoicingRows.h"

#include <gtest/gtest.h>

#include <cmath>

using enginetest::kShapeIdForIndex;
using enginetest::kShapeRows;

TEST(ShapeFunction, CurveValuesAtWorkedInputs)
{
    struct CurveCase
    {
        const char* name;
        ShapeFunction function;
        double k;
        double values[6];
    };
    // Each row's values follow this order. Both signs of 0.5 and 1 are here because not every
    // curve is odd: AsymPolynomial gives -0.52375 at -0.5 but 0.632406 at 0.5. The 2.0 shows what
    // happens past full scale, where Quadratic is back at 0 and CubicSoftClip holds its top.
    const double kInputs[6] = {-1.0, -0.5, 0.25, 0.5, 1.0, 2.0};
    const CurveCase kCases[] = {
        {"RationalA",
         ShapeRationalA,
         1.0,
         {-0.761843, -0.461735, 0.245188, 0.461735, 0.761843, 0.963717}},
        {"Quadratic", ShapeQuadratic, 1.0, {-1.0, -0.75, 0.4375, 0.75, 1.0, 0.0}},
        {"CubicSoftClip", ShapeCubicSoftClip, 1.0, {-1.0, -0.6875, 0.367188, 0.6875, 1.0, 1.0}},
        {"PowerKnee", ShapePowerKnee, 2.0, {-1.0, -0.939312, 0.620700, 0.939312, 1.0, 1.0}},
        {"AsymPolynomial",
         ShapeAsymPolynomial,
         0.19,
         {-1.0, -0.52375, 0.346855, 0.632406, 0.9145, -0.413}},
        {"RootNormalised",
         ShapeRootNormalised,
         1.0,
         {-0.760296, -0.461874, 0.244753, 0.461874, 0.760296, 0.963823}},
        {"RationalB",
         ShapeRationalB,
         1.0,
         {-0.761893, -0.461787, 0.245219, 0.461787, 0.761893, 0.963673}},
        {"AbsRational", ShapeAbsRational, 1.0, {-1.0, -0.833333, 0.625, 0.833333, 1.0, 1.111111}},
        {"SinePolynomial",
         ShapeSinePolynomial,
         1.0,
         {-1.0, -0.923859, 0.555650, 0.923859, 1.0, 1.0}},
        {"TangentBlend",
         ShapeTangentBlend,
         0.45,
         {0.044409, -0.060739, 0.115436, 0.189952, 0.216322, 0.201984}},
    };
    for (const CurveCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // The expected values are rounded to six decimals, so up to 5e-7 of the tolerance is
        // rounding alone.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(c.function(kInputs[i], c.k), c.values[i], 1e-6) << "x = " << kInputs[i];
        // Exact, since PowerKnee already gives about 0.029 right beside zero: silence must stay
        // silence.
        EXPECT_EQ(c.function(0.0, c.k), 0.0);
    }
}

TEST(ShapeFunction, CubicSoftClipOvershootsByTwelveThrees)
{
    // Twelve threes fall short of 1/3 by about 3.3e-13, and times 1.5 that leaves the top about
    // 5e-13 above 1. Inputs beyond 1 get this same top.
    EXPECT_EQ(ShapeCubicSoftClip(1.0, 1.0), (1.0 - 0.333333333333) * 1.5);
    EXPECT_GT(ShapeCubicSoftClip(1.0, 1.0), 1.0);
    EXPECT_EQ(ShapeCubicSoftClip(5.0, 1.0), ShapeCubicSoftClip(1.0, 1.0));
}

TEST(ShapeFunction, PowerKneeStartsJustOffZero)
{
    // Kept for the sound: for integer k the bit-level factor is 0.9710078239440918, not 1.
    EXPECT_NEAR(ShapePowerKnee(1e-9, 2.0), 0.0289922, 5e-8);
    EXPECT_NEAR(ShapePowerKnee(-1e-9, 2.0), -0.0289922, 5e-8);
    // For k = 2 the positive side follows 1 - 0.9710078 * (1 - 1.5x)^2, so it reaches 1 at x =
    // 2/3; at 0.6 the bracket is 0.1.
    EXPECT_EQ(ShapePowerKnee(0.666666668, 2.0), 1.0);
    EXPECT_NEAR(ShapePowerKnee(0.6, 2.0), 1.0 - 0.9710078239440918 * 0.1 * 0.1, 1e-12);
    // Negative k still terminates.
    EXPECT_TRUE(std::isfinite(ShapePowerKnee(0.3, -3.5)));
}

TEST(ShapeFunction, RationalLimitsAndSlopes)
{
    // An input of 1e6 stands in for infinity, where only the ratio of the leading coefficients is
    // left, about 1.008.
    EXPECT_NEAR(ShapeRationalA(1e6, 1.0), 0.821226666969744 / 0.814642734961073, 1e-5);
    EXPECT_NEAR(ShapeRationalB(-1e6, 1.0), -0.821006666969744 / 0.814642734961073, 1e-5);
    EXPECT_NEAR(ShapeRationalA(1e-6, 1.0) / 1e-6, 1.00427, 1e-5);
    EXPECT_NEAR(ShapeRationalB(1e-6, 1.0) / 1e-6, 1.00440, 1e-5);
}

TEST(DynamicShaperUnit, ConstructionValues)
{
    const DynamicShaperUnit unit;
    EXPECT_DOUBLE_EQ(unit.rise, std::exp(-2.0 / 44.1));
    EXPECT_DOUBLE_EQ(unit.fall, std::exp(-2.0 / 441.0));
    EXPECT_DOUBLE_EQ(unit.floor, std::pow(10.0, -90.0 / 20.0));
    EXPECT_EQ(unit.shape, &ShapeRationalA);
    EXPECT_EQ(unit.k, 1.0);
    EXPECT_EQ(unit.envelope, 0.0);
    EXPECT_EQ(unit.lastMagnitude, 0.0);
}

TEST(DynamicShaperUnit, EnvelopeRisesWhileMagnitudeHoldsAndFallsOtherwise)
{
    // With easy coefficients the steps can be followed exactly: a rise is (e - 1) * 0.5 + 1,
    // taking 0 to 0.5 and then 0.75, and a fall is 0.25 * 0.75 = 0.1875.
    DynamicShaperUnit unit;
    unit.rise = 0.5;
    unit.fall = 0.25;
    unit.Step(0.5, 10.0, 1.0);
    EXPECT_EQ(unit.envelope, 0.5);
    unit.Step(0.5, 10.0, 1.0); // equal magnitude counts as rising
    EXPECT_EQ(unit.envelope, 0.75);
    unit.Step(0.4, 10.0, 1.0);
    EXPECT_EQ(unit.envelope, 0.1875);
    EXPECT_EQ(unit.lastMagnitude, 0.4);
    // Below the floor: falls, and an envelope under the floor reads 0.
    unit.envelope = 1e-4;
    // 0.3 is under the last magnitude of 0.4, so the envelope falls to 0.25 * 1e-4 = 2.5e-5, which
    // is below the floor of about 3.16e-5.
    unit.Step(0.3, 10.0, 1.0);
    EXPECT_EQ(unit.envelope, 0.0);
}

TEST(DynamicShaperUnit, OutputMixesDryAndShapedByDrive)
{
    DynamicShaperUnit unit;
    unit.shape = ShapeAbsRational;
    unit.rise = 0.0; // envelope jumps to 1
    const double v = 0.3;
    const double out = unit.Step(v, 8.0, 0.2);
    // The shaped share is (8 + 0.1) * 0.2 = 1.62 here. It is not held to 1, so the dry signal
    // enters with a weight of -0.62.
    const double m = (1.0 * 8.0 + 0.1) * 0.2;
    EXPECT_EQ(out, v * (1.0 - m) + ShapeAbsRational(v, 1.0) * m);
}

TEST(DynamicShaperUnit, TinyAndNonFiniteSamplesSkipTheCurve)
{
    const double kCases[] = {0.0, 0x1p-55, -0x1p-55, INFINITY, -INFINITY, NAN};
    for (double v : kCases)
    {
        SCOPED_TRACE(v);
        DynamicShaperUnit unit;
        // Both start away from 0, so that the reset of the last magnitude and the envelope's own
        // step can be seen.
        unit.lastMagnitude = 0.7;
        unit.envelope = 0.5;
        EXPECT_EQ(unit.Step(v, 10.0, 1.0), 0.0);
        EXPECT_EQ(unit.lastMagnitude, 0.0);
        // The envelope keeps the value just computed (a fall: 0.7 > |v| or the floor > |v|),
        // except for NaN, whose comparisons fail and so take the rise.
        if (std::isnan(v))
            EXPECT_EQ(unit.envelope, (0.5 - 1.0) * unit.rise + 1.0);
        else if (std::isinf(v))
            EXPECT_EQ(unit.envelope, (0.5 - 1.0) * unit.rise + 1.0);
        else
            EXPECT_EQ(unit.envelope, unit.fall * 0.5);
    }
    // The cut-off lies between 2^-55 and 2^-54. A new unit's envelope stays 0 at this level, yet
    // the 0.1 offset still mixes in a tenth of the curve.
    DynamicShaperUnit unit;
    EXPECT_NE(unit.Step(0x1p-54, 10.0, 1.0), 0.0);
}

TEST(SaturationModeTable, RowsSelectTheirShapes)
{
    struct ModeCase
    {
        double mode;
        int row;
        ShapeFunction function;
        double k;
    };
    // Fractions are dropped, not rounded, so 4.9 takes row 4. Modes outside the table, 6 and -2,
    // take the last row.
    const ModeCase kCases[] = {
        {0.0, 0, ShapeRationalB, 1.0},      {1.0, 1, ShapeCubicSoftClip, 1.0},
        {2.0, 2, ShapeRootNormalised, 1.0}, {3.0, 3, ShapeCubicSoftClip, 1.0},
        {4.0, 4, ShapeRootNormalised, 1.0}, {5.0, 5, ShapeTangentBlend, 0.45},
        {6.0, 5, ShapeTangentBlend, 0.45},  {-2.0, 5, ShapeTangentBlend, 0.45},
        {4.9, 4, ShapeRootNormalised, 1.0},
    };
    for (const ModeCase& c : kCases)
    {
        SCOPED_TRACE(c.mode);
        const int row = SaturationModeRow(c.mode);
        EXPECT_EQ(row, c.row);
        const ShaperShapeEntry& shape =
            ShaperShapes[ShaperShapeId(SaturationModeTable[row].shaperIndex)];
        EXPECT_EQ(shape.function, c.function);
        EXPECT_EQ(shape.k, c.k);
    }
    EXPECT_EQ(SaturationModeTable[5].shaperIndex, 7);
    EXPECT_EQ(ShaperShapeId(8), 0);
    EXPECT_EQ(ShaperShapeId(-1), 0);
    EXPECT_EQ(SaturationModeTable[4].lowDrive, 1.0);
    EXPECT_EQ(SaturationModeTable[4].highDrive, 1.0);
}

TEST(ShaperShapes, EveryIdHoldsItsCurveAndConstant)
{
    // The plug-in's counts bound both loops, while the reference arrays hold ten shapes and eight
    // indices. A shape or index added to the plug-in needs its entry in VoicingRows.h too, or the
    // loop reads past the end.
    for (int id = 0; id < kShaperShapeCount; ++id)
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(ShaperShapes[id].function, kShapeRows[id].function);
        EXPECT_EQ(ShaperShapes[id].k, kShapeRows[id].k);
    }
    for (int index = 0; index < kShaperIndexCount; ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(ShaperShapeMap[index], kShapeIdForIndex[index]);
        EXPECT_EQ(ShaperShapeId(index), kShapeIdForIndex[index]);
    }
}
