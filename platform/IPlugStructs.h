#pragma once
// Plain records shared by the framework stand-in, the drawing kit and the program's controls.
// Header-only: the command-line host includes it too and links none of the bundle.

#include <algorithm>
#include <cstdint>
#include <cstring>

// Editor rectangle in pixels: left and top inside, right and bottom outside.
struct IRECT
{
    int L = 0, T = 0, R = 0, B = 0;

    constexpr IRECT() = default;
    constexpr IRECT(int l, int t, int r, int b) : L(l), T(t), R(r), B(b) {}

    constexpr int W() const { return R - L; }
    constexpr int H() const { return B - T; }
    // Empty or inverted rectangles hold no pixel.
    constexpr bool Empty() const { return R <= L || B <= T; }
    constexpr bool AllZero() const { return L == 0 && T == 0 && R == 0 && B == 0; }
    constexpr bool Contains(int x, int y) const { return x >= L && x < R && y >= T && y < B; }
    constexpr bool Intersects(const IRECT& o) const
    {
        return !Empty() && !o.Empty() && L < o.R && o.L < R && T < o.B && o.T < B;
    }
    // Union with an empty rectangle is the other one.
    constexpr IRECT Union(const IRECT& o) const
    {
        if (Empty())
            return o;
        if (o.Empty())
            return *this;
        return IRECT(std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B));
    }
    constexpr IRECT Intersect(const IRECT& o) const
    {
        IRECT r(std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B));
        return r.Empty() ? IRECT() : r;
    }
    constexpr bool operator==(const IRECT&) const = default;
};

// Colour components 0 to 255, alpha first.
struct IColor
{
    int A = 255, R = 0, G = 0, B = 0;

    constexpr IColor() = default;
    constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
    constexpr bool operator==(const IColor&) const = default;
};

// The drawing kit's 32-bit pixel word: alpha in bits 0-7, red 8-15, green 16-23, blue 24-31.
constexpr uint32_t PixelFromColor(const IColor& c)
{
    return (uint32_t(c.B & 0xFF) << 24) | (uint32_t(c.G & 0xFF) << 16) |
           (uint32_t(c.R & 0xFF) << 8) | uint32_t(c.A & 0xFF);
}
constexpr IColor ColorFromPixel(uint32_t p)
{
    return IColor(int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF),
                  int((p >> 24) & 0xFF));
}

// Text style. align: 0 left, 1 centred, 2 right.
struct IText
{
    static constexpr int kFontNameLength = 32;

    char font[kFontNameLength + 1] = "Monaco"; // the framework's default control style
    int size = 10;
    IColor color = IColor(255, 0, 0, 0);
    IColor textEntryBackground = IColor(255, 255, 255, 255);
    IColor textEntryForeground = IColor(255, 0, 0, 0);
    int style = 0;       // 0 normal, 1 bold, 2 italic
    int align = 1;       // 0 left, 1 centred, 2 right
    int orientation = 0; // degrees
    int quality = 0;

    IText() = default;
    IText(int sizePoints, const IColor& colour, const char* fontName, int textStyle, int alignment,
          int orient, int textQuality, const IColor& entryBackground, const IColor& entryForeground)
        : size(sizePoints), color(colour), textEntryBackground(entryBackground),
          textEntryForeground(entryForeground), style(textStyle), align(alignment),
          orientation(orient), quality(textQuality)
    {
        SetFont(fontName);
    }
    void SetFont(const char* fontName)
    {
        std::memset(font, 0, sizeof(font));
        if (fontName)
            std::strncpy(font, fontName, kFontNameLength);
    }
};

// How a drawing is blended onto the canvas; weight 0 to 1 scales the source alpha.
struct IChannelBlend
{
    enum EBlendMethod
    {
        kBlendNone = 0, // plain source-over with weight 1
        kBlendClobber,  // source copied, alpha included
        kBlendAdd,
        kBlendColorDodge
    };
    int method = kBlendNone;
    float weight = 1.0f;

    constexpr IChannelBlend() = default;
    constexpr IChannelBlend(int blendMethod, float blendWeight = 1.0f)
        : method(blendMethod), weight(blendWeight)
    {
    }
};

class LICE_Bitmap; // the drawing kit's decoded image

// A loaded image strip: W x H pixels in all, N frames, stacked vertically unless
// framesAreHorizontal.
struct BitmapStrip
{
    LICE_Bitmap* bitmap = nullptr; // not owned: the process-wide image cache owns it
    int W = 0, H = 0, N = 1;
    bool framesAreHorizontal = false;

    BitmapStrip() = default;
    BitmapStrip(LICE_Bitmap* image, int w, int h, int frames = 1, bool horizontal = false)
        : bitmap(image), W(w), H(h), N(frames), framesAreHorizontal(horizontal)
    {
    }
    int FrameHeight() const { return N > 0 ? H / N : H; }
};

// Mouse modifier flags in the framework's order. command is also set for a right-button press;
// left is set for every wheel event.
struct MouseModifiers
{
    bool left = false;
    bool command = false;
    bool shift = false;
    bool control = false;
    bool option = false;

    constexpr MouseModifiers() = default;
    constexpr MouseModifiers(bool l, bool cmd, bool sh, bool ctrl, bool opt)
        : left(l), command(cmd), shift(sh), control(ctrl), option(opt)
    {
    }
};
