#pragma once
// The drawing kit: 32-bit bitmaps, PNG decoding, fills, lines, strip frames and FreeType text.
// Every function works on the bitmap it is given and on nothing shared, except the text
// functions, whose font and glyph caches are process-wide behind one mutex. Drawing on distinct
// bitmaps from several threads at once is safe; one bitmap belongs to one thread at a time.

#include "platform/IPlugStructs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A W x H image of pixel words (alpha bits 0-7, red 8-15, green 16-23, blue 24-31; see
// PixelFromColor), row-major from the top row down. Colour channels are not premultiplied.
// Drawing is clipped to the bitmap and to its clip rectangle.
class LICE_Bitmap
{
public:
    // Negative sizes count as 0.
    LICE_Bitmap(int widthPixels, int heightPixels, const IColor& fill = IColor(0, 0, 0, 0));
    LICE_Bitmap(const LICE_Bitmap&) = delete;
    LICE_Bitmap& operator=(const LICE_Bitmap&) = delete;
    LICE_Bitmap(LICE_Bitmap&& other) noexcept; // leaves other 0 x 0
    LICE_Bitmap& operator=(LICE_Bitmap&& other) noexcept;

    int Width() const { return width; }
    int Height() const { return height; }
    IRECT Bounds() const { return IRECT(0, 0, width, height); }

    // Reads 0 and ignores writes outside the bitmap.
    uint32_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t pixel);
    uint32_t* Row(int y) { return pixels.data() + size_t(y) * size_t(width); } // 0 <= y < H
    const uint32_t* Row(int y) const { return pixels.data() + size_t(y) * size_t(width); }
    std::vector<uint32_t>& Pixels() { return pixels; }
    const std::vector<uint32_t>& Pixels() const { return pixels; }
    void Fill(const IColor& colour); // ignores the clip rectangle

    // The clip rectangle is kept inside the bitmap; an empty one stops all drawing.
    void SetClip(const IRECT& clip);
    void ResetClip() { clipRect = Bounds(); }
    IRECT Clip() const { return clipRect; }

private:
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    IRECT clipRect;
};

// --- PNG files ---

// Decodes any PNG into pixel words: palette and gray become RGB, tRNS becomes alpha, 16-bit
// samples keep their high byte, packed samples are expanded, and images without alpha get 255.
// Null for a missing, empty, truncated or broken file, and for images above 16384 pixels a side
// or 2^24 pixels in all. Prints nothing.
std::unique_ptr<LICE_Bitmap> LICE_LoadPNG(const char* path);

// The size a PNG file's header gives, without decoding its pixels; false where LICE_LoadPNG
// would refuse the header.
bool LICE_ReadPNGSize(const char* path, int& widthPixels, int& heightPixels);

// Encodes 8-bit RGBA; false (and no bytes) for an empty bitmap or when libpng fails.
bool LICE_EncodePNG(const LICE_Bitmap& bitmap, std::vector<unsigned char>& bytes);
// Writes the encoded image in place of path through the shared file replacement: a failure leaves
// the old file as it was. False on any failure.
bool LICE_WritePNG(const char* path, const LICE_Bitmap& bitmap);

// --- Drawing ---
// Blending: a is the effective source alpha, round(alpha x weight) from 0 to 255, and each colour
// channel becomes round((s*a + d*(255-a)) / 255) (source-over), the destination alpha
// round((255*a + da*(255-a)) / 255). kBlendClobber writes the source colour with alpha a,
// kBlendAdd adds s*a/255 to each channel, kBlendColorDodge divides d by 1 - s*a/255 (both clamp
// at 255 and take the source-over alpha).

// One destination pixel blended with the source pixel's colour at effective alpha 0 ... 255
// (the source pixel's own alpha byte is not read).
uint32_t LICE_BlendPixel(uint32_t destPixel, uint32_t sourcePixel, int alpha,
                         int blendMethod = IChannelBlend::kBlendNone);

// Fills the rectangle. Nothing for an empty or inverted rectangle, alpha 0 or weight 0.
void LICE_FillRect(LICE_Bitmap& dest, const IRECT& rect, const IColor& colour, float weight = 1.0f,
                   int blendMethod = IChannelBlend::kBlendNone);

// An opaque one-pixel line from (x1, y) to (x2, y), both ends included, in either order: the
// colour's red, green and blue with alpha 255.
void LICE_HorizontalLine(LICE_Bitmap& dest, int y, int x1, int x2, const IColor& colour);

// Draws 1-based frame (clamped to 1 ... N) of the strip with its top-left at destRect's, at most
// destRect's size, blended with each source pixel's alpha x the blend weight (null: weight 1).
// Nothing when the strip has no bitmap.
void LICE_BlitFrame(LICE_Bitmap& dest, const BitmapStrip& strip, const IRECT& destRect, int frame,
                    const IChannelBlend* blend = nullptr);

// --- Text ---
// style.size is in pixels, 1 to 1024; style.style 1 asks for bold, 2 for italic. Fonts come from
// the kit's own fontconfig configuration (the system's fonts plus the registered files; the
// host's current configuration is left alone). A family it does not have is replaced by its
// "sans-serif" match, announced once per family on stderr.

// Adds a font file to the kit's fontconfig configuration. False when fontconfig refuses it.
bool LICE_RegisterFontFile(const char* path);

// The family that text in this style is drawn with, or empty when no font can be loaded.
std::string LICE_ResolvedFontFamily(const IText& style);

// Where text would be drawn in rect: horizontally by style.align (0 left, 1 centred, 2 right),
// by advance widths; vertically centred by the font's ascender and descender. The text may be
// larger than rect and then runs past it. inked receives the union of the glyph images, the only
// pixels drawing can change (glyphs may overhang their advance). Nothing is drawn. False (both
// untouched) when no font can be loaded. An empty text measures as empty rects. Once the style's
// font is loaded, allocates nothing.
bool LICE_MeasureText(const IText& style, const char* text, const IRECT& rect, IRECT* measured,
                      IRECT* inked = nullptr);

// Draws UTF-8 text, antialiased in style.color with its alpha, placed as LICE_MeasureText says.
// The whole text is drawn: only the bitmap and its clip rectangle cut it, never rect. An empty
// text draws nothing and returns true; false when no font can be loaded (nothing drawn). Once
// the style's font is loaded, printable ASCII text draws without allocating.
bool LICE_DrawText(LICE_Bitmap& dest, const IText& style, const char* text, const IRECT& rect,
                   IRECT* measured = nullptr);
