#include "platform/LICE.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>

// One process-wide store of fontconfig look-ups, FreeType faces (one per family, size and style,
// set to that size once) and rendered glyphs. FreeType faces and fontconfig are not safe to use
// from several threads at once, so every text call holds the store's mutex from look-up to the
// last blended pixel.
//
// The editor draws its texts 30 times a second, so once a face is loaded, measuring and drawing
// text allocate nothing: faces are found by a fixed-size key, the printable ASCII glyphs are
// rendered when the face is loaded, and text is laid out by walking it twice (once for the
// width, once for the glyphs) instead of into a list.

namespace
{

constexpr int kMaxSizePixels = 1024;

struct Glyph
{
    FT_UInt index = 0;
    FT_Pos advance = 0;    // 26.6 pixels
    int left = 0, top = 0; // bitmap origin from the pen position, y up
    int width = 0, rows = 0;
    std::vector<uint8_t> coverage; // width x rows, top row first
};

constexpr uint32_t kFirstPrintable = 0x20;
constexpr uint32_t kAsciiEnd = 0x80;

struct Face
{
    FT_Face face = nullptr; // null when nothing could be loaded for the key
    std::string family;     // the family actually drawn
    bool substitute = false;
    Glyph ascii[kAsciiEnd];                     // rendered with the face, U+0020 to U+007E
    std::unordered_map<uint32_t, Glyph> glyphs; // the others, rendered on first use
};

struct FontMatch
{
    std::string file;
    int index = 0;
    std::string family;
    bool familyMatches = false;
};

class FontStore
{
public:
    static FontStore& Instance()
    {
        static FontStore store;
        return store;
    }
    ~FontStore()
    {
        faces.clear();
        if (library)
            FT_Done_FreeType(library);
        if (config)
            FcConfigDestroy(config);
    }

    std::recursive_mutex mutex; // guards everything below and every FreeType / fontconfig call

    bool Register(const char* path);
    Face* FaceFor(const IText& style);
    const Glyph& GlyphFor(Face& face, uint32_t codepoint);

private:
    // Family, pixel size and style; built from a style without allocating.
    struct Key
    {
        char family[IText::kFontNameLength + 1] = {};
        int size = 0;
        int style = 0;

        bool operator<(const Key& o) const
        {
            const int order = std::strcmp(family, o.family);
            if (order != 0)
                return order < 0;
            return std::tie(size, style) < std::tie(o.size, o.style);
        }
    };
    struct FaceDeleter
    {
        void operator()(Face* f) const
        {
            if (f->face)
                FT_Done_Face(f->face);
            delete f;
        }
    };

    FcConfig* Config();
    bool Match(const char* family, int style, FontMatch& match);
    FT_Face Load(const FontMatch& match, int sizePixels);
    void Render(Face& face, uint32_t codepoint, Glyph& g);

    FT_Library library = nullptr;
    bool libraryFailed = false;
    FcConfig* config = nullptr;
    std::map<Key, std::unique_ptr<Face, FaceDeleter>> faces;
    std::set<std::string> announced;
};

FcConfig* FontStore::Config()
{
    if (!config)
    {
        config = FcInitLoadConfigAndFonts();
        if (config)
            FcConfigSetRescanInterval(config, 0); // a rescan would drop the registered files
    }
    return config;
}

bool FontStore::Register(const char* path)
{
    FcConfig* fc = Config();
    if (!path || !fc || !FcConfigAppFontAddFile(fc, reinterpret_cast<const FcChar8*>(path)))
        return false;
    // The new file may serve families that fell back or failed before.
    std::erase_if(faces, [](const auto& entry) { return entry.second->substitute; });
    return true;
}

bool FontStore::Match(const char* family, int style, FontMatch& match)
{
    FcConfig* fc = Config();
    if (!fc)
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, style == 1 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, style == 2 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(fc, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(fc, pattern, &result);
    FcPatternDestroy(pattern);
    if (!found)
        return false;

    // fontconfig always answers with some font; only the family tells whether it is the one asked.
    FcChar8* text = nullptr;
    match.familyMatches = false;
    for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &text) == FcResultMatch; ++i)
    {
        if (i == 0 || FcStrCmpIgnoreCase(text, reinterpret_cast<const FcChar8*>(family)) == 0)
            match.family = reinterpret_cast<const char*>(text);
        if (FcStrCmpIgnoreCase(text, reinterpret_cast<const FcChar8*>(family)) == 0)
        {
            match.familyMatches = true;
            break;
        }
    }
    bool ok = FcPatternGetString(found, FC_FILE, 0, &text) == FcResultMatch;
    if (ok)
        match.file = reinterpret_cast<const char*>(text);
    if (FcPatternGetInteger(found, FC_INDEX, 0, &match.index) != FcResultMatch)
        match.index = 0;
    FcPatternDestroy(found);
    return ok;
}

FT_Face FontStore::Load(const FontMatch& match, int sizePixels)
{
    if (!library && !libraryFailed)
        libraryFailed = FT_Init_FreeType(&library) != 0;
    FT_Face face = nullptr;
    if (!library || FT_New_Face(library, match.file.c_str(), match.index, &face) != 0)
        return nullptr;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(sizePixels)) != 0)
    {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

Face* FontStore::FaceFor(const IText& style)
{
    if (style.size < 1 || style.size > kMaxSizePixels)
        return nullptr;
    Key key;
    std::memcpy(key.family, style.font, strnlen(style.font, IText::kFontNameLength));
    key.size = style.size;
    key.style = style.style;
    auto it = faces.find(key);
    if (it != faces.end())
        return it->second->face ? it->second.get() : nullptr;

    const std::string family(key.family);
    std::unique_ptr<Face, FaceDeleter> entry(new Face);
    FontMatch match;
    if (Match(family.c_str(), style.style, match) && match.familyMatches)
        entry->face = Load(match, style.size);
    if (entry->face)
        entry->family = match.family;
    else
    {
        entry->substitute = true;
        if (Match("sans-serif", style.style, match))
            entry->face = Load(match, style.size);
        if (entry->face)
            entry->family = match.family;
        if (announced.insert(family).second)
        {
            if (entry->face)
                std::fprintf(stderr, "kestrovane: font '%s' not found, using '%s'\n",
                             family.c_str(), entry->family.c_str());
            else
                std::fprintf(stderr, "kestrovane: font '%s' not found, no fallback font\n",
                             family.c_str());
        }
    }
    Face* face = entry->face ? entry.get() : nullptr;
    if (face)
        for (uint32_t c = kFirstPrintable; c < kAsciiEnd - 1; ++c)
            Render(*face, c, face->ascii[c]);
    faces.emplace(key, std::move(entry));
    return face;
}

const Glyph& FontStore::GlyphFor(Face& face, uint32_t codepoint)
{
    if (codepoint >= kFirstPrintable && codepoint < kAsciiEnd - 1)
        return face.ascii[codepoint];
    auto [it, added] = face.glyphs.try_emplace(codepoint);
    if (added)
        Render(face, codepoint, it->second);
    return it->second;
}

void FontStore::Render(Face& face, uint32_t codepoint, Glyph& g)
{
    g.index = FT_Get_Char_Index(face.face, codepoint);
    const FT_Int32 flags = FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL;
    if (FT_Load_Glyph(face.face, g.index, flags) != 0)
        return; // drawn as nothing, with no advance
    const FT_GlyphSlot slot = face.face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    g.advance = slot->advance.x;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || !bitmap.buffer)
        return;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = int(bitmap.width);
    g.rows = int(bitmap.rows);
    g.coverage.resize(size_t(g.width) * size_t(g.rows));
    const int pitch = bitmap.pitch;
    for (int y = 0; y < g.rows; ++y)
    {
        // A negative pitch stores the bottom row first.
        const int sourceRow = pitch >= 0 ? y : g.rows - 1 - y;
        const uint8_t* in = bitmap.buffer + ptrdiff_t(sourceRow) * std::abs(pitch);
        std::copy(in, in + g.width, g.coverage.begin() + ptrdiff_t(y) * g.width);
    }
}

// Decodes one UTF-8 sequence; a malformed one reads as U+FFFD and consumes what it checked.
uint32_t NextCodepoint(const unsigned char*& p)
{
    const uint32_t lead = *p++;
    if (lead < 0x80)
        return lead;
    const int extra = lead >= 0xF0 && lead <= 0xF4   ? 3
                      : lead >= 0xE0 && lead <= 0xEF ? 2
                      : lead >= 0xC2 && lead <= 0xDF ? 1
                                                     : 0;
    if (extra == 0)
        return 0xFFFD;
    uint32_t codepoint = lead & (0x3Fu >> extra);
    for (int i = 0; i < extra; ++i)
    {
        if ((*p & 0xC0) != 0x80)
            return 0xFFFD;
        codepoint = (codepoint << 6) | (*p++ & 0x3Fu);
    }
    return codepoint;
}

// Calls visit(glyph, pen x in 26.6 pixels) for each glyph of text, kerned; returns the advance
// of the whole text. store.mutex held.
template <typename Visit>
FT_Pos WalkGlyphs(FontStore& store, Face& face, const char* text, Visit&& visit)
{
    FT_Pos x = 0;
    FT_UInt previous = 0;
    const bool kerning = FT_HAS_KERNING(face.face);
    for (auto* p = reinterpret_cast<const unsigned char*>(text); *p;)
    {
        const Glyph& g = store.GlyphFor(face, NextCodepoint(p));
        FT_Vector delta = {0, 0};
        if (kerning && previous && g.index &&
            FT_Get_Kerning(face.face, previous, g.index, FT_KERNING_DEFAULT, &delta) == 0)
            x += delta.x;
        visit(g, x);
        x += g.advance;
        previous = g.index;
    }
    return x;
}

// Where a text goes in rect: the left end of its advance and its baseline.
struct Placement
{
    int left = 0;
    int baseline = 0;
    IRECT box; // advance width by ascender plus descender
};

Placement Place(const Face& face, const IText& style, FT_Pos advance, const IRECT& rect)
{
    const int width = int((advance + 32) >> 6);
    const FT_Size_Metrics& metrics = face.face->size->metrics;
    const int ascender = int((metrics.ascender + 32) >> 6);
    const int descender = int((-metrics.descender + 32) >> 6);
    Placement at;
    at.left = style.align == 0   ? rect.L
              : style.align == 2 ? rect.R - width
                                 : rect.L + (rect.W() - width) / 2;
    const int top = rect.T + (rect.H() - (ascender + descender)) / 2;
    at.baseline = top + ascender;
    at.box = IRECT(at.left, top, at.left + width, at.baseline + descender);
    return at;
}

// Finds the style's face and places text in rect; store.mutex held. Null when there is no font.
Face* LayOut(FontStore& store, const IText& style, const char* text, const IRECT& rect,
             Placement& at)
{
    Face* face = store.FaceFor(style);
    if (face)
        at = Place(*face, style, WalkGlyphs(store, *face, text, [](const Glyph&, FT_Pos) {}), rect);
    return face;
}

// The canvas rectangle of a glyph's image with its pen at x (26.6) from the placement's left.
IRECT GlyphArea(const Glyph& g, FT_Pos x, const Placement& at)
{
    const int gx = at.left + int((x + 32) >> 6) + g.left;
    const int gy = at.baseline - g.top;
    return IRECT(gx, gy, gx + g.width, gy + g.rows);
}

} // namespace

bool LICE_RegisterFontFile(const char* path)
{
    FontStore& store = FontStore::Instance();
    std::lock_guard<std::recursive_mutex> lock(store.mutex);
    return store.Register(path);
}

std::string LICE_ResolvedFontFamily(const IText& style)
{
    FontStore& store = FontStore::Instance();
    std::lock_guard<std::recursive_mutex> lock(store.mutex);
    const Face* face = store.FaceFor(style);
    return face ? face->family : std::string();
}

bool LICE_MeasureText(const IText& style, const char* text, const IRECT& rect, IRECT* measured,
                      IRECT* inked)
{
    if (!text || !*text)
    {
        if (measured)
            *measured = IRECT();
        if (inked)
            *inked = IRECT();
        return true;
    }
    FontStore& store = FontStore::Instance();
    std::lock_guard<std::recursive_mutex> lock(store.mutex);
    Placement at;
    Face* face = LayOut(store, style, text, rect, at);
    if (!face)
        return false;
    if (measured)
        *measured = at.box;
    if (inked)
    {
        IRECT ink;
        WalkGlyphs(store, *face, text,
                   [&](const Glyph& g, FT_Pos x)
                   {
                       if (g.width > 0 && g.rows > 0)
                           ink = ink.Union(GlyphArea(g, x, at));
                   });
        *inked = ink;
    }
    return true;
}

bool LICE_DrawText(LICE_Bitmap& dest, const IText& style, const char* text, const IRECT& rect,
                   IRECT* measured)
{
    if (!text || !*text)
        return LICE_MeasureText(style, text, rect, measured);
    FontStore& store = FontStore::Instance();
    std::lock_guard<std::recursive_mutex> lock(store.mutex);
    Placement at;
    Face* face = LayOut(store, style, text, rect, at);
    if (!face)
        return false;
    if (measured)
        *measured = at.box;

    // The rectangle places the text; only the bitmap's clip (the area being repainted) cuts it.
    const IRECT clip = dest.Clip();
    const int alpha = std::clamp(style.color.A, 0, 255);
    const uint32_t colour = PixelFromColor(style.color);
    if (clip.Empty() || alpha == 0)
        return true;
    WalkGlyphs(store, *face, text,
               [&](const Glyph& g, FT_Pos x)
               {
                   const IRECT glyph = GlyphArea(g, x, at);
                   const IRECT area = glyph.Intersect(clip);
                   for (int y = area.T; y < area.B; ++y)
                   {
                       const uint8_t* coverage =
                           g.coverage.data() + size_t(y - glyph.T) * size_t(g.width);
                       uint32_t* row = dest.Row(y);
                       for (int px = area.L; px < area.R; ++px)
                       {
                           const int a = (coverage[px - glyph.L] * alpha + 127) / 255;
                           if (a > 0)
                               row[px] = LICE_BlendPixel(row[px], colour, a);
                       }
                   }
               });
    return true;
}
