// Draws the editor's nine PNG images from scratch with cairo and FreeType.
//
//   imagegen [--fonts DIR] [--out DIR] [--mockup FILE]
//
// DIR for --fonts holds Ubuntu-R.ttf, Ubuntu-M.ttf and Ubuntu-B.ttf; --out receives the images;
// --mockup additionally composes a preview of the whole editor (art plus the texts, meter fills
// and scale the program draws at run time) and, next to it, the same preview with the about box
// open. The output is deterministic: the background's grain comes from a fixed-seed generator.

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

constexpr int kEditorWidthPixels = 460;
constexpr int kEditorHeightPixels = 204;

constexpr int kKnobSizePixels = 64;
// Both ends of the range have a frame of their own, so frame i shows the value i / 100. The strip
// is therefore 64 pixels wide and 64 * 101 = 6464 pixels high.
constexpr int kKnobFrames = 101;
// Sweep of the indicator: 270 degrees, from down-left (minimum) over the top to down-right.
constexpr double kKnobStartRadians = 0.75 * kPi;
// Cairo's y axis points down, so growing angles turn clockwise on the screen. The sweep starts at
// 135 degrees, passes 270 degrees (straight up) at half value and ends at 405 degrees, which is
// the same direction as 45 degrees.
constexpr double kKnobSweepRadians = 1.5 * kPi;

// Control positions of the editor layout; the images must fit them.
constexpr int kKnobLeft[3] = {16, 152, 296};
constexpr int kKnobTop = 64;
// The knob image covers rows 64 to 127, and the 14 rows from there to 142 hold the value text.
// Moving kKnobTop without this constant would pull the text strip away from the knob.
constexpr int kKnobRectBottom = 142;
constexpr int kBypassX = 122, kBypassY = 152;
constexpr int kModeX = 273, kModeY = 152;
// With the image widths below, undo covers 324 to 342, redo 344 to 362, compare 388 to 422 and
// copy 424 to 458. Gaps of two pixels remain inside each pair, so a wider image needs new
// positions here as well. The 16 pixel height ends at row 202 of 204.
constexpr int kUndoX = 324, kRedoX = 344, kCompareX = 388, kCopyX = 424, kFooterButtonY = 186;
// Each channel is 26 pixels wide. The 138 pixels between top and bottom stand for 24 dB, which
// gives the 5.75 pixels per dB that the preview's scale uses.
constexpr int kMeterLeft = 398, kMeterMid = 424, kMeterRight = 450, kMeterTop = 42,
              kMeterBottom = 180;
constexpr int kAboutX = 2, kAboutY = 2;

// Image sizes chosen here (the program reads them from the files).
constexpr int kBypassWidthPixels = 36, kBypassHeightPixels = 18;
constexpr int kModeWidthPixels = 48, kModeHeightPixels = 18;
constexpr int kHistoryWidthPixels = 18, kHistoryHeightPixels = 16;
constexpr int kCompareWidthPixels = 34, kCompareHeightPixels = 16;
constexpr int kCopyWidthPixels = 34, kCopyHeightPixels = 16;
// With its shadow the image is 244 x 188. Placed at (kAboutX, kAboutY) it ends at (246, 190),
// inside the 460 x 204 editor.
constexpr int kAboutWidthPixels = 240, kAboutHeightPixels = 184, kAboutShadowPixels = 4;

// Components run from 0 to 1, as cairo expects them, and are not multiplied by any alpha.
struct Rgb
{
    double r, g, b;
};

// Splits 0xRRGGBB into its bytes and scales each by 255, so 0xeba848 becomes about (0.922, 0.659,
// 0.282). Bits above the lower 24 are ignored. Being constexpr, it can initialise the palette
// constants below.
constexpr Rgb Hex(uint32_t v)
{
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

// Palette: graphite blue-grey ground, light grey type, one warm amber accent that sits well with
// the meters' (158, 110, 32).
constexpr Rgb kGroundTop = Hex(0x323842);
constexpr Rgb kGroundBottom = Hex(0x1d2127);
constexpr Rgb kLabel = Hex(0xc9ced6);
constexpr Rgb kLabelDim = Hex(0x858c97);
constexpr Rgb kAccent = Hex(0xeba848);
constexpr Rgb kIcon = Hex(0xb4bac4);
constexpr Rgb kWellTop = Hex(0x73716a);
constexpr Rgb kWellBottom = Hex(0x64625c);

void SetColor(cairo_t* cr, Rgb c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// ---------------------------------------------------------------------------------------------
// Fonts

class Fonts
{
public:
    // The library has to exist before a face can be opened. The chain stops at the first face that
    // fails, and whatever was created up to then is left to the destructor.
    bool Load(const std::string& dir)
    {
        if (FT_Init_FreeType(&library) != 0)
            return false;
        return LoadFace(dir + "/Ubuntu-R.ttf", regular) &&
               LoadFace(dir + "/Ubuntu-M.ttf", medium) && LoadFace(dir + "/Ubuntu-B.ttf", bold);
    }

    // Releases in the reverse order of creation: the cairo faces refer to the FreeType faces, and
    // those belong to the library. FT_Done_FreeType also discards the faces still open in it, so
    // calling it first would leave the loop above with dead handles. The null checks cover a Load
    // that stopped halfway.
    ~Fonts()
    {
        for (cairo_font_face_t* f : {regular, medium, bold})
            if (f != nullptr)
                cairo_font_face_destroy(f);
        for (FT_Face f : faces)
            FT_Done_Face(f);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    cairo_font_face_t* regular = nullptr;
    cairo_font_face_t* medium = nullptr;
    cairo_font_face_t* bold = nullptr;

private:
    bool LoadFace(const std::string& path, cairo_font_face_t*& out)
    {
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0)
        {
            std::fprintf(stderr, "imagegen: cannot load font %s\n", path.c_str());
            return false;
        }
        // Recorded before the cairo face is made, so the destructor closes the FreeType face even
        // if the next step fails. Cairo does not take ownership of it.
        faces.push_back(face);
        out = cairo_ft_font_face_create_for_ft_face(face, 0);
        // Cairo reports a failed creation through the status of the returned object and not by a
        // null pointer, so the status has to be asked for.
        return cairo_font_face_status(out) == CAIRO_STATUS_SUCCESS;
    }

    FT_Library library = nullptr;
    std::vector<FT_Face> faces;
};

// Set in main once the fonts are loaded and before the first image is made. It does not own the
// object, and the functions that draw text dereference it without a check.
const Fonts* gFonts = nullptr;

enum class Align
{
    Left,
    Centre,
    Right
};

// Cairo measures text with whatever font the context holds, so this has to run before TextWidth or
// a text extents call. The setting stays in the context afterwards; nothing here restores the
// previous font.
void UseFont(cairo_t* cr, cairo_font_face_t* face, double sizePixels)
{
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, sizePixels);
    cairo_font_options_t* options = cairo_font_options_create();
    // Grey antialiasing keeps the glyph edges free of the coloured fringes that subpixel rendering
    // produces, which would suit just one screen layout once stored in an image.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    // Hinted metrics round the advances to whole pixels, which affects every width computed from
    // them.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// Advance width of text with extra spacing between letters.
double TextWidth(cairo_t* cr, const std::string& text, double spacingPixels)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    size_t codePoints = 0;
    for (char c : text)
        codePoints += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    // Spacing goes between letters, so n letters have n - 1 gaps: "HISTORY" with 0.9 gains 6 * 0.9
    // = 5.4 pixels. The test for zero keeps the unsigned subtraction from wrapping round on empty
    // text.
    return e.x_advance + spacingPixels * (codePoints == 0 ? 0.0 : double(codePoints - 1));
}

// Draws text on a baseline; x is the left edge, the centre or the right edge by alignment.
void DrawText(cairo_t* cr, cairo_font_face_t* face, double sizePixels, const std::string& text,
              double x, double baseline, Align align, Rgb color, double alpha = 1.0,
              double spacingPixels = 0.0)
{
    // The font must be in place before the width is taken, since the alignment below depends on
    // it. Font and colour remain set in the context after the call, so code that draws next has to
    // choose its own.
    UseFont(cr, face, sizePixels);
    const double width = TextWidth(cr, text, spacingPixels);
    double pen = x;
    if (align == Align::Centre)
        pen = x - width / 2.0;
    else if (align == Align::Right)
        pen = x - width;
    SetColor(cr, color, alpha);
    // An exact comparison is enough, because the default argument is exactly 0.0. Without spacing
    // the whole string goes to cairo in one call.
    if (spacingPixels == 0.0)
    {
        cairo_move_to(cr, pen, baseline);
        cairo_show_text(cr, text.c_str());
        return;
    }
    // One UTF-8 sequence at a time: a lead byte and its continuation bytes.
    for (size_t i = 0; i < text.size();)
    {
        size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        // The sequence must stay whole, because cairo rejects broken UTF-8 and the context would
        // then stay in an error state and draw nothing more.
        const std::string one = text.substr(i, n);
        i += n;
        cairo_move_to(cr, pen, baseline);
        cairo_show_text(cr, one.c_str());
        cairo_text_extents_t e;
        cairo_text_extents(cr, one.c_str(), &e);
        // Advances by the letter's own width plus the gap, which adds up to the width used for the
        // alignment above. The gap added after the last letter has no effect, as nothing is drawn
        // there.
        pen += e.x_advance + spacingPixels;
    }
}

// Baseline that centres capital letters of the given size vertically on centreY.
double CapBaseline(cairo_t* cr, cairo_font_face_t* face, double sizePixels, double centreY)
{
    UseFont(cr, face, sizePixels);
    cairo_text_extents_t e;
    cairo_text_extents(cr, "H", &e);
    // y_bearing is the distance from the baseline to the top of the H and is negative, because y
    // grows downwards. With a bearing of -8 and a centre of 20 the baseline is 24, so the letter
    // spans 16 to 24.
    return centreY - e.y_bearing / 2.0;
}

// ---------------------------------------------------------------------------------------------
// Shapes

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Drops the current point, which cairo_show_text leaves behind at the end of a text. Otherwise
    // the first arc would be joined to it by a stray line, for example when the second frame of a
    // strip follows the captions of the first.
    cairo_new_sub_path(cr);
    // The arcs run clockwise from the top right corner, and cairo joins each to the end of the one
    // before, which yields the straight sides. The radius should not exceed half the shorter side,
    // or the arcs overlap. The result is just a path; the caller fills or strokes it.
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

void VerticalGradient(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom, double alpha = 1.0)
{
    // The gradient runs between absolute y positions, so callers that draw a strip must pass the
    // bounds of the current frame. Beyond the two ends cairo continues the end colours.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, alpha);
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern since cairo_set_source, so this one can
    // be dropped before anything is painted.
    cairo_pattern_destroy(p);
}

// A recessed area: darker fill, shadow along the top edge, light along the bottom edge.
void Inset(cairo_t* cr, double x, double y, double w, double h, double r, double darkness)
{
    RoundedRect(cr, x, y, w, h, r);
    cairo_set_source_rgba(cr, 0, 0, 0, darkness);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.0);
    // A line one pixel wide is centred on its path. The half pixel offset makes it cover exactly
    // one row or column: a path at 92.5 fills 92 to 93, while one at 92 would smear over two
    // columns at half strength.
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_stroke(cr);
    // The light edge lies on the row just below the area, so the caller has to leave that row
    // free. For the value strip from 128 to 142 this is row 142. It stops short of the rounded
    // corners by r at each end.
    cairo_move_to(cr, x + r, y + h + 0.5);
    cairo_line_to(cr, x + w - r, y + h + 0.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
    cairo_stroke(cr);
}

// A horizontal engraved line: dark above, light below.
void Groove(cairo_t* cr, double x0, double x1, double y)
{
    // The line takes up two rows, y and y + 1, with the half pixels keeping each of them sharp. A
    // groove at 182 darkens row 182 and lightens row 183.
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, x0, y + 0.5);
    cairo_line_to(cr, x1, y + 0.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.38);
    cairo_stroke(cr);
    cairo_move_to(cr, x0, y + 1.5);
    cairo_line_to(cr, x1, y + 1.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.05);
    cairo_stroke(cr);
}

// Raised button body filling a w x h cell at (0, y); pressed bodies are darker with light at
// the bottom instead of the top.
void ButtonBody(cairo_t* cr, double y, double w, double h, bool pressed)
{
    // There is no x parameter because the strips stack their frames in one column starting at x =
    // 0. The half pixel inset puts the outline on the outermost pixels of the cell.
    RoundedRect(cr, 0.5, y + 0.5, w - 1, h - 1, 3.5);
    if (pressed)
        VerticalGradient(cr, y, y + h, Hex(0x22262d), Hex(0x2e333b));
    else
        VerticalGradient(cr, y, y + h, Hex(0x4a505b), Hex(0x343942));
    // The path is kept so that the outline below follows exactly the same shape.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0.05, 0.06, 0.07, 0.9);
    cairo_stroke(cr);
    // The highlight lies one row inside the outline: row y + 1 for a raised body, row y + h - 2
    // for a pressed one.
    cairo_move_to(cr, 3.5, pressed ? y + h - 1.5 : y + 1.5);
    cairo_line_to(cr, w - 3.5, pressed ? y + h - 1.5 : y + 1.5);
    cairo_set_source_rgba(cr, 1, 1, 1, pressed ? 0.05 : 0.13);
    cairo_stroke(cr);
}

// Checks the drawing context (cairo stops drawing silently after an error), then writes.
bool WritePng(cairo_t* cr, cairo_surface_t* surface, const std::string& path)
{
    // Errors stick to the context, and a context made on a surface that could not be created
    // starts out with one. This single check therefore covers the creation calls, which the
    // callers do not test themselves.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    {
        std::fprintf(stderr, "imagegen: drawing %s failed: %s\n", path.c_str(),
                     cairo_status_to_string(cairo_status(cr)));
        return false;
    }
    // Completes pending drawing before the pixels are read.
    cairo_surface_flush(surface);
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
    {
        std::fprintf(stderr, "imagegen: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s (%d x %d)\n", path.c_str(), cairo_image_surface_get_width(surface),
                cairo_image_surface_get_height(surface));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Knob strip

void DrawKnobFrame(cairo_t* cr, double y0, double value)
{
    // y0 is the top of the frame within the strip. The widest part is the glow of the lit track,
    // which reaches 24.5 + 2.5 = 27 pixels from the centre and so fits the half size of 32.
    const double cx = kKnobSizePixels / 2.0, cy = y0 + kKnobSizePixels / 2.0;
    const double bodyRadius = 19.5, trackRadius = 24.5;
    // A value of 0.25 gives 135 + 67.5 = 202.5 degrees, which points left and slightly up. The lit
    // arc and the indicator both use this angle and so end in the same direction.
    const double angle = kKnobStartRadians + kKnobSweepRadians * value;

    // Value track and the lit part from the minimum to the value.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 3.0);
    cairo_arc(cr, cx, cy, trackRadius, kKnobStartRadians, kKnobStartRadians + kKnobSweepRadians);
    cairo_set_source_rgba(cr, 0.06, 0.07, 0.08, 0.85);
    cairo_stroke(cr);
    // Skipped at the minimum, because with round caps even an arc without length can leave a dot.
    if (value > 0.0)
    {
        // The wide, faint stroke is laid down first and the thin, solid one over it, which makes
        // the arc appear to glow.
        cairo_set_line_width(cr, 5.0);
        cairo_arc(cr, cx, cy, trackRadius, kKnobStartRadians, angle);
        SetColor(cr, kAccent, 0.18);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 2.2);
        cairo_arc(cr, cx, cy, trackRadius, kKnobStartRadians, angle);
        SetColor(cr, kAccent);
        cairo_stroke(cr);
    }

    // Soft drop shadow below the body.
    for (int i = 0; i < 5; ++i)
    {
        // Five discs with radii from 22 down to 19.2 lie on top of each other, so the darkness
        // builds up inwards. Where all five overlap it reaches 1 - 0.9^5, about 0.41. The centre
        // is two pixels lower than the body's, which leaves more shadow visible below.
        cairo_arc(cr, cx, cy + 2.0, bodyRadius + 2.5 - i * 0.7, 0, 2 * kPi);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.10);
        cairo_fill(cr);
    }

    // Rim: lit from above.
    cairo_arc(cr, cx, cy, bodyRadius, 0, 2 * kPi);
    VerticalGradient(cr, cy - bodyRadius, cy + bodyRadius, Hex(0x6f7684), Hex(0x22262c));
    cairo_fill(cr);

    // Cap: a brushed face whose sheen stays fixed while the indicator turns.
    const double capRadius = bodyRadius - 2.5;
    cairo_arc(cr, cx, cy, capRadius, 0, 2 * kPi);
    VerticalGradient(cr, cy - capRadius, cy + capRadius, Hex(0x4b515c), Hex(0x353a42));
    cairo_fill(cr);
    const int wedges = 72;
    for (int i = 0; i < wedges; ++i)
    {
        const double a0 = 2 * kPi * i / wedges, a1 = 2 * kPi * (i + 1) / wedges;
        const double mid = (a0 + a1) / 2;
        // The absolute cosine has two opposite peaks, at 63 and 243 degrees, and the sixth power
        // narrows them: 45 degrees away from a peak just 0.125 of the brightness is left. The
        // angle does not depend on the value, so all frames share the same sheen.
        const double sheen = std::pow(std::fabs(std::cos(mid - 0.35 * kPi)), 6.0);
        cairo_move_to(cr, cx, cy);
        // The slight overlap with the next wedge covers the thin seams that antialiasing would
        // leave between neighbouring edges.
        cairo_arc(cr, cx, cy, capRadius, a0, a1 + 0.002);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.10 * sheen);
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, 1.0);
    cairo_arc(cr, cx, cy, capRadius - 0.5, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_stroke(cr);
    // From 198 to 342 degrees the arc passes over the top, so this light edge appears on the upper
    // part of the rim.
    cairo_arc(cr, cx, cy, bodyRadius - 0.5, 1.1 * kPi, 1.9 * kPi);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    cairo_stroke(cr);

    // Indicator line with a faint shadow.
    const double dx = std::cos(angle), dy = std::sin(angle);
    // With a cap radius of 17 the line runs from 6.5 to 14.5. Half its width of 2.2 is added by
    // the round end, so it stays on the cap. The shadow is shifted straight down by 0.6 whatever
    // the angle, in keeping with light from above.
    const double r0 = 6.5, r1 = capRadius - 2.5;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 3.4);
    cairo_move_to(cr, cx + r0 * dx, cy + r0 * dy + 0.6);
    cairo_line_to(cr, cx + r1 * dx, cy + r1 * dy + 0.6);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2.2);
    cairo_move_to(cr, cx + r0 * dx, cy + r0 * dy);
    cairo_line_to(cr, cx + r1 * dx, cy + r1 * dy);
    cairo_set_source_rgba(cr, 0.95, 0.95, 0.95, 1.0);
    cairo_stroke(cr);
}

bool MakeKnob(const std::string& dir)
{
    // A new ARGB32 surface is fully transparent, so the background and its ticks show through
    // around the knob.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kKnobSizePixels,
                                                    kKnobSizePixels * kKnobFrames);
    cairo_t* cr = cairo_create(s);
    for (int frameIndex = 0; frameIndex < kKnobFrames; ++frameIndex)
    {
        // A clip can just be narrowed, never widened. Without the save and restore around each
        // frame the second clip would be intersected with the first, leaving an empty area for all
        // later frames.
        cairo_save(cr);
        cairo_rectangle(cr, 0, frameIndex * kKnobSizePixels, kKnobSizePixels, kKnobSizePixels);
        cairo_clip(cr);
        // Dividing by 100 and not by 101 makes the last frame exactly 1.0; frame index 50 is
        // exactly 0.5.
        DrawKnobFrame(cr, frameIndex * kKnobSizePixels, frameIndex / double(kKnobFrames - 1));
        cairo_restore(cr);
    }
    const bool ok = WritePng(cr, s, dir + "/knob_64_101f.png");
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Buttons

void DrawPowerIcon(cairo_t* cr, double cx, double cy, Rgb color, double alpha)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 1.6);
    // Leaves a gap of 1.5 radians, about 86 degrees, centred on the top. The vertical bar below
    // passes through it, drawn with the same colour and width.
    cairo_arc(cr, cx, cy, 4.6, -0.5 * kPi + 0.75, 1.5 * kPi - 0.75);
    SetColor(cr, color, alpha);
    cairo_stroke(cr);
    cairo_move_to(cr, cx, cy - 6.2);
    cairo_line_to(cr, cx, cy - 1.6);
    cairo_stroke(cr);
}

bool MakeBypass(const std::string& dir)
{
    const int w = kBypassWidthPixels, h = kBypassHeightPixels;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h * 2);
    cairo_t* cr = cairo_create(s);
    for (int frameIndex = 0; frameIndex < 2; ++frameIndex)
    {
        const bool on = frameIndex == 1;
        const double y = frameIndex * h;
        ButtonBody(cr, y, w, h, on);
        const double cx = w / 2.0, cy = y + h / 2.0 + 0.5;
        if (on)
        {
            // Both stops have the same colour and differ in alpha alone, so the glow fades without
            // changing hue. Its radius of 11 is more than half the button height; the rounded
            // rectangle filled with it keeps it from spilling into the neighbouring frame.
            cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0, cx, cy, 11);
            cairo_pattern_add_color_stop_rgba(glow, 0, kAccent.r, kAccent.g, kAccent.b, 0.35);
            cairo_pattern_add_color_stop_rgba(glow, 1, kAccent.r, kAccent.g, kAccent.b, 0.0);
            cairo_set_source(cr, glow);
            RoundedRect(cr, 1, y + 1, w - 2, h - 2, 3);
            cairo_fill(cr);
            cairo_pattern_destroy(glow);
        }
        DrawPowerIcon(cr, cx, cy, on ? kAccent : kIcon, on ? 1.0 : 0.8);
    }
    const bool ok = WritePng(cr, s, dir + "/button_18_2f.png");
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ok;
}

bool MakeModeSelector(const std::string& dir)
{
    // The preview repeats the number 6 when it picks a frame from this strip, so both places must
    // change together.
    const int w = kModeWidthPixels, h = kModeHeightPixels, frames = 6;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h * frames);
    cairo_t* cr = cairo_create(s);
    for (int frameIndex = 0; frameIndex < frames; ++frameIndex)
    {
        const double y = frameIndex * h;
        ButtonBody(cr, y, w, h, false);
        // Display window with the voicing letter and six position pips.
        RoundedRect(cr, 3, y + 3, w - 6, h - 6, 2);
        cairo_set_source_rgba(cr, 0.05, 0.055, 0.065, 1.0);
        cairo_fill(cr);
        // Frames 0 to 5 yield the letters A to F.
        const std::string letter(1, char('A' + frameIndex));
        DrawText(cr, gFonts->bold, 11, letter, 11.5, CapBaseline(cr, gFonts->bold, 11, y + h / 2.0),
                 Align::Centre, kAccent);
        for (int i = 0; i < frames; ++i)
        {
            // The centres run from 21.0 to 21.0 + 5 * 4.3 = 42.5. With the radius of 1.5 the last
            // pip ends at 44, one pixel before the window's right edge at 45.
            cairo_arc(cr, 21.0 + i * 4.3, y + h / 2.0, 1.5, 0, 2 * kPi);
            if (i == frameIndex)
                SetColor(cr, kAccent);
            else
                cairo_set_source_rgba(cr, 0.36, 0.38, 0.42, 1.0);
            cairo_fill(cr);
        }
    }
    const bool ok = WritePng(cr, s, dir + "/AB_18_6f.png");
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ok;
}

// Hooked arrow pointing left (undo) or right (redo).
void DrawHistoryArrow(cairo_t* cr, double w, double h, bool redo)
{
    cairo_save(cr);
    if (redo)
    {
        // Together the two calls map x to w - x, so the tip at 3.2 moves to 14.8 in the 18 pixel
        // wide cell. One set of coordinates thus serves both directions, and the restore at the
        // end undoes the mirroring.
        cairo_translate(cr, w, 0);
        cairo_scale(cr, -1, 1);
    }
    // For a height of 16 this gives top 5.5, bottom 11 and a radius of 2.75. The half circle
    // therefore joins the two horizontal lines exactly, even if the offsets are changed.
    const double top = h / 2.0 - 2.5, bottom = h / 2.0 + 3.0, r = (bottom - top) / 2.0;
    const double turnX = w / 2.0 + 2.0;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, 6.5, top);
    cairo_line_to(cr, turnX, top);
    cairo_arc(cr, turnX, top + r, r, -0.5 * kPi, 0.5 * kPi);
    cairo_line_to(cr, 7.5, bottom);
    SetColor(cr, kIcon);
    cairo_stroke(cr);
    cairo_move_to(cr, 3.2, top);
    cairo_line_to(cr, 7.2, top - 3.0);
    cairo_line_to(cr, 7.2, top + 3.0);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

bool MakeHistoryButton(const std::string& dir, bool redo)
{
    const int w = kHistoryWidthPixels, h = kHistoryHeightPixels;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    ButtonBody(cr, 0, w, h, false);
    DrawHistoryArrow(cr, w, h, redo);
    const bool ok = WritePng(cr, s, dir + (redo ? "/but_redo.png" : "/but_undo.png"));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ok;
}

bool MakeCompare(const std::string& dir)
{
    const int w = kCompareWidthPixels, h = kCompareHeightPixels;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h * 2);
    cairo_t* cr = cairo_create(s);
    for (int frameIndex = 0; frameIndex < 2; ++frameIndex)
    {
        const double y = frameIndex * h;
        ButtonBody(cr, y, w, h, false);
        // One baseline serves both letters and the slash, although the slash uses another face;
        // measuring each of them separately could set them at different heights.
        const double base = CapBaseline(cr, gFonts->bold, 10, y + h / 2.0);
        DrawText(cr, gFonts->bold, 10, "A", w * 0.27, base, Align::Centre,
                 frameIndex == 0 ? kAccent : kLabelDim, frameIndex == 0 ? 1.0 : 0.75);
        DrawText(cr, gFonts->regular, 10, "/", w * 0.5, base, Align::Centre, kLabelDim, 0.6);
        DrawText(cr, gFonts->bold, 10, "B", w * 0.73, base, Align::Centre,
                 frameIndex == 1 ? kAccent : kLabelDim, frameIndex == 1 ? 1.0 : 0.75);
    }
    const bool ok = WritePng(cr, s, dir + "/but_AB.png");
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ok;
}

bool MakeCopy(const std::string& dir)
{
    const int w = kCopyWidthPixels, h = kCopyHeightPixels;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h * 2);
    cairo_t* cr = cairo_create(s);
    for (int frameIndex = 0; frameIndex < 2; ++frameIndex)
    {
        const bool pressed = frameIndex == 1;
        const double y = frameIndex * h;
        ButtonBody(cr, y, w, h, pressed);
        // The caption moves down by half a pixel in the pressed frame, along with the darker body.
        const double base =
            CapBaseline(cr, gFonts->medium, 10, y + h / 2.0) + (pressed ? 0.5 : 0.0);
        DrawText(cr, gFonts->medium, 10, "Copy", w / 2.0, base, Align::Centre,
                 pressed ? kAccent : kLabel);
    }
    const bool ok = WritePng(cr, s, dir + "/but_ABCopy.png");
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Background

// Adds a faint grain of a few levels; keeps the flat areas from banding without costing much
// in file size.
void AddGrain(cairo_surface_t* s, uint32_t seed, int amplitude)
{
    // The pixels are changed directly in memory, so cairo must finish its own drawing first. The
    // matching cairo_surface_mark_dirty at the end tells it that the content has changed behind
    // its back.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    uint32_t state = seed;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The state
            // advances once per pixel in row order, so the pattern depends on the seed and the
            // image width.
            state = state * 1664525u + 1013904223u;
            // Takes the top byte, because the low bits of such a generator repeat after short
            // periods. With amplitude 1 the remainder 0, 1 or 2 becomes -1, 0 or 1. One value
            // serves the three colour channels of a pixel, so the grain is neutral in colour.
            const int n = int((state >> 24) % uint32_t(2 * amplitude + 1)) - amplitude;
            // The stride counts bytes and may include padding, so it has to be added before the
            // cast to 32-bit pixels.
            uint32_t* p = reinterpret_cast<uint32_t*>(data + y * stride) + x;
            const uint32_t a = *p >> 24;
            int c[3] = {int((*p >> 16) & 0xFF), int((*p >> 8) & 0xFF), int(*p & 0xFF)};
            for (int& v : c)
                v = std::min<int>(int(a), std::max(0, v + n));
            *p = (a << 24) | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | uint32_t(c[2]);
        }
    }
    cairo_surface_mark_dirty(s);
}

void DrawLogo(cairo_t* cr)
{
    // Product name and maker, inside the about box's closed target area (2, 2, 96, 26).
    // Mark: two slanted amber bars.
    const double barX[2] = {6.0, 10.5}, barWidth[2] = {2.6, 1.6}, barAlpha[2] = {1.0, 0.55};
    for (int i = 0; i < 2; ++i)
    {
        // The top edge is shifted three pixels to the right over 14 rows, which gives both bars
        // the same slant.
        cairo_move_to(cr, barX[i], 21.0);
        cairo_line_to(cr, barX[i] + 3.0, 7.0);
        cairo_line_to(cr, barX[i] + 3.0 + barWidth[i], 7.0);
        cairo_line_to(cr, barX[i] + barWidth[i], 21.0);
        cairo_close_path(cr);
        SetColor(cr, kAccent, barAlpha[i]);
        cairo_fill(cr);
    }
    // The name is fitted so that it ends well before the message slot.
    const double nameLeft = 17.0, nameRight = 87.0;
    double size = 14.0;
    UseFont(cr, gFonts->bold, size);
    // The width available is 70 pixels. The size falls from 14 in steps of 0.25, which are exact
    // in binary, and stops at 10 even if the name is still too wide. The font is set again in each
    // pass, since TextWidth would otherwise keep measuring the old size.
    while (size > 10.0 && TextWidth(cr, "Kestrovane", 0) > nameRight - nameLeft)
    {
        size -= 0.25;
        UseFont(cr, gFonts->bold, size);
    }
    DrawText(cr, gFonts->bold, size, "Kestrovane", nameLeft, 16.5, Align::Left, Hex(0xe4e7ec));
    DrawText(cr, gFonts->medium, 6.5, "ORVANTICA", nameLeft + 0.5, 24.0, Align::Left, kAccent, 0.85,
             1.55);
}

void DrawKnobTicks(cairo_t* cr, double cx, double cy)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i <= 10; ++i)
    {
        // Eleven ticks lie 27 degrees apart. They use the same start and sweep as the knob frames,
        // so tick i points where the indicator stands in frame index 10 * i. The long ones mark
        // the minimum, the middle and the maximum.
        const double a = kKnobStartRadians + kKnobSweepRadians * i / 10.0;
        const bool major = i == 0 || i == 5 || i == 10;
        const double r0 = major ? 27.6 : 28.4, r1 = 30.6;
        cairo_set_line_width(cr, major ? 1.4 : 1.0);
        cairo_move_to(cr, cx + r0 * std::cos(a), cy + r0 * std::sin(a));
        cairo_line_to(cr, cx + r1 * std::cos(a), cy + r1 * std::sin(a));
        SetColor(cr, kLabelDim, major ? 0.9 : 0.55);
        cairo_stroke(cr);
    }
}

void DrawPresetGlyph(cairo_t* cr)
{
    // Preset button area (2, 186, 17, 201): a small list symbol; the control itself is invisible.
    RoundedRect(cr, 3.5, 187.5, 13, 13, 2.5);
    cairo_set_line_width(cr, 1.0);
    SetColor(cr, kIcon, 0.55);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 1.2);
    for (int i = 0; i < 3; ++i)
    {
        const double y = 191.0 + i * 2.75;
        cairo_arc(cr, 6.8, y, 0.75, 0, 2 * kPi);
        // The colour set here also serves the line stroked after the dot.
        SetColor(cr, kIcon, 0.8);
        cairo_fill(cr);
        cairo_move_to(cr, 9.0, y);
        cairo_line_to(cr, 13.6, y);
        cairo_stroke(cr);
    }
    DrawText(cr, gFonts->medium, 8.0, "PRESETS", 22.0, CapBaseline(cr, gFonts->medium, 8.0, 194.0),
             Align::Left, kLabelDim, 0.9, 0.9);
}

void DrawMeterColumn(cairo_t* cr)
{
    // Module frame around readouts and well.
    RoundedRect(cr, 392.5, 5.5, 64, 177, 4);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_stroke(cr);
    RoundedRect(cr, 393.5, 6.5, 62, 175, 3.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.04);
    cairo_stroke(cr);

    // The baseline is measured for the 7.5 size and shared with the smaller "OUT", so the three
    // captions stand on one line.
    const double head = CapBaseline(cr, gFonts->medium, 7.5, 17.0);
    DrawText(cr, gFonts->medium, 7.5, "L", (kMeterLeft + kMeterMid) / 2.0, head, Align::Centre,
             kLabelDim);
    DrawText(cr, gFonts->medium, 7.5, "R", (kMeterMid + kMeterRight) / 2.0, head, Align::Centre,
             kLabelDim);
    DrawText(cr, gFonts->medium, 6.5, "OUT", kMeterMid, head, Align::Centre, kLabelDim, 0.7, 0.8);

    // Readout window (white text is drawn over it), split per channel.
    cairo_rectangle(cr, kMeterLeft, kMeterTop - 16, kMeterRight - kMeterLeft, 14);
    // The window covers rows 26 to 40 and ends two pixels above the well. The preview places its
    // readout texts in the same rectangle, so the two have to move together.
    cairo_set_source_rgba(cr, 0.045, 0.05, 0.06, 1.0);
    cairo_fill(cr);
    cairo_move_to(cr, kMeterMid + 0.5, kMeterTop - 15);
    cairo_line_to(cr, kMeterMid + 0.5, kMeterTop - 3);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
    cairo_stroke(cr);

    // Well behind the bars: a neutral grey-beige on which amber fills and black labels both read.
    cairo_rectangle(cr, kMeterLeft - 1, kMeterTop - 1, kMeterRight - kMeterLeft + 2,
                    kMeterBottom - kMeterTop + 2);
    // This dark rectangle is one pixel larger than the well on each side. The gradient painted
    // over it next leaves a frame of one pixel visible.
    cairo_set_source_rgba(cr, 0.02, 0.02, 0.025, 1.0);
    cairo_fill(cr);
    cairo_rectangle(cr, kMeterLeft, kMeterTop, kMeterRight - kMeterLeft, kMeterBottom - kMeterTop);
    VerticalGradient(cr, kMeterTop, kMeterBottom, kWellTop, kWellBottom);
    cairo_fill(cr);
    // Inner shadow on the top edge.
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, kMeterTop, 0, kMeterTop + 4);
    cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0.25);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, 0.0);
    cairo_set_source(cr, shade);
    cairo_rectangle(cr, kMeterLeft, kMeterTop, kMeterRight - kMeterLeft, 4);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
    // Faint hairline between the channels; light enough to vanish under the scale labels.
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, kMeterMid + 0.5, kMeterTop);
    cairo_line_to(cr, kMeterMid + 0.5, kMeterBottom);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.06);
    cairo_stroke(cr);
}

bool MakeBackground(const std::string& dir)
{
    // The background is opaque everywhere, so the surface needs no alpha channel.
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kEditorWidthPixels, kEditorHeightPixels);
    cairo_t* cr = cairo_create(s);

    // Ground: vertical gradient with a soft light from the upper middle.
    cairo_rectangle(cr, 0, 0, kEditorWidthPixels, kEditorHeightPixels);
    VerticalGradient(cr, 0, kEditorHeightPixels, kGroundTop, kGroundBottom);
    cairo_fill(cr);
    // The centre lies 40 pixels above the image, so just the lower part of the light is seen. At a
    // distance of 300 its alpha reaches zero and stays there, which lets the paint call cover the
    // whole image without an edge.
    cairo_pattern_t* light = cairo_pattern_create_radial(190, -40, 10, 190, -40, 300);
    cairo_pattern_add_color_stop_rgba(light, 0, 1, 1, 1, 0.06);
    cairo_pattern_add_color_stop_rgba(light, 1, 1, 1, 1, 0.0);
    cairo_set_source(cr, light);
    cairo_paint(cr);
    cairo_pattern_destroy(light);

    // Header with logo and the message slot (message line (96, 6, 312, 24), left-aligned text).
    cairo_rectangle(cr, 0, 0, kEditorWidthPixels, 31);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
    cairo_fill(cr);
    // Ends at 388, ahead of the meter frame that begins at 392.
    Groove(cr, 0, 388, 31);
    DrawLogo(cr);
    Inset(cr, 92, 5, 224, 20, 3, 0.22);

    // Footer strip with presets, history and A/B compare.
    cairo_rectangle(cr, 0, 183, kEditorWidthPixels, kEditorHeightPixels - 183);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.16);
    cairo_fill(cr);
    Groove(cr, 0, kEditorWidthPixels, 182);
    DrawPresetGlyph(cr);
    const double footCap = CapBaseline(cr, gFonts->medium, 8.0, 194.0);
    DrawText(cr, gFonts->medium, 8.0, "HISTORY", kUndoX - 5, footCap, Align::Right, kLabelDim, 0.9,
             0.9);
    DrawText(cr, gFonts->medium, 8.0, "A/B", kCompareX - 5, footCap, Align::Right, kLabelDim, 0.9,
             0.9);

    // Knob sections: caption above, ticks around, a dark strip under the knob for the value text
    // (drawn by the program along the bottom 14 pixels of the 64 x 78 rectangle).
    const char* captions[3] = {"In Gain", "Saturation", "Out Gain"};
    for (int i = 0; i < 3; ++i)
    {
        const double cx = kKnobLeft[i] + kKnobSizePixels / 2.0;
        const double cy = kKnobTop + kKnobSizePixels / 2.0;
        DrawText(cr, gFonts->medium, 12, captions[i], cx, 56, Align::Centre, kLabel);
        DrawKnobTicks(cr, cx, cy);
        // Starts at row 128, directly under the knob image, and is two pixels narrower on each
        // side than the knob rectangle.
        Inset(cr, kKnobLeft[i] + 2, kKnobRectBottom - 14, kKnobSizePixels - 4, 14, 3, 0.18);
    }

    // Bypass and mode: captions left of the controls.
    const double rowCap = CapBaseline(cr, gFonts->medium, 11, kBypassY + kBypassHeightPixels / 2.0);
    // One baseline fits both captions because the two controls share the same top and height,
    // which puts their centre at 161. If either one moves, it needs a baseline of its own.
    DrawText(cr, gFonts->medium, 11, "Bypass", kBypassX - 6, rowCap, Align::Right, kLabel);
    DrawText(cr, gFonts->medium, 11, "Mode", kModeX - 6, rowCap, Align::Right, kLabel);

    DrawMeterColumn(cr);

    // Comes after all drawing, since anything painted later would lie over the grain and stay
    // smooth.
    AddGrain(s, 0x4b3a1d27u, 1);
    const bool ok = WritePng(cr, s, dir + "/background.png");
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// About card

bool MakeAbout(const std::string& dir)
{
    const int w = kAboutWidthPixels, h = kAboutHeightPixels;
    // The card sits at the image's top-left corner, since the text areas are measured from there;
    // the extra pixels at the right and bottom carry its shadow.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w + kAboutShadowPixels,
                                                    h + kAboutShadowPixels);
    cairo_t* cr = cairo_create(s);

    for (int i = 0; i < kAboutShadowPixels; ++i)
    {
        // The growth runs 4, 3, 2, 1. The first rectangle fills the 244 x 188 image exactly and
        // the last one measures 241 x 185 from (1.5, 1.5). Their common centre is two pixels right
        // and down of the card's, so the shadow shows mostly on those sides and darkens to about
        // 0.40 where all four overlap.
        const double grow = kAboutShadowPixels - i;
        RoundedRect(cr, 2 - grow / 2, 2 - grow / 2, w + grow, h + grow, 6 + grow / 2);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
        cairo_fill(cr);
    }
    // Painted over the shadow, which remains visible just where it extends past the card.
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 6);
    VerticalGradient(cr, 0, h, Hex(0x2c323b), Hex(0x1a1d22));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0.02, 0.02, 0.03, 1.0);
    cairo_stroke(cr);
    RoundedRect(cr, 1.5, 1.5, w - 3, h - 3, 5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
    cairo_stroke(cr);
    // Amber accent along the top.
    cairo_rectangle(cr, 6, 1, w - 12, 2);
    SetColor(cr, kAccent, 0.9);
    cairo_fill(cr);

    // Emblem on the left of the name and version (name (97, 8, 197, 32), version (64, 32, 164,
    // 48)).
    const double ex = 30, ey = 28;
    cairo_arc(cr, ex, ey, 18, 0, 2 * kPi);
    VerticalGradient(cr, ey - 18, ey + 18, Hex(0x4a505b), Hex(0x262a31));
    cairo_fill(cr);
    cairo_arc(cr, ex, ey, 17.5, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 2.4);
    cairo_arc(cr, ex, ey, 13, kKnobStartRadians, kKnobStartRadians + kKnobSweepRadians * 0.7);
    SetColor(cr, kAccent);
    cairo_stroke(cr);
    // The pointer takes the angle at which the lit arc ends: 135 + 0.7 * 270 = 324 degrees,
    // towards the upper right. The factor 0.7 must be the same in both places.
    const double ia = kKnobStartRadians + kKnobSweepRadians * 0.7;
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, ex + 3 * std::cos(ia), ey + 3 * std::sin(ia));
    cairo_line_to(cr, ex + 9 * std::cos(ia), ey + 9 * std::sin(ia));
    cairo_set_source_rgba(cr, 0.95, 0.95, 0.95, 1);
    cairo_stroke(cr);

    // Captions for the host, interface and architecture rows; the values are written by the
    // program centred in their areas, at the right of the captions.
    struct Row
    {
        const char* caption;
        double top, bottom;
    };
    const Row rows[3] = {{"Host", 55, 71}, {"Interface", 78, 94}, {"Architecture", 100, 116}};
    Groove(cr, 10, w - 10, 51);
    for (const Row& r : rows)
    {
        // Centres each caption on its value's area, for instance on 63 for the rows 55 to 71, so
        // that captions and values line up despite different font sizes.
        const double base = CapBaseline(cr, gFonts->regular, 10, (r.top + r.bottom) / 2.0);
        DrawText(cr, gFonts->regular, 10, r.caption, 12, base, Align::Left, kLabelDim);
    }
    Groove(cr, 10, w - 10, 122);
    DrawText(cr, gFonts->regular, 10, "Two-band dynamic saturation", 12, 138, Align::Left, kLabel,
             0.85);
    DrawText(cr, gFonts->regular, 8.5, "\xc2\xa9 Orvantica. All rights reserved.", 12, 150,
             Align::Left, kLabelDim, 1.0, 0.15);

    // Link caption in the link area (5, 156, 177, 176).
    const double linkBase = CapBaseline(cr, gFonts->medium, 10, 166.0);
    DrawText(cr, gFonts->medium, 10, "orvantica.example", 12, linkBase, Align::Left, kAccent);
    // TextWidth uses the context's current font, so the link's face and size are selected
    // explicitly. Without that the underline would depend on whatever text was drawn last.
    UseFont(cr, gFonts->medium, 10);
    const double linkWidth = TextWidth(cr, "orvantica.example", 0);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, 12, linkBase + 2.5);
    cairo_line_to(cr, 12 + linkWidth, linkBase + 2.5);
    SetColor(cr, kAccent, 0.5);
    cairo_stroke(cr);
    DrawText(cr, gFonts->regular, 8, "click to close", w - 10, linkBase, Align::Right, kLabelDim,
             0.7);

    const bool ok = WritePng(cr, s, dir + "/about.png");
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Preview of the whole editor

cairo_surface_t* Load(const std::string& dir, const char* name)
{
    // A missing or unreadable file yields a surface in an error state, not a null pointer. Using
    // it as a source passes the error on to the drawing context, where WritePng reports it at the
    // end.
    return cairo_image_surface_create_from_png((dir + "/" + name).c_str());
}

// Draws frame (1-based) of a vertical strip at (x, y).
void PaintFrame(cairo_t* cr, cairo_surface_t* strip, int frames, int frame, double x, double y)
{
    const int w = cairo_image_surface_get_width(strip);
    const int fh = cairo_image_surface_get_height(strip) / frames;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, fh);
    cairo_clip(cr);
    // Moves the strip up until the wanted frame lies at y; the clip hides the others. For knob
    // frame 51 the shift is 50 * 64 = 3200 pixels. The strip's height must be a multiple of the
    // number of frames, or the integer division makes the frames drift.
    cairo_set_source_surface(cr, strip, x, y - (frame - 1) * fh);
    cairo_paint(cr);
    cairo_restore(cr);
}

void TextInRect(cairo_t* cr, cairo_font_face_t* face, double size, const std::string& text,
                double l, double t, double r, double b, Align align, Rgb color)
{
    // The height of capitals decides the vertical position, so texts with and without descenders
    // share a baseline. The rectangle positions the text but does not clip it: a long string runs
    // past its edges.
    const double base = CapBaseline(cr, face, size, (t + b) / 2.0);
    const double x = align == Align::Left ? l : align == Align::Right ? r : (l + r) / 2.0;
    DrawText(cr, face, size, text, x, base, align, color);
}

double DbToY(double db)
{
    // Levels are limited to -24..0 dB and mapped linearly onto the well. For -6.5 dB the share is
    // 17.5 / 24 = 0.729, which gives 180 - 100.6 = 79.4 and, rounded down to a whole pixel, 79.
    // Anything below -24 dB lands on the bottom edge.
    const double q = std::min(1.0, std::max(0.0, (db + 24.0) / 24.0));
    return std::floor(kMeterBottom - (kMeterBottom - kMeterTop) * q);
}

bool MakeMockup(const std::string& dir, const std::string& path, bool aboutOpen)
{
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kEditorWidthPixels, kEditorHeightPixels);
    cairo_t* cr = cairo_create(s);
    cairo_surface_t* bg = Load(dir, "background.png");
    cairo_set_source_surface(cr, bg, 0, 0);
    cairo_paint(cr);

    const Rgb white = {1, 1, 1}, black = {0, 0, 0};
    // Meter: bar, band, marker per channel at sample levels.
    const double barDb[2] = {-6.5, -8.0}, bandTopDb[2] = {-4.0, -5.5},
                 bandLowDb[2] = {-12.0, -13.0};
    for (int ch = 0; ch < 2; ++ch)
    {
        const double l = ch == 0 ? kMeterLeft : kMeterMid, r = ch == 0 ? kMeterMid : kMeterRight;
        const double y = DbToY(barDb[ch]);
        cairo_rectangle(cr, l, y, r - l, kMeterBottom - y);
        cairo_set_source_rgba(cr, 158 / 255.0, 110 / 255.0, 32 / 255.0, 133 / 255.0);
        cairo_fill(cr);
        // Higher levels have smaller y values, so the band's upper level must be the larger one
        // for a positive height. For -4 and -12 dB the band runs from 65 to 111.
        const double bt = DbToY(bandTopDb[ch]), bb = DbToY(bandLowDb[ch]);
        cairo_rectangle(cr, l + 5, bt, r - l - 10, bb - bt);
        cairo_set_source_rgba(cr, 168 / 255.0, 120 / 255.0, 42 / 255.0, 173 / 255.0);
        cairo_fill(cr);
        // The marker is four pixels high and centred on a level 1.5 dB above the band's top: -2.5
        // dB gives row 56, so it covers 54 to 58.
        const double my = DbToY(bandTopDb[ch] + 1.5);
        cairo_rectangle(cr, l, my - 2, r - l, 4);
        cairo_set_source_rgba(cr, 158 / 255.0, 110 / 255.0, 32 / 255.0, 1.0);
        cairo_fill(cr);
        TextInRect(cr, gFonts->regular, 11, ch == 0 ? "-2.6" : "-3.9", l, kMeterTop - 16, r,
                   kMeterTop - 2, Align::Centre, white);
    }
    // Scale: the ten drawn marks.
    for (int db = -2; db >= -20; db -= 2)
    {
        // The same scale as DbToY, with 138 / 24 = 5.75 written out. The mark for -2 dB falls on
        // 180 - 126.5 = 53.5, cut to 53, which is also what DbToY returns.
        const double y = 180 - 5.75 * (db + 24);
        const int yi = int(y);
        cairo_set_line_width(cr, 1.0);
        // Two short marks are collected in one path and stroked together. They leave the middle
        // from 408 to 439 free for the label.
        cairo_move_to(cr, kMeterLeft, yi + 0.5);
        cairo_line_to(cr, 408, yi + 0.5);
        cairo_move_to(cr, 439, yi + 0.5);
        cairo_line_to(cr, kMeterRight, yi + 0.5);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_stroke(cr);
        TextInRect(cr, gFonts->regular, 11, std::to_string(db), 412, int(y - 5), 436, int(y + 5),
                   Align::Centre, black);
    }

    cairo_surface_t* bypass = Load(dir, "button_18_2f.png");
    cairo_surface_t* mode = Load(dir, "AB_18_6f.png");
    cairo_surface_t* undo = Load(dir, "but_undo.png");
    cairo_surface_t* redo = Load(dir, "but_redo.png");
    cairo_surface_t* compare = Load(dir, "but_AB.png");
    cairo_surface_t* copy = Load(dir, "but_ABCopy.png");
    cairo_surface_t* knob = Load(dir, "knob_64_101f.png");
    PaintFrame(cr, bypass, 2, 1, kBypassX, kBypassY);
    // Frame numbers start at 1 here, so 3 selects the letter C, which agrees with the preset name
    // shown in the message line.
    PaintFrame(cr, mode, 6, 3, kModeX, kModeY);
    PaintFrame(cr, undo, 1, 1, kUndoX, kFooterButtonY);
    PaintFrame(cr, redo, 1, 1, kRedoX, kFooterButtonY);
    PaintFrame(cr, compare, 2, 1, kCompareX, kFooterButtonY);
    PaintFrame(cr, copy, 2, 1, kCopyX, kFooterButtonY);

    const double values[3] = {0.5, 0.32, 0.4375};
    const char* texts[3] = {"0.00 dB", "32 %", "-3.00 dB"};
    for (int i = 0; i < 3; ++i)
    {
        // Rounds the value to the nearest of the 101 frames and converts it to a number that
        // starts at 1. The value 0.4375 gives 43.75, rounded to 44, hence frame 45. The value
        // texts are fixed strings and have to be kept in step with the numbers by hand.
        PaintFrame(cr, knob, kKnobFrames, int((kKnobFrames - 1) * values[i] + 0.5) + 1,
                   kKnobLeft[i], kKnobTop);
        TextInRect(cr, gFonts->regular, 13, texts[i], kKnobLeft[i], kKnobRectBottom - 13,
                   kKnobLeft[i] + kKnobSizePixels, kKnobRectBottom, Align::Centre, white);
    }
    TextInRect(cr, gFonts->regular, 13, "Preset Loaded-> Kestrovane-C", 96, 6, 312, 24, Align::Left,
               white);

    // Drawn last, so that the card covers the controls beneath it.
    if (aboutOpen)
    {
        cairo_surface_t* about = Load(dir, "about.png");
        cairo_set_source_surface(cr, about, kAboutX, kAboutY);
        cairo_paint(cr);
        cairo_surface_destroy(about);
        struct Field
        {
            const char* text;
            double l, t, r, b;
        };
        // The rectangles are measured from the card's corner, so the card's position in the editor
        // is added when the texts are placed.
        const Field fields[5] = {{"Kestrovane", 97, 8, 197, 32},
                                 {"v1.0.5", 64, 32, 164, 48},
                                 {"kestrovane-host", 84, 55, 224, 71},
                                 {"RTAS", 109, 78, 209, 94},
                                 {"x86", 96, 100, 168, 116}};
        for (const Field& f : fields)
            TextInRect(cr, gFonts->regular, 13, f.text, kAboutX + f.l, kAboutY + f.t, kAboutX + f.r,
                       kAboutY + f.b, Align::Centre, white);
    }

    // The context keeps its own reference to a surface that is still its source, so the images can
    // be released before the result is written.
    for (cairo_surface_t* x : {bg, bypass, mode, undo, redo, compare, copy, knob})
        cairo_surface_destroy(x);
    const bool ok = WritePng(cr, s, path);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::string fontDir = "third_party/ubuntu-fontface/fonts/original-pack";
    std::string outDir = "resources/img";
    std::string mockup;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option counts as known just when a value follows it. A trailing "--out" without one
        // therefore ends in the usage message with exit code 2, as does an unknown argument.
        if (i + 1 < argc && arg == "--fonts")
            fontDir = argv[++i];
        else if (i + 1 < argc && arg == "--out")
            outDir = argv[++i];
        else if (i + 1 < argc && arg == "--mockup")
            mockup = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: imagegen [--fonts DIR] [--out DIR] [--mockup FILE]\n");
            return 2;
        }
    }

    Fonts fonts;
    if (!fonts.Load(fontDir))
        return 1;
    // The object lives until main returns, which covers every function that uses the pointer.
    gFonts = &fonts;

    // The chain ends at the first image that fails; images written before that stay on disk.
    bool ok = MakeKnob(outDir) && MakeBackground(outDir) && MakeBypass(outDir) &&
              MakeModeSelector(outDir) && MakeAbout(outDir) && MakeHistoryButton(outDir, false) &&
              MakeHistoryButton(outDir, true) && MakeCompare(outDir) && MakeCopy(outDir);
    // The previews read the finished images back from the output directory, so they can be
    // composed just after the whole set has been written.
    if (ok && !mockup.empty())
    {
        std::string aboutPath = mockup;
        const size_t dot = aboutPath.rfind('.');
        // Puts the suffix before the extension: preview.png becomes preview_about.png, and a name
        // without a dot gets it at the end.
        aboutPath.insert(dot == std::string::npos ? aboutPath.size() : dot, "_about");
        ok = MakeMockup(outDir, mockup, false) && MakeMockup(outDir, aboutPath, true);
    }
    return ok ? 0 : 1;
}
