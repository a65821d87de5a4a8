/*
 * Stores 32-bit bitmaps and draws fills, lines and strip frames into them. The drawing routines
 * first cut their area down to the destination's clip rectangle, which SetClip keeps inside the
 * bitmap; their loops rely on that, because Row does no bounds checking. Fills and frames then
 * turn alpha and weight into one effective alpha and leave the channel arithmetic to
 * LICE_BlendPixel, while lines overwrite pixels directly.
 */
#include "platform/LICE.h"

#include <cassert>
#include <cmath>
#include <utility>

namespace
{

int ClampByte(int v)
{
    return std::clamp(v, 0, 255);
}

// round(alpha x weight), 0 for a weight that is not positive (NaN included).
int EffectiveAlpha(int alpha, float weight)
{
    // Written as a negated comparison because NaN fails every comparison; weight <= 0.0f would let
    // it through to lround.
    if (!(weight > 0.0f))
        return 0;
    if (weight >= 1.0f)
        return ClampByte(alpha);
    return int(std::lround(double(ClampByte(alpha)) * double(weight)));
}

// round((s*a + d*(255-a)) / 255); 255 is odd, so no exact halves occur.
uint32_t Mix(uint32_t s, uint32_t d, uint32_t a)
{
    // Adding 127 before the division rounds to nearest: s 200, d 101, a 128 gives 38427 / 255 =
    // 150.69, and 38554 / 255 yields 151.
    return (s * a + d * (255 - a) + 127) / 255;
}

uint32_t Channel(uint32_t pixel, int shift)
{
    return (pixel >> shift) & 0xFF;
}

} // namespace

// Members are initialised in the order they are declared, so width and height must stay ahead of
// pixels and clipRect, which are computed from them.
LICE_Bitmap::LICE_Bitmap(int widthPixels, int heightPixels, const IColor& fill)
    : width(std::max(widthPixels, 0)), height(std::max(heightPixels, 0)),
      pixels(size_t(width) * size_t(height), PixelFromColor(fill)), clipRect(Bounds())
{
    assert(widthPixels >= 0 && heightPixels >= 0);
}

LICE_Bitmap::LICE_Bitmap(LICE_Bitmap&& other) noexcept
{
    *this = std::move(other);
}

LICE_Bitmap& LICE_Bitmap::operator=(LICE_Bitmap&& other) noexcept
{
    if (this != &other)
    {
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        pixels = std::move(other.pixels);
        // A moved-from vector has unspecified contents, so it is cleared to agree with the 0 x 0
        // size.
        other.pixels.clear();
        clipRect = std::exchange(other.clipRect, IRECT());
    }
    return *this;
}

uint32_t LICE_Bitmap::Pixel(int x, int y) const
{
    return Bounds().Contains(x, y) ? Row(y)[x] : 0;
}

void LICE_Bitmap::SetPixel(int x, int y, uint32_t pixel)
{
    if (Bounds().Contains(x, y))
        Row(y)[x] = pixel;
}

void LICE_Bitmap::Fill(const IColor& colour)
{
    std::fill(pixels.begin(), pixels.end(), PixelFromColor(colour));
}

void LICE_Bitmap::SetClip(const IRECT& clip)
{
    // Intersect returns the all-zero rectangle when nothing overlaps, so a clip wholly outside the
    // bitmap stops drawing.
    clipRect = clip.Intersect(Bounds());
}

uint32_t LICE_BlendPixel(uint32_t destPixel, uint32_t sourcePixel, int alpha, int blendMethod)
{
    const uint32_t a = uint32_t(ClampByte(alpha));
    if (blendMethod == IChannelBlend::kBlendClobber)
        return (sourcePixel & 0xFFFFFF00u) | a;

    // An opaque destination stays at 255 whatever a is; a destination alpha of 100 with a 128
    // becomes 178.
    uint32_t out = Mix(255, Channel(destPixel, 0), a); // source-over alpha for every other method
    for (int shift = 8; shift <= 24; shift += 8)
    {
        const uint32_t s = Channel(sourcePixel, shift);
        const uint32_t d = Channel(destPixel, shift);
        uint32_t c = 0;
        switch (blendMethod)
        {
        case IChannelBlend::kBlendAdd:
            c = std::min(255u, d + (s * a + 127) / 255);
            break;
        case IChannelBlend::kBlendColorDodge:
        {
            const uint32_t sa = (s * a + 127) / 255; // d / (1 - sa/255)
            // Black stays black even under a full source, and sa 255 is caught before it can
            // divide by zero. With d 100 and sa 128 the result is (25500 + 63) / 127 = 201.
            c = d == 0      ? 0
                : sa >= 255 ? 255
                            : std::min(255u, (d * 255 + (255 - sa) / 2) / (255 - sa));
            break;
        }
        default:
            c = Mix(s, d, a);
            break;
        }
        out |= c << shift;
    }
    return out;
}

void LICE_FillRect(LICE_Bitmap& dest, const IRECT& rect, const IColor& colour, float weight,
                   int blendMethod)
{
    const int a = EffectiveAlpha(colour.A, weight);
    const IRECT area = rect.Intersect(dest.Clip());
    // Returning at alpha 0 matters for kBlendClobber, which would otherwise overwrite the area
    // with fully transparent pixels.
    if (a == 0 || area.Empty())
        return;
    const uint32_t source =
        PixelFromColor(IColor(255, ClampByte(colour.R), ClampByte(colour.G), ClampByte(colour.B)));
    for (int y = area.T; y < area.B; ++y)
    {
        uint32_t* row = dest.Row(y);
        // For an opaque plain fill the blend would return exactly the source word, so it is stored
        // directly.
        for (int x = area.L; x < area.R; ++x)
            row[x] = a == 255 && blendMethod == IChannelBlend::kBlendNone
                         ? source
                         : LICE_BlendPixel(row[x], source, a, blendMethod);
    }
}

void LICE_HorizontalLine(LICE_Bitmap& dest, int y, int x1, int x2, const IColor& colour)
{
    const IRECT clip = dest.Clip();
    if (y < clip.T || y >= clip.B)
        return;
    // The far end is included, hence clip.R - 1. From x 8 to 3 with a clip of 0 to 6, pixels 3 to
    // 5 are drawn; a line wholly outside leaves left above right and the loop does not run.
    const int left = std::max(std::min(x1, x2), clip.L);
    const int right = std::min(std::max(x1, x2), clip.R - 1);
    const uint32_t pixel =
        PixelFromColor(IColor(255, ClampByte(colour.R), ClampByte(colour.G), ClampByte(colour.B)));
    for (int x = left; x <= right; ++x)
        dest.Row(y)[x] = pixel;
}

void LICE_BlitFrame(LICE_Bitmap& dest, const BitmapStrip& strip, const IRECT& destRect, int frame,
                    const IChannelBlend* blend)
{
    if (!strip.bitmap)
        return;
    const LICE_Bitmap& source = *strip.bitmap;
    const int frames = std::max(strip.N, 1);
    const int index = std::clamp(frame, 1, frames) - 1;
    // Integer division drops the remainder: 100 rows in 3 frames give 33 each, frame 2 starts at
    // row 33 and the last row is never used.
    const int frameW = strip.framesAreHorizontal ? strip.W / frames : strip.W;
    const int frameH = strip.framesAreHorizontal ? strip.H : strip.H / frames;
    const int srcL = strip.framesAreHorizontal ? index * frameW : 0;
    const int srcT = strip.framesAreHorizontal ? 0 : index * frameH;

    // The frame as far as the source holds it, no larger than destRect, moved onto destRect.
    const IRECT frameRect =
        IRECT(srcL, srcT, srcL + frameW, srcT + frameH).Intersect(source.Bounds());
    // The frame is cut to fit, not scaled.
    const int w = std::min(frameRect.W(), destRect.W());
    const int h = std::min(frameRect.H(), destRect.H());
    const IRECT area =
        IRECT(destRect.L, destRect.T, destRect.L + w, destRect.T + h).Intersect(dest.Clip());
    if (area.Empty())
        return;

    const float weight = blend ? blend->weight : 1.0f;
    const int method = blend ? blend->method : int(IChannelBlend::kBlendNone);
    for (int y = area.T; y < area.B; ++y)
    {
        // Offsets count from destRect, not from the clipped area, so clipping does not shift the
        // image. With destRect.T 10, srcT 33 and a clip starting at 14, the first row read is 37.
        const uint32_t* in = source.Row(srcT + y - destRect.T);
        uint32_t* out = dest.Row(y);
        for (int x = area.L; x < area.R; ++x)
        {
            const uint32_t s = in[srcL + x - destRect.L];
            out[x] = LICE_BlendPixel(out[x], s, EffectiveAlpha(int(s & 0xFF), weight), method);
        }
    }
}
