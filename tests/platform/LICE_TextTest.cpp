// Text through FreeType and fontconfig, and the drawing kit used from several threads at once.

#include "platform/LICE.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

// FindInk counts each pixel that differs from this as ink, so a canvas must be filled with it
// before drawing.
const IColor kWhite(255, 255, 255, 255);
const IColor kInk(255, 20, 40, 60);

struct Ink
{
    int count = 0;
    int exact = 0; // pixels exactly of the text colour
    // Bounds are inclusive and start inverted, so the first ink pixel sets all four. Without ink
    // they stay inverted and mean nothing.
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    int outside = 0; // changed pixels outside the allowed rectangle
};

// Scans the whole canvas, not just the allowed rectangle, so that stray pixels reach the outside
// count; the bounds take them in too.
Ink FindInk(const LICE_Bitmap& canvas, const IRECT& allowed, const IColor& colour = kInk)
{
    Ink ink;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
        {
            const uint32_t p = canvas.Pixel(x, y);
            if (p == PixelFromColor(kWhite))
                continue;
            ++ink.count;
            // Antialiased edges mix the colour with the background and add to count alone; a fully
            // covered pixel of an opaque colour adds to both.
            ink.exact += p == PixelFromColor(IColor(255, colour.R, colour.G, colour.B));
            ink.outside += !allowed.Contains(x, y);
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
        }
    return ink;
}

class LICE_Text : public ::testing::Test
{
protected:
    // GoogleTest runs this before the suite's first test, and again when tests are repeated in one
    // process, where the flag prevents a second registration.
    static void SetUpTestSuite()
    {
        const std::filesystem::path font =
            std::filesystem::path(KESTROVANE_SOURCE_DIR) /
            "third_party/ubuntu-fontface/fonts/original-pack/Ubuntu-R.ttf";
        if (!ubuntuRegistered && std::filesystem::exists(font))
            ubuntuRegistered = LICE_RegisterFontFile(font.c_str());
    }
    // The editor's font when present, else a family the build machines carry.
    static const char* Family() { return ubuntuRegistered ? "Ubuntu" : "DejaVu Sans"; }
    // The default family is evaluated at each call, so it follows the flag set in SetUpTestSuite.
    // Alignment is 0 for left, 1 for centred, 2 for right.
    static IText Style(int align, int sizePixels = 20, const IColor& colour = kInk,
                       const char* family = Family())
    {
        return IText(sizePixels, colour, family, 0, align, 0, 0, kWhite, kInk);
    }
    // Stays false when the font file is absent or refused; the test that needs Ubuntu then skips.
    static bool ubuntuRegistered;
};

bool LICE_Text::ubuntuRegistered = false;

} // namespace

TEST_F(LICE_Text, InksTheRectInTheColourAndNothingOutside)
{
    const IRECT rect(20, 10, 300, 50);
    for (int align : {0, 1, 2})
    {
        SCOPED_TRACE(align);
        LICE_Bitmap canvas(320, 60, kWhite);
        IRECT measured;
        ASSERT_TRUE(LICE_DrawText(canvas, Style(align), "Kestrovane -12.3 dB", rect, &measured));
        const Ink ink = FindInk(canvas, rect);
        EXPECT_GT(ink.count, 100);
        EXPECT_GT(ink.exact, 10);
        EXPECT_EQ(ink.outside, 0);
        // The limits are loose because either family may be in use: the width has to lie between
        // 100 and the rectangle's 280 pixels.
        EXPECT_GT(measured.W(), 100);
        EXPECT_LT(measured.W(), rect.W());
    }
}

TEST_F(LICE_Text, DrawsTheWholeTextAndOnlyTheBitmapClipCutsIt)
{
    const char* text = "Kestrovane Saturation";
    // A rectangle too small for the text places it; the text runs past it on both sides.
    LICE_Bitmap narrow(240, 60, kWhite);
    const IRECT slot(100, 25, 130, 35);
    IRECT measured, inked;
    // The first result is the layout box that alignment works on, the second the tight box around
    // the pixels drawing will touch.
    ASSERT_TRUE(LICE_MeasureText(Style(1), text, slot, &measured, &inked));
    ASSERT_TRUE(LICE_DrawText(narrow, Style(1), text, slot));
    const Ink whole = FindInk(narrow, inked);
    EXPECT_EQ(whole.outside, 0);
    // The slot runs from 100 to 130, so ink has to start left of 60 and end right of 170.
    EXPECT_LT(whole.minX, slot.L - 40);
    EXPECT_GT(whole.maxX, slot.R + 40);
    // FindInk's maxima are the last inked pixels, while the right and bottom of an IRECT lie one
    // past them, hence the + 1.
    EXPECT_EQ(IRECT(whole.minX, whole.minY, whole.maxX + 1, whole.maxY + 1), inked);
    EXPECT_GT(measured.W(), 150);
    EXPECT_NEAR((measured.L + measured.R) / 2.0, (slot.L + slot.R) / 2.0, 1.0);

    // Left-aligned, a narrow and a wide rectangle with the same left edge draw the same pixels.
    LICE_Bitmap inSlot(240, 60, kWhite);
    LICE_Bitmap inWide(240, 60, kWhite);
    ASSERT_TRUE(LICE_DrawText(inSlot, Style(0), text, IRECT(10, 25, 40, 35)));
    ASSERT_TRUE(LICE_DrawText(inWide, Style(0), text, IRECT(10, 25, 240, 35)));
    EXPECT_EQ(inSlot.Pixels(), inWide.Pixels());

    // The bitmap's clip, the area being repainted, cuts the text and leaves the rest untouched.
    LICE_Bitmap clipped(240, 60, kWhite);
    const IRECT clip(0, 0, 100, 60);
    clipped.SetClip(clip);
    ASSERT_TRUE(LICE_DrawText(clipped, Style(0), text, IRECT(10, 25, 40, 35)));
    const Ink inClip = FindInk(clipped, clip);
    EXPECT_GT(inClip.count, 0);
    EXPECT_EQ(inClip.outside, 0);
    // Equality with the unclipped drawing shows that clipping removes pixels without shifting or
    // reshaping what remains. The loop stops at 100, the clip's right edge.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(clipped.Pixel(x, y), inWide.Pixel(x, y)) << x << ", " << y;

    // Text entirely off the bitmap draws nothing and is no failure.
    LICE_Bitmap off(40, 40, kWhite);
    EXPECT_TRUE(LICE_DrawText(off, Style(0), "Gain", IRECT(100, 100, 200, 140)));
    EXPECT_EQ(FindInk(off, off.Bounds()).count, 0);
}

TEST_F(LICE_Text, AlignmentMovesTheInk)
{
    const IRECT rect(10, 0, 290, 40);
    Ink ink[3];
    for (int align : {0, 1, 2})
    {
        LICE_Bitmap canvas(300, 40, kWhite);
        ASSERT_TRUE(LICE_DrawText(canvas, Style(align), "Out Gain", rect));
        ink[align] = FindInk(canvas, rect);
        ASSERT_GT(ink[align].count, 0);
    }
    // A glyph's ink may start a little inside its layout box, so 3 pixels of slack are allowed. On
    // the right, the last pixel inside is R - 1, here 289.
    EXPECT_LE(ink[0].minX - rect.L, 3);
    EXPECT_LE(rect.R - 1 - ink[2].maxX, 3);
    EXPECT_NEAR((ink[1].minX + ink[1].maxX) / 2.0, (rect.L + rect.R - 1) / 2.0, 3.0);
    // In 280 pixels of room, text of width w moves by (280 - w) / 2 from one alignment to the
    // next, so a step above 50 needs w below 180.
    EXPECT_LT(ink[0].minX + 50, ink[1].minX);
    EXPECT_LT(ink[1].minX + 50, ink[2].minX);
    for (const Ink& i : ink) // same text, same rows
    {
        EXPECT_EQ(i.minY, ink[0].minY);
        EXPECT_EQ(i.maxY, ink[0].maxY);
    }
}

TEST_F(LICE_Text, CentresVerticallyAndMovesWithTheRect)
{
    LICE_Bitmap first(200, 80, kWhite);
    LICE_Bitmap moved(200, 80, kWhite);
    IRECT box, movedBox;
    ASSERT_TRUE(LICE_DrawText(first, Style(0, 13), "In Gain 0.0 dB", IRECT(10, 10, 150, 50), &box));
    ASSERT_TRUE(
        LICE_DrawText(moved, Style(0, 13), "In Gain 0.0 dB", IRECT(17, 25, 157, 65), &movedBox));
    // The rectangle runs from 10 to 50, so its middle is 30; one pixel is left for rounding.
    EXPECT_NEAR((box.T + box.B) / 2.0, 30.0, 1.0);
    EXPECT_GE(box.H(), 13);
    // The second rectangle is the first moved by 7 and 15, and the layout has to follow by exactly
    // that much.
    EXPECT_EQ(movedBox, IRECT(box.L + 7, box.T + 15, box.R + 7, box.B + 15));
    // The loops end early so that the moved position stays inside the 200 by 80 bitmap: x reaches
    // 192 and y 64.
    for (int y = 0; y + 15 < 80; ++y)
        for (int x = 0; x + 7 < 200; ++x)
            ASSERT_EQ(first.Pixel(x, y), moved.Pixel(x + 7, y + 15)) << x << ", " << y;
    const Ink ink = FindInk(first, box);
    EXPECT_EQ(ink.minY >= box.T && ink.maxY < box.B, true);
}

TEST_F(LICE_Text, MeasuringDrawsNothingAndAgreesWithDrawing)
{
    const IRECT rect(0, 0, 200, 30);
    IRECT measured, drawn;
    ASSERT_TRUE(LICE_MeasureText(Style(2, 11), "Saturation 42.00 %", rect, &measured));
    LICE_Bitmap canvas(200, 30, kWhite);
    ASSERT_TRUE(LICE_DrawText(canvas, Style(2, 11), "Saturation 42.00 %", rect, &drawn));
    EXPECT_EQ(measured, drawn);
    EXPECT_EQ(measured.R, rect.R);

    IRECT shorter;
    ASSERT_TRUE(LICE_MeasureText(Style(2, 11), "Saturation", rect, &shorter));
    EXPECT_LT(shorter.W(), measured.W());
}

TEST_F(LICE_Text, EmptyTextDrawsNothing)
{
    LICE_Bitmap canvas(50, 20, kWhite);
    // Starts non-empty so that the check below proves the call reset it instead of leaving it
    // alone.
    IRECT measured(1, 2, 3, 4);
    EXPECT_TRUE(LICE_DrawText(canvas, Style(1), "", canvas.Bounds(), &measured));
    EXPECT_TRUE(LICE_DrawText(canvas, Style(1), nullptr, canvas.Bounds()));
    EXPECT_EQ(measured, IRECT());
    EXPECT_EQ(FindInk(canvas, canvas.Bounds()).count, 0);
}

TEST_F(LICE_Text, ColourAlphaBlendsTheInk)
{
    LICE_Bitmap canvas(200, 40, kWhite);
    ASSERT_TRUE(LICE_DrawText(canvas, Style(0, 20, IColor(128, 0, 0, 0)), "HHHH", canvas.Bounds()));
    // Partly covered edges come out lighter, so the minimum picks out a fully covered pixel; the
    // straight stems of the H supply one.
    int darkest = 255;
    for (uint32_t p : canvas.Pixels())
        darkest = std::min(darkest, ColorFromPixel(p).R);
    EXPECT_EQ(darkest, 127); // full coverage: round(255 * 127 / 255)
}

TEST_F(LICE_Text, BadInputDrawsNothingOrStillWorks)
{
    LICE_Bitmap canvas(200, 40, kWhite);
    // An unusable size is reported as failure, unlike empty or off-bitmap text, which succeeds
    // without drawing.
    EXPECT_FALSE(LICE_DrawText(canvas, Style(1, 0), "Gain", canvas.Bounds()));
    EXPECT_FALSE(LICE_DrawText(canvas, Style(1, -4), "Gain", canvas.Bounds()));
    EXPECT_FALSE(LICE_DrawText(canvas, Style(1, 100000), "Gain", canvas.Bounds()));
    EXPECT_EQ(FindInk(canvas, canvas.Bounds()).count, 0);
    // Broken UTF-8 and a transparent colour.
    EXPECT_TRUE(LICE_DrawText(canvas, Style(1), "\xff\xfe G \xe2\x82", canvas.Bounds()));
    // FF and FE do not occur in UTF-8, and E2 82 is a three-byte sequence cut short; the string
    // must still leave ink.
    EXPECT_GT(FindInk(canvas, canvas.Bounds()).count, 0);
    LICE_Bitmap clear(200, 40, kWhite);
    EXPECT_TRUE(LICE_DrawText(clear, Style(1, 20, IColor(0, 0, 0, 0)), "Gain", clear.Bounds()));
    EXPECT_EQ(FindInk(clear, clear.Bounds()).count, 0);
    EXPECT_FALSE(LICE_RegisterFontFile("/no/such/font.ttf"));
    EXPECT_FALSE(LICE_RegisterFontFile(nullptr));
}

TEST_F(LICE_Text, MissingFamilyFallsBackAndSaysSoOnce)
{
    const char* family = "Kestrovane Missing Family";
    // The notice comes with the first use of a family, so the capture has to start before this
    // draw and no earlier test may use the same name.
    testing::internal::CaptureStderr();
    LICE_Bitmap canvas(200, 40, kWhite);
    ASSERT_TRUE(LICE_DrawText(canvas, Style(1, 13, kInk, family), "Bypass", canvas.Bounds()));
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_GT(FindInk(canvas, canvas.Bounds()).count, 0);

    const std::string used = LICE_ResolvedFontFamily(Style(1, 13, kInk, family));
    EXPECT_FALSE(used.empty());
    EXPECT_NE(used, family);
    EXPECT_EQ(first,
              "kestrovane: font 'Kestrovane Missing Family' not found, using '" + used + "'\n");

    // Size and alignment differ from the first draw, so silence here ties the notice to the family
    // and not to the style.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(LICE_DrawText(canvas, Style(0, 11, kInk, family), "Bypass", canvas.Bounds()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LICE_Text, UbuntuResolvesOnceRegistered)
{
    if (!ubuntuRegistered)
        GTEST_SKIP() << "Ubuntu-R.ttf not fetched into third_party";
    EXPECT_EQ(LICE_ResolvedFontFamily(Style(1, 13, kInk, "Ubuntu")), "Ubuntu");
}

// Each thread decodes, blits, fills and draws text on bitmaps of its own; every result must equal
// the one drawn alone.
TEST(LICE_Threads, DrawingOnDistinctBitmapsMatchesDrawingAlone)
{
    const char* root = std::getenv("KESTROVANE_TEST_TMP");
    std::filesystem::path dir =
        root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir /= "lice-threads-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string png = (dir / "strip.png").string();
    LICE_Bitmap image(4, 12);
    // The 48 pixels all differ, so the three 4 by 4 frames of the strip can be told apart.
    for (size_t i = 0; i < image.Pixels().size(); ++i)
        image.Pixels()[i] = uint32_t(i * 0x01030507u) | 0x80u;
    ASSERT_TRUE(LICE_WritePNG(png.c_str(), image));

    // The seed picks the blend weight, frame, fill, font, size and alignment, so equal seeds have
    // to give equal pixels. Seed 5 gives weight 0.5, frame 3, DejaVu Sans at 13 pixels and right
    // alignment.
    auto render = [&png](int seed)
    {
        LICE_Bitmap canvas(120, 40, IColor(255, 240, 240, 240));
        const std::unique_ptr<LICE_Bitmap> loaded = LICE_LoadPNG(png.c_str());
        const IChannelBlend blend(IChannelBlend::kBlendNone, 0.25f * float(1 + seed % 4));
        if (loaded)
            LICE_BlitFrame(canvas, BitmapStrip(loaded.get(), 4, 12, 3), IRECT(2, 2, 6, 6),
                           seed % 3 + 1, &blend);
        LICE_FillRect(canvas, IRECT(10, 0, 30 + seed, 20), IColor(100, seed * 20, 50, 90));
        const char* families[] = {"Ubuntu", "DejaVu Sans"};
        const std::string text = std::to_string(-seed) + ".5 dB";
        LICE_DrawText(
            canvas,
            IText(11 + 2 * (seed % 2), kInk, families[seed % 2], 0, seed % 3, 0, 0, kWhite, kInk),
            text.c_str(), IRECT(0, 0, 120, 40));
        return canvas.Pixels();
    };
    constexpr int kThreads = 6;
    std::vector<std::vector<uint32_t>> alone;
    for (int seed = 0; seed < kThreads; ++seed)
        alone.push_back(render(seed));

    // Each thread counts in an element of its own, so no lock is needed.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    // The seed is captured by value because the loop changes it; the rest is shared by reference
    // and outlives the threads.
    for (int seed = 0; seed < kThreads; ++seed)
        threads.emplace_back(
            [&, seed]
            {
                for (int round = 0; round < 20; ++round)
                    mismatches[size_t(seed)] += render(seed) != alone[size_t(seed)];
            });
    // Joining has to come before the counts are read and before the folder is deleted, since each
    // render loads the PNG again.
    for (std::thread& t : threads)
        t.join();
    for (int seed = 0; seed < kThreads; ++seed)
        EXPECT_EQ(mismatches[size_t(seed)], 0) << "thread " << seed;
    std::filesystem::remove_all(dir);
}
