// Fills, lines and strip frames of the drawing kit against per-pixel references written from the
// blending formula: a = round(alpha x weight); c = round((s*a + d*(255-a)) / 255);
// alpha = round((255*a + da*(255-a)) / 255).

#include "platform/LICE.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Each drawing call runs on one copy of a small test canvas while its expected effect is worked
// out pixel by pixel on a second copy. The two are then compared whole, so a pixel changed outside
// the intended area fails as surely as a wrong blend inside it. The clip is set on the drawn copy
// only; the reference applies it by hand. For the frame tests, a strip of three numbered frames is
// built and a separate function says what a given frame's pixel should be. Cases start from fresh
// canvases and share no state.
constexpr int kW = 8, kH = 6;

// Every pixel different, alpha included.
LICE_Bitmap Canvas()
{
    // The rounding and clipping tests rely on this background being varied: a flat canvas would
    // hide a pixel drawn in the wrong place.
    LICE_Bitmap canvas(kW, kH);
    // Red grows with x and green with y, so no two pixels agree. The largest coordinates, 7 and 5,
    // give red 210, green 200 and blue 255 - 12 * 15 = 75, so the channels stay within 0 to 255.
    // Alpha is wrapped with the modulus and is 0 at the top-left corner, which brings in a fully
    // transparent destination.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            canvas.SetPixel(x, y,
                            PixelFromColor(IColor((x * 37 + y * 71) % 256, x * 30, y * 40,
                                                  255 - (x + y) * 15)));
    return canvas;
}

// Halves round away from zero. Alpha 200 at weight 0.5 gives 100, and 255 at 0.25 gives 63.75,
// rounded to 64.
int ReferenceAlpha(int alpha, double weight)
{
    return int(std::lround(alpha * weight));
}

// Puts colour s over the pixel dest with effective alpha a. The alpha stored in s is not read, so
// the caller must have worked it into a already.
uint32_t ReferenceOver(uint32_t dest, const IColor& s, int a)
{
    const IColor d = ColorFromPixel(dest);
    // Floating point keeps the reference independent of integer shortcuts. A channel of 250 over 0
    // at a = 128 gives 32000 / 255 = 125.49, so 125. With a = 0 the destination comes back
    // unchanged, and with a = 255 the source replaces it.
    auto mix = [a](int sc, int dc)
    { return int(std::lround((sc * a + dc * (255.0 - a)) / 255.0)); };
    // The alpha channel is mixed as if the source held 255, so drawing can raise the destination's
    // alpha but not lower it.
    return PixelFromColor(IColor(mix(255, d.A), mix(s.R, d.R), mix(s.G, d.G), mix(s.B, d.B)));
}

// A size mismatch ends only this helper, not the calling test, and avoids comparing positions that
// one bitmap lacks. Differing pixels are each reported with their position.
void ExpectSamePixels(const LICE_Bitmap& actual, const LICE_Bitmap& expected)
{
    ASSERT_EQ(actual.Width(), expected.Width());
    ASSERT_EQ(actual.Height(), expected.Height());
    for (int y = 0; y < actual.Height(); ++y)
        for (int x = 0; x < actual.Width(); ++x)
            EXPECT_EQ(actual.Pixel(x, y), expected.Pixel(x, y)) << "at " << x << ", " << y;
}

} // namespace

TEST(LICE_Bitmap, StartsFilledAndIgnoresAccessOutside)
{
    LICE_Bitmap bitmap(3, 2, IColor(255, 1, 2, 3));
    EXPECT_EQ(bitmap.Pixels(), std::vector<uint32_t>(6, PixelFromColor(IColor(255, 1, 2, 3))));
    // One column past the right edge and one row above the top read as 0, not as the fill colour.
    EXPECT_EQ(bitmap.Pixel(3, 0), 0u);
    EXPECT_EQ(bitmap.Pixel(0, -1), 0u);
    // The write at x = -1 is dropped; the next one hits the last pixel of the bitmap. Reading the
    // row directly then shows the value without going through Pixel.
    bitmap.SetPixel(-1, 0, 7);
    bitmap.SetPixel(2, 1, 7);
    EXPECT_EQ(bitmap.Row(1)[2], 7u);
    EXPECT_EQ(bitmap.Pixels().size(), 6u);

    bitmap.SetClip(IRECT(-5, 1, 2, 9));
    // The clip is cut to the bitmap: left -5 becomes 0 and bottom 9 becomes 2, the height.
    EXPECT_EQ(bitmap.Clip(), IRECT(0, 1, 2, 2));
    bitmap.ResetClip();
    EXPECT_EQ(bitmap.Clip(), bitmap.Bounds());

    // The pixels go along with the move. The source must report zero width afterwards, since the
    // bounds checks in later calls depend on the size matching the storage.
    LICE_Bitmap moved = std::move(bitmap);
    EXPECT_EQ(moved.Row(1)[2], 7u);
    EXPECT_EQ(bitmap.Width(), 0); // NOLINT(bugprone-use-after-move): a moved-from bitmap is empty
    EXPECT_EQ(bitmap.Pixel(0, 0), 0u);
    LICE_FillRect(bitmap, IRECT(0, 0, 3, 2), IColor(255, 1, 1, 1)); // draws nowhere
}

TEST(LICE_FillRect, BlendsInsideRectBitmapAndClip)
{
    struct FillCase
    {
        const char* name;
        IRECT rect;
        IColor colour;
        float weight;
        IRECT clip; // all zero: no clip
    };
    // Right and bottom edges are exclusive: the first rectangle covers columns 1 to 3 and rows 1
    // to 2. In the last case the fill (3, 3, 7, 6) and the clip (1, 2, 5, 5) share columns 3 to 4
    // and rows 3 to 4, so four pixels change. Empty and inverted rectangles contain no pixel and
    // must draw nothing.
    const FillCase kCases[] = {
        {"opaque", IRECT(1, 1, 4, 3), IColor(255, 9, 99, 199), 1.0f, IRECT()},
        {"half alpha", IRECT(0, 0, kW, kH), IColor(128, 250, 10, 100), 1.0f, IRECT()},
        {"weight halves alpha", IRECT(2, 0, 6, 6), IColor(200, 40, 80, 160), 0.5f, IRECT()},
        {"weight 0.25 of opaque", IRECT(2, 0, 6, 6), IColor(255, 40, 80, 160), 0.25f, IRECT()},
        {"alpha 0 draws nothing", IRECT(0, 0, kW, kH), IColor(0, 255, 255, 255), 1.0f, IRECT()},
        {"weight 0 draws nothing", IRECT(0, 0, kW, kH), IColor(255, 1, 1, 1), 0.0f, IRECT()},
        {"empty rect", IRECT(3, 1, 3, 5), IColor(255, 1, 1, 1), 1.0f, IRECT()},
        {"inverted rect", IRECT(5, 4, 2, 1), IColor(255, 1, 1, 1), 1.0f, IRECT()},
        {"partly outside", IRECT(-3, -2, 3, 2), IColor(180, 5, 6, 7), 1.0f, IRECT()},
        {"past the far edges", IRECT(6, 4, 20, 20), IColor(255, 5, 6, 7), 1.0f, IRECT()},
        {"wholly outside", IRECT(9, 0, 12, 3), IColor(255, 5, 6, 7), 1.0f, IRECT()},
        {"clip rect", IRECT(0, 0, kW, kH), IColor(255, 5, 6, 7), 1.0f, IRECT(1, 2, 4, 5)},
        {"clip and rect overlap", IRECT(3, 3, 7, 6), IColor(90, 5, 6, 7), 1.0f, IRECT(1, 2, 5, 5)},
    };
    for (const FillCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        LICE_Bitmap actual = Canvas();
        // An all-zero rectangle is the table's mark for no clip. Setting it as a clip would be a
        // different case, so it is not passed on.
        if (!c.clip.AllZero())
            actual.SetClip(c.clip);
        LICE_FillRect(actual, c.rect, c.colour, c.weight);

        LICE_Bitmap expected = Canvas();
        // Weight and colour alpha are joined into one rounded alpha before blending, as the
        // formula has it. Rounding the two separately could be one step off.
        const int a = ReferenceAlpha(c.colour.A, c.weight);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (a > 0 && c.rect.Contains(x, y) && (c.clip.AllZero() || c.clip.Contains(x, y)))
                    expected.SetPixel(x, y, ReferenceOver(expected.Pixel(x, y), c.colour, a));
        ExpectSamePixels(actual, expected);
    }
}

// At alpha 255 the old pixel has no share in the result, not even through its alpha, so the canvas
// must end up uniform although it starts with differing alphas.
TEST(LICE_FillRect, OpaqueFillOnAnyCanvasGivesTheColour)
{
    LICE_Bitmap canvas = Canvas();
    LICE_FillRect(canvas, canvas.Bounds(), IColor(255, 12, 34, 56));
    EXPECT_EQ(canvas.Pixels(),
              std::vector<uint32_t>(kW * kH, PixelFromColor(IColor(255, 12, 34, 56))));
}

TEST(LICE_BlendPixel, OtherMethods)
{
    const uint32_t dest = PixelFromColor(IColor(100, 100, 0, 200));
    const uint32_t source = PixelFromColor(IColor(0, 200, 255, 0)); // its alpha byte is not read
    struct BlendCase
    {
        int method;
        int alpha;
        IColor expected;
    };
    // The source channel is scaled first: red 200 * 128 / 255 gives 100. Add makes 100 + 100 =
    // 200, and color dodge 100 / (1 - 100 / 255) = 164.5, rounded to 165. Where the source is 0,
    // as in blue, both leave the 200 there. Clobber takes the source channels as they are and
    // stores the passed alpha itself. Adding at full alpha gives 100 + 200 = 300 in red, which is
    // held at 255.
    const BlendCase kCases[] = {
        // alpha = round((255*128 + 100*127) / 255) = 178 for all but clobber
        {IChannelBlend::kBlendClobber, 128, IColor(128, 200, 255, 0)},
        {IChannelBlend::kBlendAdd, 128, IColor(178, 200, 128, 200)},      // d + round(s*a/255)
        {IChannelBlend::kBlendColorDodge, 128, IColor(178, 165, 0, 200)}, // 100 / (1 - 100/255)
        {IChannelBlend::kBlendAdd, 255, IColor(255, 255, 255, 200)},      // clamped
        {IChannelBlend::kBlendNone, 0, IColor(100, 100, 0, 200)},         // unchanged
    };
    for (const BlendCase& c : kCases)
    {
        // Method and alpha share one number in the trace; alpha stays below 1000, so the two parts
        // can be told apart.
        SCOPED_TRACE(c.method * 1000 + c.alpha);
        EXPECT_EQ(LICE_BlendPixel(dest, source, c.alpha, c.method), PixelFromColor(c.expected));
    }
}

TEST(LICE_HorizontalLine, DrawsBothEndsOpaqueInEitherOrder)
{
    struct LineCase
    {
        const char* name;
        int y, x1, x2;
        int first, last; // expected columns; first > last: none
        IRECT clip;
    };
    // Both ends of a line are drawn, while the right edge of a clip is exclusive. A line from 0 to
    // 7 under a clip from 3 to 6 therefore shows columns 3 to 5. Rows outside the bitmap or the
    // clip are written as 1 to 0, which makes the reference loop run zero times.
    const LineCase kCases[] = {
        {"left to right", 3, 2, 5, 2, 5, IRECT()},
        {"right to left", 3, 5, 2, 2, 5, IRECT()},
        {"one pixel", 0, 4, 4, 4, 4, IRECT()},
        {"clipped to the bitmap", 5, -10, 100, 0, kW - 1, IRECT()},
        {"above the bitmap", -1, 0, 5, 1, 0, IRECT()},
        {"below the bitmap", kH, 0, 5, 1, 0, IRECT()},
        {"clipped to the clip rect", 2, 0, 7, 3, 5, IRECT(3, 1, 6, 4)},
        {"row outside the clip rect", 0, 0, 7, 1, 0, IRECT(3, 1, 6, 4)},
    };
    const IColor colour(100, 7, 77, 177); // drawn with alpha 255 all the same
    for (const LineCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        LICE_Bitmap actual = Canvas();
        if (!c.clip.AllZero())
            actual.SetClip(c.clip);
        LICE_HorizontalLine(actual, c.y, c.x1, c.x2, colour);
        LICE_Bitmap expected = Canvas();
        for (int x = c.first; x <= c.last; ++x)
            expected.SetPixel(x, c.y, PixelFromColor(IColor(255, 7, 77, 177)));
        ExpectSamePixels(actual, expected);
    }
}

namespace
{

// Three 2 x 2 frames; frame f's pixel (x, y) tells all three apart, with alpha 255 or alpha.
LICE_Bitmap Strip(bool horizontal, int alpha = 255)
{
    // The frames lie side by side in a 6 x 2 bitmap or one above the other in a 2 x 6 one.
    LICE_Bitmap strip(horizontal ? 6 : 2, horizontal ? 2 : 6);
    // f counts from 0 here, but red is 50 * (f + 1), so it carries the one-based number that the
    // drawing call uses: 50, 100 and 150.
    for (int f = 0; f < 3; ++f)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                strip.SetPixel(horizontal ? f * 2 + x : x, horizontal ? y : f * 2 + y,
                               PixelFromColor(IColor(alpha, 50 * (f + 1), 10 * x + 1, 10 * y + 1)));
    return strip;
}

// The colour Strip stores for the one-based frame. The two formulas must be changed together.
IColor StripPixel(int frame, int x, int y, int alpha = 255)
{
    return IColor(alpha, 50 * frame, 10 * x + 1, 10 * y + 1);
}

} // namespace

TEST(LICE_BlitFrame, DrawsTheClampedOneBasedFrame)
{
    // Each pair is the frame asked for and the frame expected. Numbers below 1 show the first
    // frame and numbers above 3 the last.
    const std::pair<int, int> kFrames[] = {{1, 1},  {2, 2}, {3, 3}, {0, 1},
                                           {-7, 1}, {4, 3}, {99, 3}};
    for (bool horizontal : {false, true})
    {
        LICE_Bitmap image = Strip(horizontal);
        const BitmapStrip strip(&image, image.Width(), image.Height(), 3, horizontal);
        for (const auto& [frame, shown] : kFrames)
        {
            SCOPED_TRACE(std::to_string(frame) + (horizontal ? " horizontal" : " vertical"));
            LICE_Bitmap actual = Canvas();
            LICE_BlitFrame(actual, strip, IRECT(3, 1, 5, 3), frame, nullptr);
            LICE_Bitmap expected = Canvas();
            // The strip is opaque and no blend is given, so the reference can store the frame's
            // colours without mixing.
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    expected.SetPixel(3 + x, 1 + y, PixelFromColor(StripPixel(shown, x, y)));
            ExpectSamePixels(actual, expected);
        }
    }
}

TEST(LICE_BlitFrame, BlendsWithSourceAlphaTimesWeightAndClips)
{
    struct BlitCase
    {
        const char* name;
        IRECT destRect;
        int sourceAlpha;
        const IChannelBlend* blend;
        IRECT clip;
    };
    // With this method the frame is still laid over the canvas; the weight only scales its alpha.
    const IChannelBlend quarter(IChannelBlend::kBlendNone, 0.25f);
    const IChannelBlend none(IChannelBlend::kBlendNone, 0.0f);
    // A rectangle smaller than the frame crops it, and a larger one leaves the rest of the canvas
    // alone: nothing is stretched or repeated. In the clip case the frame covers columns 3 to 4
    // and rows 1 to 2, and the clip leaves the single pixel (4, 1), which shows frame pixel (1,
    // 0).
    const BlitCase kCases[] = {
        {"weight 0.25", IRECT(3, 1, 5, 3), 255, &quarter, IRECT()},
        {"weight 0.25 of alpha 200", IRECT(3, 1, 5, 3), 200, &quarter, IRECT()},
        {"source alpha only", IRECT(3, 1, 5, 3), 90, nullptr, IRECT()},
        {"source alpha 0", IRECT(3, 1, 5, 3), 0, nullptr, IRECT()},
        {"weight 0", IRECT(3, 1, 5, 3), 255, &none, IRECT()},
        {"top-left outside", IRECT(-1, -1, 1, 1), 255, nullptr, IRECT()},
        {"bottom-right outside", IRECT(7, 5, 9, 7), 255, nullptr, IRECT()},
        {"rect smaller than the frame", IRECT(3, 1, 4, 3), 255, nullptr, IRECT()},
        {"rect larger than the frame", IRECT(3, 1, 8, 6), 255, nullptr, IRECT()},
        {"empty rect", IRECT(3, 1, 3, 3), 255, nullptr, IRECT()},
        {"clip rect", IRECT(3, 1, 5, 3), 255, nullptr, IRECT(4, 0, 8, 2)},
    };
    for (const BlitCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        LICE_Bitmap source = Strip(false, c.sourceAlpha);
        const BitmapStrip strip(&source, 2, 6, 3);
        LICE_Bitmap actual = Canvas();
        if (!c.clip.AllZero())
            actual.SetClip(c.clip);
        // The middle frame has a neighbour on both sides, so an offset error in either direction
        // brings in a wrong red.
        LICE_BlitFrame(actual, strip, c.destRect, 2, c.blend);

        LICE_Bitmap expected = Canvas();
        // No blend means full weight, leaving the source alpha as the only factor.
        const double weight = c.blend ? c.blend->weight : 1.0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
            {
                // The position inside the frame is counted from the unclipped corner. With the
                // rectangle starting at (-1, -1), canvas pixel (0, 0) shows frame pixel (1, 1),
                // not (0, 0).
                const int fx = x - c.destRect.L, fy = y - c.destRect.T;
                const bool inFrame = fx >= 0 && fx < std::min(2, c.destRect.W()) && fy >= 0 &&
                                     fy < std::min(2, c.destRect.H());
                if (inFrame && (c.clip.AllZero() || c.clip.Contains(x, y)))
                    expected.SetPixel(x, y,
                                      ReferenceOver(expected.Pixel(x, y), StripPixel(2, fx, fy),
                                                    ReferenceAlpha(c.sourceAlpha, weight)));
            }
        ExpectSamePixels(actual, expected);
    }
}

TEST(LICE_BlitFrame, NothingWithoutABitmap)
{
    LICE_Bitmap actual = Canvas();
    // The size and frame count are valid, so only the null bitmap can be the reason for drawing
    // nothing.
    LICE_BlitFrame(actual, BitmapStrip(nullptr, 2, 6, 3), IRECT(0, 0, kW, kH), 1, nullptr);
    ExpectSamePixels(actual, Canvas());
}

TEST(LICE_BlitFrame, ClobberCopiesTheSourceAlpha)
{
    LICE_Bitmap source = Strip(true, 40);
    const IChannelBlend clobber(IChannelBlend::kBlendClobber, 1.0f);
    LICE_Bitmap actual = Canvas();
    // Frame 3 of the horizontal strip starts at column 4. Its alpha of 40 must arrive as 40, where
    // the usual blend would mix it with the canvas.
    LICE_BlitFrame(actual, BitmapStrip(&source, 6, 2, 3, true), IRECT(0, 0, 2, 2), 3, &clobber);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(actual.Pixel(x, y), PixelFromColor(StripPixel(3, x, y, 40)));
}
