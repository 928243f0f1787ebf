// Fonts and laid-out texts of the stand-in host.
//
// Box text: a text of n characters (UTF-8 code points) in a font of size s is
// n * ceil(0.6 s) pixels wide and s high; Draw fills that box with the fore
// colour. Real text (built with HOST_HAVE_FREETYPE): the face is found with
// fontconfig (a sans-serif, bold when asked), loaded with FreeType at the
// font's pixel size; the width is the sum of the hinted advances plus
// kerning, the height the face's ascender minus its descender. Draw blends
// the anti-aliased glyphs in the fore colour over the pixels, over a box of
// the back colour unless the font is transparent.
//
// Draw works in surface pixels: the text's place and the clip are shifted by
// the surface's drawing origin, then clipped to the clip and to the surface,
// so nothing is ever written outside both.
#include "host/View.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "HostInternal.h"
#include "host/Surface.h"

#ifdef HOST_HAVE_FREETYPE
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace
{

typedef long long i64;

const int kIntMax = 0x7FFFFFFF;

#ifdef HOST_HAVE_FREETYPE
// Real fonts are made only for sizes in this range (pixels); others are box
// fonts, which keeps glyph bitmaps small.
const int kMinFacePx = 1;
const int kMaxFacePx = 512;
#endif

int ClampInt(i64 v)
{
    if (v > kIntMax)
        return kIntMax;
    if (v < -(i64)kIntMax - 1)
        return -kIntMax - 1;
    return (int)v;
}

// Decodes UTF-8, handing each code point to f; every byte that does not
// start a well-formed sequence counts as one character of its own
// (U+FFFD). Allocates nothing.
template <class F> void DecodeUtf8(const char *s, F f)
{
    const unsigned char *p = (const unsigned char *)s;
    while (*p)
    {
        unsigned c = *p;
        int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        if (c >= 0x80 && extra == 0)
        {
            f(0xFFFDu);
            p++;
            continue;
        }
        unsigned cp = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : extra == 1 ? (c & 0x1F) : c;
        int k = 1;
        for (; k <= extra; k++)
        {
            if ((p[k] & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if (k <= extra)
        {
            f(0xFFFDu);
            p++;
            continue;
        }
        f(cp);
        p += 1 + extra;
    }
}

// The width of one box-text character for a font of pixel size px:
// ceil(0.6 px), 0 for sizes below 1.
i64 BoxCharWidth(int px)
{
    return px > 0 ? ((i64)px * 6 + 9) / 10 : 0;
}

// An area of surface pixels, inclusive edges.
struct Area
{
    i64 x1, y1, x2, y2;
    bool Empty() const { return x1 > x2 || y1 > y2; }
    void Intersect(i64 X1, i64 Y1, i64 X2, i64 Y2)
    {
        if (x1 < X1) x1 = X1;
        if (y1 < Y1) y1 = Y1;
        if (x2 > X2) x2 = X2;
        if (y2 > Y2) y2 = Y2;
    }
};

// Fills a (clipped to the surface already) with the 24-bit colour c, leaving
// the surface's colour and origin as they were.
void FillArea(GSurface *s, const Area &a, COLOUR c)
{
    if (a.Empty())
        return;
    int ox, oy;
    s->GetOrigin(ox, oy);
    COLOUR old = s->Colour(c, 24);
    s->SetOrigin(0, 0);
    GRegion r((int)a.x1, (int)a.y1, (int)a.x2, (int)a.y2);
    s->Rectangle(&r);
    s->SetOrigin(ox, oy);
    s->Colour(old, 32);
}

} // namespace

// ---------------------------------------------------------------------------
// Faces

#ifdef HOST_HAVE_FREETYPE

struct GFont::Impl
{
    FT_Library Lib;
    FT_Face Face;
    int Ascent;  // pixels from the top of the line to the baseline
    int Height;  // line height in pixels
};

namespace
{

// Path and index of the system's sans-serif face, "" when none is found.
struct FaceFile
{
    std::string Path;
    int Index;
};

FaceFile FindFace(FcConfig *cfg, bool bold)
{
    FaceFile f = {std::string(), 0};
    FcPattern *pat = FcNameParse((const FcChar8 *)"sans-serif");
    if (!pat)
        return f;
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(cfg, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern *match = FcFontMatch(cfg, pat, &res);
    if (match)
    {
        FcChar8 *file = 0;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        {
            f.Path = (const char *)file;
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
                f.Index = index;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return f;
}

// Both weights are looked up once for the process, in a configuration of
// our own that is destroyed afterwards (fontconfig's shared default one is
// never released).
const FaceFile &SystemFace(bool bold)
{
    static std::once_flag once;
    static FaceFile face[2];
    std::call_once(once, [] {
        FcConfig *cfg = FcInitLoadConfigAndFonts();
        if (!cfg)
            return;
        face[0] = FindFace(cfg, false);
        face[1] = FindFace(cfg, true);
        FcConfigDestroy(cfg);
    });
    return face[bold ? 1 : 0];
}

void ReportNoFace()
{
    static std::once_flag once;
    std::call_once(once, [] { fprintf(stderr, "no system font found; text is drawn as boxes\n"); });
}

GFont::Impl *LoadFace(int px, bool bold)
{
    if (px < kMinFacePx || px > kMaxFacePx)
        return 0;
    const FaceFile &file = SystemFace(bold);
    if (file.Path.empty())
    {
        ReportNoFace();
        return 0;
    }
    GFont::Impl *d = new (std::nothrow) GFont::Impl();
    if (!d)
        return 0;
    if (FT_Init_FreeType(&d->Lib))
    {
        delete d;
        return 0;
    }
    if (FT_New_Face(d->Lib, file.Path.c_str(), file.Index, &d->Face))
    {
        FT_Done_FreeType(d->Lib);
        delete d;
        ReportNoFace();
        return 0;
    }
    if (FT_Set_Pixel_Sizes(d->Face, 0, (FT_UInt)px))
    {
        FT_Done_Face(d->Face);
        FT_Done_FreeType(d->Lib);
        delete d;
        ReportNoFace();
        return 0;
    }
    const FT_Size_Metrics &m = d->Face->size->metrics;
    d->Ascent = (int)((m.ascender + 32) >> 6);
    d->Height = (int)((m.ascender - m.descender + 63) >> 6);
    return d;
}

void FreeFace(GFont::Impl *d)
{
    if (!d)
        return;
    FT_Done_Face(d->Face);
    FT_Done_FreeType(d->Lib);
    delete d;
}

} // namespace

#else

struct GFont::Impl
{
};

namespace
{

GFont::Impl *LoadFace(int, bool)
{
    static std::once_flag once;
    std::call_once(once, [] { fprintf(stderr, "no system font found; text is drawn as boxes\n"); });
    return 0;
}

void FreeFace(GFont::Impl *) {}

} // namespace

#endif

// ---------------------------------------------------------------------------
// GFont

GFont::GFont(int pxSize, bool bold, bool box) : d(0), PxSize(pxSize), Bold(bold), BoxText(box)
{
    if (!box)
        d = LoadFace(pxSize, bold);
}

GFont::~GFont()
{
    FreeFace(d);
}

bool GFont::HasFace() const
{
    return d != 0;
}

// ---------------------------------------------------------------------------
// GDisplayString

// Glyphs of a real-font layout: glyph index and pen position (26.6 pixels
// from the text's left edge) of each of Count characters.
struct GDisplayString::Impl
{
    size_t Count;
    unsigned *Glyph;
    i64 *Pen;
};

namespace
{

// A copy of s ("" for null); null when it cannot be allocated.
char *CopyText(const char *s)
{
    if (!s)
        s = "";
    size_t n = strlen(s);
    char *c = new (std::nothrow) char[n + 1];
    if (c)
        memcpy(c, s, n + 1);
    return c;
}

#ifdef HOST_HAVE_FREETYPE
void FreeLayout(GDisplayString::Impl *d)
{
    if (!d)
        return;
    delete[] d->Glyph;
    delete[] d->Pen;
    delete d;
}

// Room for n glyphs, or null.
GDisplayString::Impl *NewLayout(size_t n)
{
    GDisplayString::Impl *d = new (std::nothrow) GDisplayString::Impl();
    if (!d)
        return 0;
    d->Count = 0;
    d->Glyph = new (std::nothrow) unsigned[n ? n : 1];
    d->Pen = new (std::nothrow) i64[n ? n : 1];
    if (!d->Glyph || !d->Pen)
    {
        FreeLayout(d);
        return 0;
    }
    return d;
}
#endif

} // namespace

// Memory is short for a layout: a text whose copy or glyph table cannot be
// allocated is laid out as 0 x 0 and draws nothing (no exception leaves the
// constructor); Text() is then "".
GDisplayString::GDisplayString(GFont *f, const char *utf8)
    : Font(f), Str(CopyText(utf8)), Wid(0), Ht(0), d(0)
{
    if (!f || !Str)
        return;
    size_t n = 0;
    DecodeUtf8(Str, [&n](unsigned) { n++; });
#ifdef HOST_HAVE_FREETYPE
    if (f->HasFace())
    {
        GFont::Impl *fi = f->GetImpl();
        FT_Face face = fi->Face;
        d = NewLayout(n);
        if (!d)
            return;
        i64 pen = 0;
        unsigned prev = 0;
        bool kern = FT_HAS_KERNING(face);
        DecodeUtf8(Str, [&](unsigned cp) {
            unsigned gi = FT_Get_Char_Index(face, cp);
            if (kern && prev && gi)
            {
                FT_Vector delta;
                if (!FT_Get_Kerning(face, prev, gi, FT_KERNING_DEFAULT, &delta))
                    pen += delta.x;
            }
            d->Glyph[d->Count] = gi;
            d->Pen[d->Count] = pen;
            d->Count++;
            if (!FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT))
                pen += face->glyph->advance.x;
            prev = gi;
        });
        Wid = ClampInt((pen + 63) >> 6);
        Ht = fi->Height;
        return;
    }
#endif
    Wid = ClampInt((i64)n * BoxCharWidth(f->PixelSize()));
    Ht = f->PixelSize() > 0 ? f->PixelSize() : 0;
}

GDisplayString::GDisplayString(GFont *f, const char *utf8, int width, int height)
    : Font(f), Str(CopyText(utf8)), Wid(width > 0 ? width : 0), Ht(height > 0 ? height : 0), d(0)
{
}

GDisplayString::~GDisplayString()
{
    delete[] Str;
#ifdef HOST_HAVE_FREETYPE
    FreeLayout(d);
#endif
}

void GDisplayString::Draw(GSurface *s, int x, int y, GRegion *clip)
{
    GDrawRecord rec;
    rec.Str = this;
    rec.Surface = s;
    rec.x = x;
    rec.y = y;
    rec.Fore = Font ? Font->Fore() : 0;
    rec.Back = Font ? Font->Back() : 0;
    rec.Transparent = Font ? Font->Transparent() : true;
    rec.HasClip = clip != 0;
    rec.Clip = clip ? *clip : GRegion();
    HostRecordDraw(rec);

    if (!s || !Font || s->X() <= 0 || s->Y() <= 0)
        return;
    int ox, oy;
    s->GetOrigin(ox, oy);
    const i64 left = (i64)x - ox, top = (i64)y - oy;  // surface pixels
    Area a = {left, top, left + Wid - 1, top + Ht - 1};
    if (clip)
        a.Intersect((i64)clip->x1 - ox, (i64)clip->y1 - oy, (i64)clip->x2 - ox, (i64)clip->y2 - oy);
    a.Intersect(0, 0, (i64)s->X() - 1, (i64)s->Y() - 1);
    if (a.Empty())
        return;

    if (!d)
    {
        FillArea(s, a, Font->Fore());
        return;
    }
    if (!Font->Transparent())
        FillArea(s, a, Font->Back());

#ifdef HOST_HAVE_FREETYPE
    GFont::Impl *fi = Font->GetImpl();
    if (!fi)
        return;
    FT_Face face = fi->Face;
    const int depth = s->GetBits();
    const int bpp = depth / 8;
    const COLOUR fore = Font->Fore();
    const unsigned fr = (fore >> 16) & 0xFF, fg = (fore >> 8) & 0xFF, fb = fore & 0xFF;
    for (size_t g = 0; g < d->Count; g++)
    {
        if (FT_Load_Glyph(face, d->Glyph[g], FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap &bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || !bm.buffer || bm.pitch < (int)bm.width)
            continue;
        // Top-left of the glyph bitmap, surface pixels.
        const i64 gx = left + ((d->Pen[g] + 32) >> 6) + slot->bitmap_left;
        const i64 gy = top + fi->Ascent - slot->bitmap_top;
        Area ga = {gx, gy, gx + (i64)bm.width - 1, gy + (i64)bm.rows - 1};
        ga.Intersect(a.x1, a.y1, a.x2, a.y2);
        for (i64 py = ga.y1; py <= ga.y2; py++)
        {
            uint8_t *row = (*s)[(int)py];
            const unsigned char *cov = bm.buffer + (py - gy) * (i64)bm.pitch;
            for (i64 px = ga.x1; px <= ga.x2; px++)
            {
                const unsigned c = cov[px - gx];
                if (!c)
                    continue;
                uint8_t *p = row + px * bpp;
                if (depth == 32 || depth == 24)
                {
                    p[0] = (uint8_t)((fb * c + p[0] * (255 - c) + 127) / 255);
                    p[1] = (uint8_t)((fg * c + p[1] * (255 - c) + 127) / 255);
                    p[2] = (uint8_t)((fr * c + p[2] * (255 - c) + 127) / 255);
                    if (depth == 32)
                        p[3] = 0xFF;
                }
                else if (c >= 128)
                {
                    // No blending at 16 and 8 bits: half-covered pixels or
                    // more take the fore colour.
                    if (depth == 16)
                    {
                        unsigned v = ((fr >> 3) << 11) | ((fg >> 2) << 5) | (fb >> 3);
                        p[0] = (uint8_t)v;
                        p[1] = (uint8_t)(v >> 8);
                    }
                    else
                        p[0] = (uint8_t)fb;
                }
            }
        }
    }
#endif
}
