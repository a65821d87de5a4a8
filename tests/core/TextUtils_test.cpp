// The shared text and clock helpers.
#include "core/TextUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const char* kTableInThisProgram[] = {"kInGain"};
} // namespace

TEST(StripNonPrintable, Cases)
{
    struct Case
    {
        std::string text;
        std::string kept;     // removeBlanks false
        std::string noBlanks; // removeBlanks true
    };
    const Case cases[] = {
        {"a\tb c", "ab c", "abc"},
        {"line\r\n", "line", "line"},
        {"caf\xC3\xA9s", "cafs", "cafs"}, // UTF-8 letter: both bytes go
        {"x\x7Fy", "xy", "xy"},
        {std::string("n\0ul", 4), "nul", "nul"},
        {" \x0B\x0C lead", "  lead", "lead"},
        {"", "", ""},
        {"\x01\x1F\x80\xFF", "", ""},
        {" !~", " !~", "!~"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kept);
        std::string a = c.text, b = c.text;
        StripNonPrintable(a, false);
        StripNonPrintable(b, true);
        EXPECT_EQ(a, c.kept);
        EXPECT_EQ(b, c.noBlanks);
    }
    // Every byte value: only 0x20 to 0x7E survive, in order.
    std::string all, expected;
    for (int b = 0; b < 256; ++b)
    {
        all += static_cast<char>(b);
        if (b >= 0x20 && b <= 0x7E)
            expected += static_cast<char>(b);
    }
    StripNonPrintable(all, false);
    EXPECT_EQ(all, expected);
}

TEST(MillisecondClock, TickArithmeticWrapsAt32Bits)
{
    EXPECT_EQ(MillisecondTick(0, 0), 0u);
    EXPECT_EQ(MillisecondTick(12, 345999), 12345u);
    // 2^32 ms is 4294967.296 s: the tick wraps there.
    const int64_t wrapSeconds = 4294967;
    EXPECT_EQ(MillisecondTick(wrapSeconds, 295000), 4294967295u);
    EXPECT_EQ(MillisecondTick(wrapSeconds, 296000), 0u);
    // 300 ms apart across the wrap: the unsigned difference is still 300.
    const uint32_t before = MillisecondTick(wrapSeconds, 100000);
    const uint32_t after = MillisecondTick(wrapSeconds + 1, 0);
    EXPECT_GT(before, after);
    EXPECT_EQ(after - before, 900u);
    EXPECT_EQ(MillisecondTick(wrapSeconds, 400000) - MillisecondTick(wrapSeconds, 100000), 300u);
    // Today's seconds, far past the first wrap.
    EXPECT_EQ(MillisecondTick(1766000000, 250000) - MillisecondTick(1766000000, 0), 250u);
}

TEST(ModulePathOfAddress, FindsThisProgram)
{
    const std::string path = ModulePathOfAddress(kTableInThisProgram);
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("kestrovane_tests_core"), std::string::npos) << path;
    EXPECT_EQ(ModulePathOfAddress(nullptr), "");
}
