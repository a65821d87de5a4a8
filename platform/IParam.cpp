/*
 * Converts a parameter between its stored plain value, a 0 to 1 position and display text. A
 * Configure call sets type, range and step first; ApplyNormalised then maps a position through the
 * shape curve, and NormaliseValue runs that curve backwards. FormatDisplay prefers a text from the
 * table and otherwise prints the number with the decimals the step calls for. Nothing here locks,
 * so threads sharing a parameter need a lock of their own.
 */
#include "platform/IParam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// 0.25 goes to 2.5 and then 25, giving 2; a step of 0 or a NaN fails the comparison at once and
// gives 0.
int PrecisionOfStep(double step)
{
    int precision = 0;
    double s = std::fabs(step);
    // Multiply by ten until the step is whole, allowing for binary representation error. The
    // tolerance is relative, so a step far below one is never taken for whole.
    while (precision < IParam::kMaxDisplayPrecision && std::fabs(s - std::round(s)) > 1e-9 * s)
    {
        s *= 10.0;
        ++precision;
    }
    return precision;
}

// The default is stored without a clamp. An exponent of 0 keeps the shape the parameter already
// had, and earlier display texts stay too.
void IParam::ConfigureDouble(const char* displayName, double defaultVal, double minValue,
                             double maxValue, double stepValue, const char* unitLabel,
                             const char* groupName, double shapeExponent)
{
    type = kTypeDouble;
    name = displayName ? displayName : "";
    label = unitLabel ? unitLabel : "";
    group = groupName ? groupName : "";
    minimum = minValue;
    maximum = maxValue;
    step = stepValue;
    defaultValue = defaultVal;
    value = defaultVal;
    displayPrecision = PrecisionOfStep(stepValue);
    ChangeShape(shapeExponent);
}

void IParam::ConfigureBool(const char* displayName, bool defaultVal, const char* unitLabel,
                           const char* groupName)
{
    type = kTypeBool;
    name = displayName ? displayName : "";
    label = unitLabel ? unitLabel : "";
    group = groupName ? groupName : "";
    minimum = 0.0;
    maximum = 1.0;
    step = 1.0;
    shape = 1.0;
    displayPrecision = 0;
    defaultValue = defaultVal ? 1.0 : 0.0;
    value = defaultValue;
    displayTexts.clear();
    SetDisplayText(0, "off");
    SetDisplayText(1, "on");
}

void IParam::ConfigureInteger(const char* displayName, int defaultVal, int minValue, int maxValue,
                              const char* unitLabel, const char* groupName)
{
    type = kTypeInt;
    name = displayName ? displayName : "";
    label = unitLabel ? unitLabel : "";
    group = groupName ? groupName : "";
    // The range is kept at least one wide, so 3 to 3 becomes 3 to 4 and NormaliseValue has a span
    // to divide by.
    minimum = minValue;
    // In double arithmetic: minValue + 1 must not overflow for the largest int.
    maximum = std::max(static_cast<double>(maxValue), static_cast<double>(minValue) + 1.0);
    step = 1.0;
    shape = 1.0;
    displayPrecision = 0;
    defaultValue = defaultVal;
    value = defaultVal;
}

void IParam::ChangeShape(double s)
{
    if (s != 0.0)
        shape = s;
}

void IParam::ChangeStep(double s)
{
    step = s;
    displayPrecision = PrecisionOfStep(s);
}

void IParam::SetDisplayText(int number, const char* text)
{
    // One entry per number. A null is stored as an empty text, which the lookup passes over.
    for (auto& entry : displayTexts)
    {
        if (entry.first == number)
        {
            entry.second = text ? text : "";
            return;
        }
    }
    displayTexts.emplace_back(number, text ? text : "");
}

void IParam::ApplyNormalised(double normalised)
{
    if (std::isnan(normalised))
        return;
    const double n = std::clamp(normalised, 0.0, 1.0);
    // With 0 to 100 and a shape of 2, position 0.5 gives 0.25 of the range, so 25.
    double v = minimum + (maximum - minimum) * std::pow(n, shape);
    if (type != kTypeDouble && step > 0.0)
        v = std::floor(v / step + 0.5) * step;
    // Rounding can overshoot: 10 in steps of 4 becomes 12, cut back to a maximum of 10.
    value = std::min(v, maximum);
}

double IParam::NormaliseValue(double plain) const
{
    const double range = maximum - minimum;
    // The negated test also catches a NaN range, and past it the bounds are ordered as std::clamp
    // requires.
    if (!(range > 0.0) || std::isnan(plain))
        return 0.0;
    const double v = std::clamp(plain, minimum, maximum);
    // 25 in 0 to 100 with shape 2 gives the root of 0.25, so 0.5 again.
    return std::pow((v - minimum) / range, 1.0 / shape);
}

namespace
{
// The display text for the integer part of v, or null when there is none. Values beyond the
// int range have no entry (and must not reach the integer conversion).
const std::string* DisplayTextFor(const std::vector<std::pair<int, std::string>>& texts, double v)
{
    if (texts.empty() || !(std::fabs(v) < 2.0e9))
        return nullptr;
    const int number = static_cast<int>(v);
    for (const auto& entry : texts)
    {
        if (entry.first == number && !entry.second.empty())
            return &entry.second;
    }
    return nullptr;
}
} // namespace

std::string IParam::FormatDisplay(double plain, bool useDisplayTexts) const
{
    // The sign is turned before the lookup, so the table is keyed by the number as shown.
    const double v = negateDisplay ? -plain : plain;
    if (useDisplayTexts)
    {
        if (const std::string* text = DisplayTextFor(displayTexts, v))
            return *text;
    }
    // Sized from the printed length: a huge value keeps all of its digits.
    const int length = PrintDisplayNumber(v, displayPrecision, nullptr, 0);
    if (length <= 0)
        return "";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    PrintDisplayNumber(v, displayPrecision, text.data(), text.size());
    text.resize(static_cast<size_t>(length));
    return text;
}

int IParam::FormatDisplay(double plain, char* out, size_t size) const
{
    return PrintDisplayNumber(negateDisplay ? -plain : plain, displayPrecision, out, size);
}

int PrintDisplayNumber(double v, int precision, char* out, size_t size)
{
    int length = 0;
    if (precision == 0)
    {
        // Out-of-range doubles would make the integer conversion undefined.
        const double t = std::isfinite(v) ? std::trunc(std::clamp(v, -2.0e9, 2.0e9)) : 0.0;
        // 2.9 prints as 2, 5e9 as 2000000000, and infinity or NaN as 0.
        length = std::snprintf(out, size, "%d", static_cast<int>(t));
    }
    else
    {
        length = std::snprintf(out, size, "%.*f", precision, v);
    }
    if (length <= 0)
    {
        if (size > 0)
            out[0] = '\0';
        return 0;
    }
    return length;
}

std::string IParam::DisplayLabel() const
{
    return DisplayTextFor(displayTexts, value) ? std::string() : label;
}

double IParam::ValueAsGain() const
{
    // The factor is ln(10) / 20, which makes this 10^(value / 20): 0 gives 1 and 20 gives 10.
    return std::exp(value * 0.1151292546497);
}

double IParam::Clamp(double plain) const
{
    if (plain < minimum)
        return minimum;
    // A NaN passes both comparisons and comes back unchanged, which is why SetClamped turns it
    // away first.
    return std::min(plain, maximum);
}

void IParam::SetClamped(double plain)
{
    if (std::isnan(plain))
        return;
    value = Clamp(plain);
}
