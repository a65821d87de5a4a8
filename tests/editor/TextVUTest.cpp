/*
 * Checks the peak readout at two levels: as free functions that turn a held level into text and
 * colour or fold a new push into it, and as a control inside a running editor. Values are pushed
 * through the editor, the control keeps the held level, and the tests read that level back
 * directly. The last test compares the painted canvas with a bare background.
 */
#include "EditorTestSupport.h"

#include "editor/TextVU.h"

#include <cmath>
#include <string>

namespace
{

const IColor kRed(255, 255, 0, 0);
const IColor kWhite(255, 255, 255, 255);

// The two limits agree, since 20 log10(0.001) is -60, so the text meets its floor without a jump.
ReadoutDisplay Shown(double held, bool keepSign = true)
{
    return ReadoutForLevel(held, 0.001, -60.0, keepSign);
}

} // namespace

TEST(ITextVU, TextsAndColoursAtTheWorkedLevels)
{
    struct Case
    {
        double held;
        bool keepSign;
        const char* text;
        bool red;
    };
    // The text follows 20 log10 of the level, with two decimals close to 0 dB: 0.9 gives -0.915
    // and reads -0.92, while 0.25 gives -12.04 and reads -12.0. Red starts at exactly 1.0, whether
    // or not the sign is kept.
    const Case kCases[] = {
        {0.0, true, "-60.0", false},
        {0.0009999, true, "-60.0", false},
        {0.001, true, "-60.0", false},
        {0.25, true, "-12.0", false},
        {0.5, true, "-6.0", false},
        {0.9, true, "-0.92", false},
        {0.999, true, "-0.01", false},
        {1.0, true, "0.00", true},
        {2.0, true, "6.0", true},
        {0.5, false, "6.0", false}, // -6.02 dB without its sign, in the normal colour
        {2.0, false, "6.0", true},
        {0.0, false, "60.0", false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.held) + (c.keepSign ? " signed" : " unsigned"));
        const ReadoutDisplay shown = Shown(c.held, c.keepSign);
        EXPECT_STREQ(shown.text, c.text);
        EXPECT_EQ(shown.red, c.red);
    }
}

TEST(ITextVU, TheLayoutReadoutsDecayPerPush)
{
    EditorInstance instance;
    // The pushes below address control 7 and are read back here, so the test also relies on this
    // index being 7.
    auto* left = instance.Control<ITextVU>(instance.plugin->peakReadoutIndex[0]);
    ASSERT_NE(left, nullptr);
    EXPECT_NEAR(left->decay, 0.998549939236392, 1e-15);
    // The 300 is 10.0 times 30, the two arguments.
    EXPECT_NEAR(ReadoutDecay(10.0, 30), std::exp(-0.4353339357479107 / 300.0), 1e-16);

    instance.Editor()->PushValueToControl(7, 1.0);
    EXPECT_EQ(left->heldLevel.load(), 1.0);
    instance.Editor()->PushValueToControl(7, 0.0);
    EXPECT_NEAR(left->heldLevel.load(), 0.99855, 1e-5);
    EXPECT_STREQ(Shown(left->heldLevel.load()).text, "-0.01");
    // With the push of 0.0 above, these 1585 make 1586. The count follows from ln(10) / 0.00145111
    // = 1586.8, so the next push is the first to cross 0.1.
    for (int i = 1; i < 1586; ++i)
        instance.Editor()->PushValueToControl(7, 0.0);
    EXPECT_GT(left->heldLevel.load(), 0.1); // 1586 pushes
    instance.Editor()->PushValueToControl(7, 0.0);
    EXPECT_LT(left->heldLevel.load(), 0.1); // 1587: the excess has fallen by a factor of 10
    EXPECT_LE(std::stod(Shown(left->heldLevel.load()).text), -20.0);
}

TEST(ITextVU, PushRules)
{
    struct Case
    {
        double held, push, after;
    };
    const double d = ReadoutDecay(10.0, 30);
    // For the fourth row the sum is 0.3 + 0.6 * 0.99855, or about 0.8991.
    const Case kCases[] = {
        {0.2, 0.7, 0.7},                   // a rise is instant
        {0.7, 0.7, 0.7},                   // so is an equal push
        {0.2, -0.7, 0.7},                  // a negative push counts as its magnitude
        {0.9, 0.3, 0.3 + (0.9 - 0.3) * d}, // the excess over the push decays
        {0.9, std::nan(""), 0.9},          // not a number leaves the held level
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.push);
        EXPECT_DOUBLE_EQ(ReadoutHeldAfterPush(c.held, c.push, d), c.after);
    }
}

TEST(ITextVU, PressAndDragResetTheHeldLevel)
{
    EditorInstance instance;
    auto* right = instance.Control<ITextVU>(8);
    ASSERT_NE(right, nullptr);
    instance.Editor()->PushValueToControl(8, 2.0);
    instance.Tick();
    EXPECT_EQ(right->textStyle.color, kRed);

    // The readouts lie under the meter column's top; a press on one reaches it.
    EXPECT_EQ(instance.Editor()->ControlIndexAt(437, 33), 8);
    MouseModifiers right_button = Mods(false, true);
    instance.Editor()->HandleMousePress(437, 33, &right_button);
    EXPECT_EQ(right->heldLevel.load(), 0.0);
    // No Tick runs between the press and this check, so the press itself must bring back white.
    EXPECT_EQ(right->textStyle.color, kWhite);
    instance.Editor()->PushValueToControl(8, 0.5);
    EXPECT_EQ(right->heldLevel.load(), 0.5); // starts again from the next push
    instance.Editor()->HandleMouseDrag(440, 35, &right_button);
    EXPECT_EQ(right->heldLevel.load(), 0.0);
    instance.Editor()->HandleMouseRelease(440, 35, &right_button);
    instance.Tick();
    EXPECT_STREQ(Shown(right->heldLevel.load()).text, "-60.0");
    EXPECT_EQ(right->textStyle.color, kWhite);
}

TEST(ITextVU, RepaintsEveryFrameAndDrawsItsTextCentred)
{
    EditorInstance instance;
    auto* left = instance.Control<ITextVU>(7);
    EXPECT_TRUE(left->NeedsRepaint());
    left->ClearDirty();
    // Clearing the dirty flag must not stop the repaints.
    EXPECT_TRUE(left->NeedsRepaint());
    // "-60.0" in white lies inside the readout box, with room on both sides.
    const auto background = BackgroundCanvas();
    const LICE_Bitmap& canvas = *instance.Editor()->Canvas();
    // Start values outside the box: if no pixel differs, maxX stays below minX and the ASSERT_GE
    // fails.
    int minX = 1000, maxX = -1;
    for (int y = 26; y < 40; ++y)
        for (int x = 398; x < 424; ++x)
            if (canvas.Pixel(x, y) != background->Pixel(x, y))
            {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    ASSERT_GE(maxX, minX);
    // The box spans x 398 to 423. Ink from 402 to 420 would leave margins of 4 and 3, a difference
    // of 1.
    EXPECT_LE(std::abs((minX - 398) - (423 - maxX)), 2);
}
