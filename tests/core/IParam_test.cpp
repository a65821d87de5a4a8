/*
 * Pins down how an IParam converts between a normalised position, a plain value and display text.
 * A position n becomes minimum + range * n^shape, is rounded to whole steps for integers and
 * switches, and is kept within the bounds; normalising takes the same path backwards. The small
 * Make functions build four typical parameters, and the tables hold pointers to them so that each
 * row starts from a fresh one. The remaining tests cover configuration, labels, decibel gain and
 * input such as NaN or huge values.
 */
#include "platform/IParam.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace
{
// A linear range of 48 dB with 0 dB in the middle, so position 0.25 means -24 + 48 * 0.25 = -12.
IParam MakeGain()
{
    IParam p;
    p.ConfigureDouble("In Gain", 0.0, -24.0, 24.0, 0.01, "dB", "", 1.0);
    return p;
}

// Shape 3 gives fine control at the low end: half way is 100 * 0.5^3 = 12.5. ChangeShape replaces
// the 1.0 passed to ConfigureDouble.
IParam MakeSaturation()
{
    IParam p;
    p.ConfigureDouble("Saturation", 0.0, 0.0, 100.0, 0.01, "%", "", 1.0);
    p.ChangeShape(3.0);
    return p;
}

IParam MakeBypass()
{
    IParam p;
    p.ConfigureBool("Bypass", false, "", "");
    return p;
}

// Whole steps from 0 to 5, which makes one step 0.2 of the normalised range.
IParam MakeMode()
{
    IParam p;
    p.ConfigureInteger("Saturation Mode", 0, 0, 5, "", "");
    return p;
}
} // namespace

TEST(IParam, UnconfiguredDefaults)
{
    const IParam p;
    EXPECT_EQ(p.type, IParam::kTypeNone);
    EXPECT_FALSE(p.IsConfigured());
    EXPECT_EQ(p.value, 0.0);
    EXPECT_EQ(p.minimum, 0.0);
    EXPECT_EQ(p.maximum, 1.0);
    EXPECT_EQ(p.step, 1.0);
    EXPECT_EQ(p.shape, 1.0);
    EXPECT_TRUE(p.canAutomate);
    EXPECT_FALSE(p.negateDisplay);
    EXPECT_TRUE(p.displayTexts.empty());
}

TEST(IParam, ConfigureDoubleTakesPrecisionFromTheStep)
{
    struct StepCase
    {
        double step;
        int precision;
    };
    // The precision is the number of decimals the step needs, limited to 6: 0.25 needs two, 10
    // needs none, and 1e-9 is cut to six.
    const StepCase kCases[] = {{0.01, 2},  {1.0, 0},  {0.5, 1},  {0.25, 2},
                               {0.001, 3}, {1e-6, 6}, {1e-9, 6}, {10.0, 0}};
    for (const StepCase& c : kCases)
    {
        SCOPED_TRACE(c.step);
        IParam p;
        p.ConfigureDouble("x", 0.5, 0.0, 1.0, c.step);
        EXPECT_EQ(p.type, IParam::kTypeDouble);
        EXPECT_EQ(p.displayPrecision, c.precision);
        EXPECT_EQ(p.value, 0.5);
        EXPECT_EQ(p.defaultValue, 0.5);
        // Changing the step later must derive the same precision as configuring with it.
        p.ChangeStep(c.step);
        EXPECT_EQ(p.displayPrecision, c.precision);
    }
}

// With a shape of 0, n^0 is 1 for each position and the way back would divide by zero. Both
// setters therefore keep the earlier shape.
TEST(IParam, ZeroShapeIsIgnored)
{
    IParam p = MakeSaturation();
    p.ChangeShape(0.0);
    EXPECT_EQ(p.shape, 3.0);
    p.ConfigureDouble("Saturation", 0.0, 0.0, 100.0, 0.01, "%", "", 0.0);
    EXPECT_EQ(p.shape, 3.0);
}

TEST(IParam, ConfigureIntegerRaisesTheMaximumToMinimumPlusOne)
{
    struct IntCase
    {
        int minimum;
        int maximum;
        double expectedMaximum;
    };
    // A maximum that is not above the minimum becomes minimum + 1, so the range never has zero
    // width: 3 and -7 give 3 to 4. The INT_MAX row requires the sum to be made in double, as it
    // would overflow an int.
    const IntCase kCases[] = {
        {0, 5, 5.0}, {0, 1, 1.0}, {3, 3, 4.0}, {3, -7, 4.0}, {INT_MAX, 0, double(INT_MAX) + 1.0}};
    for (const IntCase& c : kCases)
    {
        SCOPED_TRACE(c.minimum);
        IParam p;
        p.ConfigureInteger("n", c.minimum, c.minimum, c.maximum);
        EXPECT_EQ(p.type, IParam::kTypeInt);
        EXPECT_EQ(p.minimum, c.minimum);
        EXPECT_EQ(p.maximum, c.expectedMaximum);
        EXPECT_EQ(p.step, 1.0);
        EXPECT_EQ(p.shape, 1.0);
        EXPECT_EQ(p.displayPrecision, 0);
    }
}

TEST(IParam, ConfigureBoolIsASwitchWithOffAndOn)
{
    const IParam p = MakeBypass();
    EXPECT_EQ(p.type, IParam::kTypeBool);
    EXPECT_EQ(p.minimum, 0.0);
    EXPECT_EQ(p.maximum, 1.0);
    EXPECT_EQ(p.step, 1.0);
    EXPECT_EQ(p.shape, 1.0);
    // The size is asserted before the texts are used: entry 0 is the text for off and entry 1 for
    // on.
    ASSERT_EQ(p.displayTexts.size(), 2u);
    EXPECT_EQ(p.FormatDisplay(0.0), "off");
    EXPECT_EQ(p.FormatDisplay(1.0), "on");
    IParam on;
    on.ConfigureBool("b", true);
    EXPECT_EQ(on.value, 1.0);
    EXPECT_EQ(on.defaultValue, 1.0);
}

TEST(IParam, ApplyNormalisedFollowsShapeAndStep)
{
    struct NormCase
    {
        const char* what;
        IParam (*make)();
        double normalised;
        double plain;
    };
    // Integers and switches round half up: 0.1 * 5 = 0.5 becomes 1, while 0.09 * 5 = 0.45 becomes
    // 0. The gain keeps values between its 0.01 steps, so for a double the step does not set a
    // grid.
    const NormCase kCases[] = {
        {"saturation half", MakeSaturation, 0.5, 12.5},
        {"saturation full", MakeSaturation, 1.0, 100.0},
        {"saturation zero", MakeSaturation, 0.0, 0.0},
        {"gain half", MakeGain, 0.5, 0.0},
        {"gain quarter", MakeGain, 0.25, -12.0},
        {"gain off the grid stays", MakeGain, 0.123456, -24.0 + 48.0 * 0.123456},
        {"mode half rounds up", MakeMode, 0.5, 3.0},
        {"mode full", MakeMode, 1.0, 5.0},
        {"mode tenth is 0.5, rounds up", MakeMode, 0.1, 1.0},
        {"mode below half a step", MakeMode, 0.09, 0.0},
        {"bypass just below half", MakeBypass, 0.49, 0.0},
        {"bypass half", MakeBypass, 0.5, 1.0},
        {"below zero clamps", MakeGain, -3.0, -24.0},
        {"above one clamps", MakeSaturation, 7.0, 100.0},
    };
    for (const NormCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        IParam p = c.make();
        p.ApplyNormalised(c.normalised);
        EXPECT_NEAR(p.value, c.plain, 1e-12);
    }
}

TEST(IParam, ApplyNormalisedMatchesTheFormulaOverTheRange)
{
    IParam saturation = MakeSaturation();
    IParam mode = MakeMode();
    for (int i = 0; i <= 1000; ++i)
    {
        const double n = i / 1000.0;
        saturation.ApplyNormalised(n);
        // The cube is written as plain products, so the comparison allows the last few bits to
        // differ from a pow result. The mode is a whole number and must match exactly.
        EXPECT_DOUBLE_EQ(saturation.value, 0.0 + 100.0 * n * n * n);
        mode.ApplyNormalised(n);
        EXPECT_EQ(mode.value, std::floor(5.0 * n + 0.5));
        // And back: the normalised form of the stored value is where we started.
        EXPECT_NEAR(saturation.CurrentNormalised(), n, 1e-12);
    }
}

TEST(IParam, ApplyNormalisedNeverGoesAboveTheMaximum)
{
    // A maximum off the step grid: rounding would pass it.
    IParam p = MakeMode();
    // At position 1.0 the value 4.6 would round up to 5, so the cap has to come after the
    // rounding.
    p.ChangeMax(4.6);
    p.ApplyNormalised(1.0);
    EXPECT_EQ(p.value, 4.6);
    p.ApplyNormalised(0.9); // 4.14 rounds to 4
    EXPECT_EQ(p.value, 4.0);
}

// NaN compares false with any bound, so a clamp cannot be relied on to stop it. The value of 12 dB
// set by position 0.75 has to survive.
TEST(IParam, ApplyNormalisedRefusesNaN)
{
    IParam p = MakeGain();
    p.ApplyNormalised(0.75);
    p.ApplyNormalised(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(p.value, 12.0);
}

TEST(IParam, NormaliseValueClampsAndUndoesTheShape)
{
    struct NormaliseCase
    {
        const char* what;
        IParam (*make)();
        double plain;
        double normalised;
    };
    // The plain value is clamped first and then the shape is undone by a root: 50 % gives the cube
    // root of 0.5, about 0.7937. Without the clamp, -10 would give a negative base for the root.
    const NormaliseCase kCases[] = {
        {"saturation 50 %", MakeSaturation, 50.0, 0.7937005259840998},
        {"saturation 12.5 %", MakeSaturation, 12.5, 0.5},
        {"saturation below the range", MakeSaturation, -10.0, 0.0},
        {"saturation above the range", MakeSaturation, 1000.0, 1.0},
        {"gain 0 dB", MakeGain, 0.0, 0.5},
        {"gain -24 dB", MakeGain, -24.0, 0.0},
        {"gain above the range", MakeGain, 30.0, 1.0},
        {"mode 3", MakeMode, 3.0, 0.6},
        {"bypass on", MakeBypass, 1.0, 1.0},
    };
    for (const NormaliseCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        const IParam p = c.make();
        EXPECT_NEAR(p.NormaliseValue(c.plain), c.normalised, 1e-15);
    }
}

TEST(IParam, FormatDisplayUsesTextsPrecisionAndIntegerPart)
{
    struct DisplayCase
    {
        const char* what;
        IParam (*make)();
        double plain;
        const char* text;
    };
    // Texts are looked up by the integer part, cut towards zero: 0.9 finds entry 0, "off". A value
    // with no entry, such as 2 on the switch, falls back to the number.
    const DisplayCase kCases[] = {
        {"gain zero", MakeGain, 0.0, "0.00"},
        {"gain bottom", MakeGain, -24.0, "-24.00"},
        {"gain rounds to two decimals", MakeGain, 3.14159, "3.14"},
        {"saturation", MakeSaturation, 12.5, "12.50"},
        {"mode", MakeMode, 3.0, "3"},
        {"mode shows the integer part", MakeMode, 3.7, "3"},
        {"mode negative integer part", MakeMode, -2.9, "-2"},
        {"bypass off", MakeBypass, 0.0, "off"},
        {"bypass on", MakeBypass, 1.0, "on"},
        {"bypass by integer part", MakeBypass, 0.9, "off"},
        {"bypass without a text for 2", MakeBypass, 2.0, "2"},
    };
    for (const DisplayCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        const IParam p = c.make();
        EXPECT_EQ(p.FormatDisplay(c.plain), c.text);
    }
}

TEST(IParam, FormatDisplaySkipsEmptyTextsAndHonoursTheSwitches)
{
    IParam bypass = MakeBypass();
    // Passing false skips the text lookup and shows the number.
    EXPECT_EQ(bypass.FormatDisplay(1.0, false), "1");
    // An empty text counts as no text, so the entry stays in the list but the number appears.
    bypass.SetDisplayText(1, "");
    EXPECT_EQ(bypass.FormatDisplay(1.0), "1");

    IParam gain = MakeGain();
    gain.negateDisplay = true;
    // The sign is turned round for display only; the argument is still the plain value.
    EXPECT_EQ(gain.FormatDisplay(6.0), "-6.00");
    EXPECT_EQ(gain.FormatDisplay(-24.0), "24.00");

    gain.negateDisplay = false;
    // One decimal now, with rounding: 2.26 shows as 2.3.
    gain.ChangeStep(0.1);
    EXPECT_EQ(gain.FormatDisplay(2.26), "2.3");
    // A step of 1 leaves no decimals, and then the integer part is shown without rounding: 2.76
    // gives 2, not 3.
    gain.ChangeStep(1.0);
    EXPECT_EQ(gain.FormatDisplay(2.76), "2");
}

TEST(IParam, FormatDisplayCopesWithHugeAndNonFiniteValues)
{
    const IParam gain = MakeGain();
    // The whole part of 1e300 has 301 digits, so the text must not be cut to a short fixed length.
    const std::string huge = gain.FormatDisplay(1e300);
    EXPECT_EQ(huge.size(), 301u + 3u); // every digit, the point and two decimals
    EXPECT_EQ(huge.substr(0, 2), "10");
    EXPECT_EQ(gain.FormatDisplay(std::numeric_limits<double>::quiet_NaN()), "nan");

    const IParam bypass = MakeBypass();
    // A double outside the range of int has no defined conversion to it, so the value has to be
    // limited before it can serve as a text index.
    EXPECT_EQ(bypass.FormatDisplay(1e20), "2000000000");
    EXPECT_EQ(bypass.FormatDisplay(-std::numeric_limits<double>::infinity()), "0");
}

TEST(IParam, DisplayLabelIsEmptyWhereTheValueHasAText)
{
    IParam gain = MakeGain();
    EXPECT_EQ(gain.DisplayLabel(), "dB");
    IParam saturation = MakeSaturation();
    EXPECT_EQ(saturation.DisplayLabel(), "%");

    // The label depends on the current value: both switch positions have a text, which stands
    // without a unit. Once the text for 1 is emptied, the number is shown and the unit returns.
    IParam bypass;
    bypass.ConfigureBool("Bypass", false, "unit");
    EXPECT_EQ(bypass.DisplayLabel(), "");
    bypass.value = 1.0;
    EXPECT_EQ(bypass.DisplayLabel(), "");
    bypass.SetDisplayText(1, "");
    EXPECT_EQ(bypass.DisplayLabel(), "unit");

    IParam mode;
    mode.ConfigureInteger("Mode", 0, 0, 5, "st");
    EXPECT_EQ(mode.DisplayLabel(), "st");
}

TEST(IParam, ValueAsGainReadsDecibels)
{
    IParam gain = MakeGain();
    for (double dB : {-24.0, -6.0, 0.0, 0.01, 6.0, 24.0})
    {
        SCOPED_TRACE(dB);
        gain.value = dB;
        // The factor is ln(10) / 20 cut to 13 decimals. This line expects that same factor; the
        // next compares with the exact power of ten, within a relative 1e-12 that covers the cut.
        EXPECT_DOUBLE_EQ(gain.ValueAsGain(), std::exp(dB * 0.1151292546497));
        EXPECT_NEAR(gain.ValueAsGain(), std::pow(10.0, dB / 20.0),
                    1e-12 * std::pow(10.0, dB / 20.0));
    }
    gain.value = 0.0;
    // 0 dB must give exactly 1, so that a neutral gain leaves samples unchanged.
    EXPECT_EQ(gain.ValueAsGain(), 1.0);
}

TEST(IParam, FieldChangesReadBack)
{
    IParam p = MakeSaturation();
    p.ChangeMin(1.0);
    p.ChangeMax(10.0);
    p.ChangeDefault(2.0);
    p.ChangeShape(1.5);
    p.ChangeLabel("pc");
    double lowest = 0.0, highest = 0.0;
    p.ReadBounds(lowest, highest);
    EXPECT_EQ(lowest, 1.0);
    EXPECT_EQ(highest, 10.0);
    EXPECT_EQ(p.defaultValue, 2.0);
    EXPECT_EQ(p.shape, 1.5);
    EXPECT_EQ(p.label, "pc");
    // A null label is stored as empty text; a std::string must not be built from a null pointer.
    p.ChangeLabel(nullptr);
    EXPECT_EQ(p.label, "");
}
