#pragma once
// One parameter record of the framework: plain value, range, shape and display.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class IParam
{
public:
    enum EParamType
    {
        kTypeNone = 0,
        kTypeBool = 1,   // a switch: 0 or 1, display texts "off" / "on"
        kTypeInt = 2,    // an integer range, step 1
        kTypeEnum = 3,   // unused by this program
        kTypeDouble = 4, // continuous with a step
    };

    static constexpr int kMaxDisplayPrecision = 6;

    // Defaults of an unconfigured parameter: no type, 0 to 1, step 1, automatable.
    IParam() = default;

    void ConfigureDouble(const char* displayName, double defaultValue, double minValue,
                         double maxValue, double stepValue, const char* unitLabel = "",
                         const char* groupName = "", double shapeExponent = 1.0);
    void ConfigureBool(const char* displayName, bool defaultValue, const char* unitLabel = "",
                       const char* groupName = "");
    void ConfigureInteger(const char* displayName, int defaultValue, int minValue, int maxValue,
                          const char* unitLabel = "", const char* groupName = "");

    // Conversions between normalised (0 to 1) and plain values.
    void ApplyNormalised(double normalised);
    double NormaliseValue(double plain) const;
    double CurrentNormalised() const { return NormaliseValue(value); }

    // Display text of a plain value; the display-text table is consulted when useDisplayTexts.
    std::string FormatDisplay(double plain, bool useDisplayTexts = true) const;
    // The same without the table, into out (cut to fit size - 1 characters); returns the length
    // of the whole text, 0 for an empty one. Allocates nothing.
    int FormatDisplay(double plain, char* out, size_t size) const;
    // The unit label, or empty when the current value has a display text.
    std::string DisplayLabel() const;
    // The value read as decibels, as a linear gain.
    double ValueAsGain() const;

    void ReadBounds(double& lowest, double& highest) const
    {
        lowest = minimum;
        highest = maximum;
    }
    void ChangeMin(double v) { minimum = v; }
    void ChangeMax(double v) { maximum = v; }
    void ChangeDefault(double v) { defaultValue = v; }
    void ChangeShape(double s); // 0 leaves the shape as it is
    void ChangeStep(double s);  // also sets the display precision
    void ChangeLabel(const char* unitLabel) { label = unitLabel ? unitLabel : ""; }
    void SetDisplayText(int number, const char* text);

    // Stores a plain value clamped to the range; a NaN leaves the value as it is.
    void SetClamped(double plain);
    double Clamp(double plain) const;
    bool IsConfigured() const { return type != kTypeNone; }

    int type = kTypeNone;
    double value = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
    double step = 1.0;
    double shape = 1.0;
    double defaultValue = 0.0;
    int displayPrecision = 0;
    std::string name;
    std::string label;
    std::string group;
    std::vector<std::pair<int, std::string>> displayTexts;
    // The five flag bytes; only the first and third mean anything here.
    bool negateDisplay = false;
    bool signDisplay = false;
    bool canAutomate = true;
    bool isMeta = false;
    bool reserved = false;
};

// Number of decimals the step needs to become whole, at most six.
int PrecisionOfStep(double step);

// A parameter's number text: "%.*f" with the precision, or at precision 0 the whole number
// truncated toward zero. Written into out (cut to fit size - 1 characters; nothing with size 0);
// returns the length of the whole text, 0 when nothing can be printed. Allocates nothing.
int PrintDisplayNumber(double v, int precision, char* out, size_t size);
