// The text preset line: the writer, the parser's cases, the name extraction, and independence
// from the process locale.
#include "PresetTestSupport.h"

#include "presets/PresetText.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <utility>

using namespace presettest;

namespace
{
// In parameter order: the position in this table is the parameter index that the parser reports,
// so kOutGain is 1.
const char* const kIds[] = {"kInGain", "kOutGain", "kSaturation", "kBypass", "kPresetSat"};
const std::string kPrefix = "Kestrovane_MakePresetFromNamedParams(";
// Written out by hand instead of built, so that a change in the writer's spacing or decimals shows
// up.
const std::string kLineD =
    "Kestrovane_MakePresetFromNamedParams(\"preset\",5, kInGain, 0.000000, kOutGain, "
    "0.000000, kSaturation, 0.000000, kBypass, false, kPresetSat, 3);";

using Slots = std::vector<std::pair<int, double>>;

// Row 0 of a parse: the filled slots, and a check that the rest are empty.
Slots ParseSlots(Kestrovane& plugin, const std::string& text)
{
    // A new parser for each text, so no slot can be left over from the text before.
    PresetTextParser parser(&plugin, kIds);
    parser.Parse(text);
    EXPECT_EQ(parser.rowCount, 1);
    // One slot more than there are parameters. Repeated identifiers can fill all six.
    EXPECT_EQ(parser.columnCount, 6);
    Slots slots;
    bool ended = false;
    for (int k = 0; k < parser.columnCount; ++k)
    {
        const int idx = parser.indexTable[0][static_cast<size_t>(k)];
        const double v = parser.valueTable[0][static_cast<size_t>(k)];
        // A negative index marks an empty slot, whose value must be 0. Filled slots have to come
        // first without gaps, so a filled one after an empty one is an error.
        if (idx < 0)
        {
            ended = true;
            EXPECT_EQ(v, 0.0);
            continue;
        }
        EXPECT_FALSE(ended) << "slot " << k << " after an empty one";
        slots.emplace_back(idx, v);
    }
    return slots;
}

void ExpectSlots(const Slots& actual, const Slots& expected)
{
    // Stops here on a length mismatch, because the loop indexes both lists.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        EXPECT_EQ(actual[i].first, expected[i].first) << "slot " << i;
        // NaN is unequal to itself, so EXPECT_EQ would fail even on a correct result.
        if (std::isnan(expected[i].second))
            EXPECT_TRUE(std::isnan(actual[i].second)) << "slot " << i;
        else
            EXPECT_EQ(actual[i].second, expected[i].second) << "slot " << i;
    }
}

// Switches the whole process to a locale for one test.
class ScopedProcessLocale
{
public:
    explicit ScopedProcessLocale(const char* name)
    {
        // A null name only queries the locale. The answer is copied at once, since the next
        // setlocale call may overwrite the returned string.
        if (const char* current = std::setlocale(LC_ALL, nullptr))
            previous = current;
        // A locale that is not installed gives null and leaves the current one in force, so the
        // test must look at active before relying on it.
        active = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedProcessLocale() { std::setlocale(LC_ALL, previous.c_str()); }
    ScopedProcessLocale(const ScopedProcessLocale&) = delete;
    ScopedProcessLocale& operator=(const ScopedProcessLocale&) = delete;
    bool active = false;

private:
    std::string previous = "C";
};

std::string CFormat(double v)
{
    char text[64];
    // Follows the process locale, so it is a valid reference only while the decimal separator is a
    // point.
    std::snprintf(text, sizeof(text), "%.6f", v);
    return text;
}
} // namespace

TEST(WritePresetText, LineAfterFactoryPresetD)
{
    Instance s;
    s.ChooseInMenu("Factory presets .../Kestrovane-D");
    ASSERT_EQ(s.Value(kPresetSat), 3.0);
    const std::string line = WritePresetText(&s.plugin, kIds, "preset");
    // The length without the line feed that the writer adds.
    EXPECT_EQ(kLineD.size(), 142u);
    EXPECT_EQ(line, kLineD + "\n");
}

TEST(WritePresetText, ValueTextsByType)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        int type;
        double value;
        const char* text;
    };
    // A switch is true from 0.5 upwards, and NaN fails that comparison. Whole-number types drop
    // the fraction toward zero, so -2.7 gives -2. Values beyond int stop at its limit, and NaN
    // becomes 0. The remaining types get six decimals.
    const Case cases[] = {
        {IParam::kTypeBool, 0.5, "true"},
        {IParam::kTypeBool, 0.4999999, "false"},
        {IParam::kTypeBool, 1.0, "true"},
        {IParam::kTypeBool, nan, "false"},
        {IParam::kTypeInt, 3.9, "3"},
        {IParam::kTypeInt, -2.7, "-2"},
        {IParam::kTypeInt, 5.0, "5"},
        {IParam::kTypeEnum, 4.99, "4"},
        {IParam::kTypeInt, 1e300, "2147483647"},
        {IParam::kTypeInt, nan, "0"},
        {IParam::kTypeDouble, -24.0, "-24.000000"},
        {IParam::kTypeDouble, 7.5, "7.500000"},
        {IParam::kTypeDouble, 0.0, "0.000000"},
        {IParam::kTypeNone, 0.25, "0.250000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatPresetValue(c.type, c.value), c.text);
    }
    // Against printf's "%.6f" in the "C" locale, over many values.
    std::mt19937 rng(20261218);
    // The range keeps the texts short, well within the reference formatter's 64 bytes.
    std::uniform_real_distribution<double> any(-100.0, 100.0);
    for (int i = 0; i < 2000; ++i)
    {
        const double v = any(rng);
        ASSERT_EQ(FormatPresetValue(IParam::kTypeDouble, v), CFormat(v)) << v;
    }
    // In full, 1e200 would need 201 digits and seven more characters for the fraction, 208 in all.
    // The result is held to 31.
    EXPECT_EQ(FormatPresetValue(IParam::kTypeDouble, 1e200).size(), 31u);
}

TEST(PresetTextParser, Cases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string factoryA =
        "Kestrovane_MakePresetFromNamedParams(, 5, kInGain, 0.000000, kOutGain, 0.000000, "
        "kSaturation, 0.000000, kBypass, false, kPresetSat, 0);";
    struct Case
    {
        const char* what;
        std::string text;
        Slots expected;
    };
    // The text is cut at commas and blanks are dropped inside each piece. A piece equal to an
    // identifier takes the next piece as its value, whatever that is: in "kInGain, kOutGain, 7.0"
    // the second name is read as the number 0 and 7.0 is then skipped. Quotes mean nothing here,
    // so identifiers inside a name count too. Pairs beyond the sixth are dropped, and an
    // identifier with no value after it gets 0.
    const Case cases[] = {
        {"factory text", factoryA, {{0, 0.0}, {1, 0.0}, {2, 0.0}, {3, 0.0}, {4, 0.0}}},
        {"writer's line", kLineD + "\n", {{0, 0.0}, {1, 0.0}, {2, 0.0}, {3, 0.0}, {4, 3.0}}},
        {"another order",
         kPrefix + "\"x\",5, kPresetSat, 2, kSaturation, 12.5, kInGain, -3.000000, kBypass, true, "
                   "kOutGain, 1.5);",
         {{4, 2.0}, {2, 12.5}, {0, -3.0}, {3, 1.0}, {1, 1.5}}},
        {"blanks, tabs and line ends inside pieces",
         kPrefix + "\"x\",5, k In\tGain , - 1 2 . 5 \r\n, \tkBypass\n, t r u e, kPresetSat, 4 );",
         {{0, -12.5}, {3, 1.0}, {4, 4.0}}},
        {"missing identifiers",
         kPrefix + "\"x\",5, kOutGain, -1.25, kPresetSat, 1);",
         {{1, -1.25}, {4, 1.0}}},
        {"doubled identifier",
         kPrefix + "\"x\",5, kInGain, 1.0, kInGain, 2.0);",
         {{0, 1.0}, {0, 2.0}}},
        {"wrong case is no identifier",
         kPrefix + "\"x\",5, kingain, 5.0, KOUTGAIN, 6, kOutGain, 3.0);",
         {{1, 3.0}}},
        {"trailing comma", kPrefix + "\"x\",5, kPresetSat, 1);,", {{4, 1.0}}},
        {"identifier as value", kPrefix + "\"x\",5, kInGain, kOutGain, 7.0);", {{0, 0.0}}},
        {"identifier at the end",
         kPrefix + "\"x\",5, kPresetSat, 2, kSaturation",
         {{4, 2.0}, {2, 0.0}}},
        {"identifier and comma at the end", "kSaturation,", {{2, 0.0}}},
        {"commas in a name",
         kPrefix + "\"a,kBypass,true,b\",5, kPresetSat, 5);",
         {{3, 1.0}, {4, 5.0}}},
        {"more identifiers than slots",
         "kInGain,1,kInGain,2,kInGain,3,kInGain,4,kInGain,5,kInGain,6,kInGain,7,kOutGain,8",
         {{0, 1.0}, {0, 2.0}, {0, 3.0}, {0, 4.0}, {0, 5.0}, {0, 6.0}}},
        {"switch written last", kPrefix + "\"x\",5, kBypass, true);", {{3, 1.0}}},
        {"switch other than true",
         kPrefix + "\"x\",5, kBypass, TRUE, kBypass, 1, kBypass, truely",
         {{3, 0.0}, {3, 0.0}, {3, 0.0}}},
        {"numbers as atof and atoi read them",
         "kInGain, 1.5e1x, kOutGain, abc, kSaturation, 0x10, kPresetSat, 3.9, kPresetSat, +2",
         {{0, 15.0}, {1, 0.0}, {2, 16.0}, {4, 3.0}, {4, 2.0}}},
        {"integers saturate",
         "kPresetSat, 99999999999, kPresetSat, -99999999999",
         {{4, 2147483647.0}, {4, -2147483648.0}}},
        {"not a number",
         "kInGain, nan, kOutGain, -inf",
         {{0, nan}, {1, -std::numeric_limits<double>::infinity()}}},
        {"no identifier at all", "Kestrovane, 5, 1, 2, 3", {}},
        {"empty text", "", {}},
    };
    // One instance serves all cases, because parsing fills the parser's own tables and applies
    // nothing to the plug-in.
    Instance s;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ExpectSlots(ParseSlots(s.plugin, c.text), c.expected);
    }
}

TEST(PresetTextParser, WriterLineReadsBackItsValues)
{
    Instance s;
    // A fixed seed keeps a failing round repeatable.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round)
    {
        const double inGain = std::uniform_real_distribution<double>(-24.0, 24.0)(rng);
        const double saturation = std::uniform_real_distribution<double>(0.0, 100.0)(rng);
        // Gives 0 to 5, the six modes.
        const int mode = static_cast<int>(rng() % 6);
        s.Set(kInGain, inGain);
        s.Set(kSaturation, saturation);
        s.Set(kBypass, round % 2);
        s.Set(kPresetSat, mode);
        const Slots slots = ParseSlots(s.plugin, WritePresetText(&s.plugin, kIds, "preset"));
        ASSERT_EQ(slots.size(), 5u);
        // Six decimals round by at most half of the last place, which is 5e-7. Switches and whole
        // numbers must come back exactly.
        EXPECT_NEAR(slots[0].second, inGain, 5e-7);
        // Out Gain is not set in this test and stays at 0.
        EXPECT_EQ(slots[1].second, 0.0);
        EXPECT_NEAR(slots[2].second, saturation, 5e-7);
        EXPECT_EQ(slots[3].second, round % 2);
        EXPECT_EQ(slots[4].second, mode);
    }
}

TEST(IPresetSaveButtonControl2, ExtractPresetNameCases)
{
    struct Case
    {
        const char* what;
        std::string text;
        const char* name;
    };
    // The name is whatever stands between the first two quotes anywhere in the text, provided the
    // effect's prefix with its parenthesis occurs somewhere, even after them. Without the prefix
    // or a second quote the result is "!error". A preset really named "!error" looks the same as a
    // failure, while an empty name is a valid result.
    const Case cases[] = {
        {"writer's line", kLineD, "preset"},
        {"adjacent quotes", kPrefix + "\"\",5, kPresetSat, 1);", ""},
        {"nine characters", kPrefix + "\"My Preset\",5, kPresetSat, 1);", "My Preset"},
        {"factory text", "Kestrovane_MakePresetFromNamedParams(, 5, kPresetSat, 0);", "!error"},
        {"a single quote", kPrefix + "\"preset,5, kPresetSat, 1);", "!error"},
        {"another effect's name",
         "Otherplug_MakePresetFromNamedParams(\"preset\",5, kPresetSat, 1);", "!error"},
        {"keyword without parenthesis", "Kestrovane_MakePresetFromNamedParams \"preset\"",
         "!error"},
        {"quote before the prefix", "\"early\" " + kPrefix + "\"preset\",5);", "early"},
        {"quoted name !error", kPrefix + "\"!error\",5);", "!error"},
        {"empty text", "", "!error"},
    };
    Instance s;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.button.ExtractPresetName(c.text), c.name);
    }
}

TEST(PresetTextParser, IndependentOfProcessLocale)
{
    Instance s;
    s.Set(kInGain, -12.5);
    s.Set(kOutGain, 3.25);
    s.Set(kSaturation, 66.125);
    s.Set(kPresetSat, 4);
    // Taken before the locale changes, as the reference for the same call afterwards.
    const std::string inC = WritePresetText(&s.plugin, kIds, "preset");
    const std::string text =
        kPrefix + "\"x\",5, kInGain, -7.75, kSaturation, 1.5e1, kOutGain, 2,5);";

    ScopedProcessLocale german("de_DE.UTF-8");
    // Skipping keeps machines without this locale from reporting a failure that says nothing about
    // the parser.
    if (!german.active)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    // Proves that printf now writes a decimal comma. Without this the checks below could pass with
    // the locale switch having had no effect.
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the comma-decimal locale is not in effect";

    EXPECT_EQ(WritePresetText(&s.plugin, kIds, "preset"), inC);
    // "2,5" stays two pieces: the value 2, then a piece that no identifier precedes.
    ExpectSlots(ParseSlots(s.plugin, text), {{0, -7.75}, {2, 15.0}, {1, 2.0}});
    EXPECT_EQ(LeadingDouble("0.5"), 0.5);
    // Reading stops at the comma, since only a point separates decimals, so just the leading 0
    // counts.
    EXPECT_EQ(LeadingDouble("0,5"), 0.0);
}
