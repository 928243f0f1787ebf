// pixelhash - renders a fixed set of scenes and prints a hash of each one's
// pixels, then one hash over all of them.
//
//   pixelhash [--dump DIR]
//
// Scenes: every painter of the plug-in in every state (push buttons, combo
// boxes, list column headers; enabled, disabled, focused, pressed, default,
// with and without text, a failing off-screen surface, two system colours),
// with the host's deterministic box text; and fills of a set of shapes with
// every brush (solid at three alphas, linear and radial gradients of
// several kinds) under both fill rules, anti-aliased and whole-pixel, some
// with a translation; strokes; and fills into 8, 16 and 24-bit surfaces
// through a client brush. Every scene must change its surface: one that
// leaves its background as it was is reported and fails the run (exit 1).
//
// Output, one line per scene: the 64-bit FNV-1a hash of the scene's size,
// depth and pixel bytes (rows without padding) in hex, two spaces, the
// scene's name; last the line "total <hash>" over all scene hashes. Two
// builds draw the same pixels when their outputs are equal; `diff` of two
// outputs names the scenes that differ. --dump DIR also writes each scene as
// a PAM image (P7, RGB_ALPHA for 32-bit surfaces) for a closer look.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "GPath.h"
#include "GelSkin.h"
#include "host/Host.h"
#include "host/TestHooks.h"

namespace
{

const char *DumpDir = 0;
uint64_t Total = 14695981039346656037ull;

uint64_t Fnv(uint64_t h, const void *data, size_t n)
{
    const uint8_t *p = (const uint8_t *)data;
    for (size_t i = 0; i < n; i++)
    {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

void Dump(GSurface &s, const std::string &name)
{
    std::string file = std::string(DumpDir) + "/";
    for (char c : name)
        file += (c == ' ' || c == '/' || c == ',' || c == '(' || c == ')') ? '_' : c;
    file += ".pam";
    FILE *f = fopen(file.c_str(), "wb");
    if (!f)
    {
        fprintf(stderr, "pixelhash: cannot write %s\n", file.c_str());
        return;
    }
    int bpp = s.GetBits() / 8;
    fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", s.X(), s.Y(),
            bpp == 4 ? 4 : bpp == 3 ? 3 : 1, bpp == 4 ? "RGB_ALPHA" : bpp == 3 ? "RGB" : "GRAYSCALE");
    for (int y = 0; y < s.Y(); y++)
    {
        uint8_t *r = s[y];
        for (int x = 0; x < s.X(); x++)
        {
            uint8_t *p = r + x * bpp;
            if (bpp == 4)
            {
                uint8_t o[4] = {p[2], p[1], p[0], p[3]};
                fwrite(o, 1, 4, f);
            }
            else if (bpp == 3)
            {
                uint8_t o[3] = {p[2], p[1], p[0]};
                fwrite(o, 1, 3, f);
            }
            else
                fwrite(p, 1, 1, f);  // 16-bit: the low byte is enough to look at
        }
    }
    fclose(f);
}

// The scene's hash: its size, depth and pixel bytes.
uint64_t Hash(GSurface &s)
{
    uint64_t h = 14695981039346656037ull;
    int head[3] = {s.X(), s.Y(), s.GetBits()};
    h = Fnv(h, head, sizeof head);
    int rowBytes = s.X() * s.GetBits() / 8;
    for (int y = 0; y < s.Y(); y++)
        h = Fnv(h, s[y], (size_t)rowBytes);
    return h;
}

// Scenes whose operation left the surface as its background made it: such
// a scene compares only the background between two builds, so each one is
// an error of the scene set.
int Unchanged = 0;

// Prints the scene's hash and adds it to the total. before: Hash of the
// surface just before the scene's operation.
void Emit(GSurface &s, const std::string &name, uint64_t before)
{
    uint64_t h = Hash(s);
    if (h == before)
    {
        fprintf(stderr, "pixelhash: the scene \"%s\" draws nothing\n", name.c_str());
        Unchanged++;
    }
    printf("%016llx  %s\n", (unsigned long long)h, name.c_str());
    Total = Fnv(Total, &h, sizeof h);
    if (DumpDir)
        Dump(s, name);
}

// A background with every channel and the alpha varying, so that blends
// and untouched pixels both show in the hash.
void Background(GSurface &s, uint32_t seed)
{
    int bpp = s.GetBits() / 8;
    for (int y = 0; y < s.Y(); y++)
    {
        uint8_t *r = s[y];
        for (int x = 0; x < s.X(); x++)
            for (int b = 0; b < bpp; b++)
                r[x * bpp + b] = (uint8_t)(x * (3 + b) + y * (5 + 2 * b) + (x ^ y) * b + seed * (b + 1) + (b == 3 ? 128 : 0));
    }
}

std::string Fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Painters
// ========

struct Sz
{
    int w, h;
};

void Buttons(GApp &app, GSkinEngine *engine, const char *tag)
{
    struct Case
    {
        Sz ctrl, text;
    };
    static const Case kCases[] = {
        {{75, 23}, {40, 13}},   // the common button
        {{30, 23}, {41, 13}},   // text wider than the button
        {{120, 40}, {60, 20}},  // a large one
        {{9, 7}, {40, 13}},     // text larger than the control both ways
    };
    for (const Case &c : kCases)
        for (int state = 0; state < 16; state++)
        {
            bool down = state & 1, def = state & 2, enabled = !(state & 4), focus = state & 8;
            GButton b;
            b.SetPos(GRegion(0, 0, c.ctrl.w - 1, c.ctrl.h - 1));
            b.SetFont(app.NormalFont);
            b.Value(down);
            b.Default(def);
            b.Enabled(enabled);
            b.Focus(focus);
            GDisplayString text(app.NormalFont, "OK", c.text.w, c.text.h);
            GDisplayString *texts[1] = {&text};
            GMemDC target(c.ctrl.w, c.ctrl.h, 32);
            Background(target, 7);
            const uint64_t before = Hash(target);
            GSkinState st;
            st.Surface = &target;
            st.Text = texts;
            engine->OnPaint_GButton(&b, &st);
            Emit(target, Fmt("%s button %dx%d text %dx%d%s%s%s%s", tag, c.ctrl.w, c.ctrl.h, c.text.w, c.text.h,
                             down ? " pressed" : "", def ? " default" : "", enabled ? "" : " disabled",
                             focus ? " focus" : ""),
                 before);
        }

    // Without text: no Text, and a null first element; a failing surface.
    for (int mode = 0; mode < 3; mode++)
    {
        GButton b;
        b.SetPos(GRegion(0, 0, 74, 22));
        b.Focus(true);
        GDisplayString *texts[1] = {0};
        GMemDC target(75, 23, 32);
        Background(target, 9);
        const uint64_t before = Hash(target);
        GSkinState st;
        st.Surface = &target;
        st.Text = mode == 0 ? 0 : texts;
        if (mode == 2)
            TestHook_FailNextCreate();
        engine->OnPaint_GButton(&b, &st);
        static const char *kModes[] = {"no text", "null text", "failed surface"};
        Emit(target, Fmt("%s button 75x23 %s", tag, kModes[mode]), before);
    }
}

void Combos(GApp &app, GSkinEngine *engine, const char *tag)
{
    static const int kWidths[] = {100, 60, 26, 25, 20, 16};
    static const Sz kTexts[] = {{40, 13}, {80, 13}, {0, 0}};
    for (int w : kWidths)
        for (const Sz &t : kTexts)
        {
            if (w != 100 && t.w != 40)
                continue;
            for (int state = 0; state < 4; state++)
            {
                bool enabled = !(state & 1), focus = state & 2;
                GCombo c;
                c.SetPos(GRegion(0, 0, w - 1, 21));
                c.SetFont(app.NormalFont);
                c.Enabled(enabled);
                c.Focus(focus);
                GDisplayString text(app.NormalFont, "Item", t.w, t.h);
                GDisplayString *texts[1] = {&text};
                GMemDC target(w, 22, 32);
                Background(target, 11);
                const uint64_t before = Hash(target);
                GSkinState st;
                st.Surface = &target;
                st.Text = t.w ? texts : 0;
                engine->OnPaint_GCombo(&c, &st);
                Emit(target, Fmt("%s combo %dx22 text %dx%d%s%s", tag, w, t.w, t.h, enabled ? "" : " disabled",
                                 focus ? " focus" : ""),
                 before);
            }
        }
}

void Columns(GApp &app, GSkinEngine *engine, const char *tag)
{
    struct Case
    {
        Sz surf;
        GRegion rect;
    };
    static const Case kCases[] = {
        {{200, 20}, GRegion(100, 0, 179, 19)},
        {{60, 30}, GRegion(0, 0, 49, 24)},
        {{40, 10}, GRegion(0, 5, 30, 5)},      // one pixel high
        {{40, 10}, GRegion(30, 2, 45, 8)},     // reaching past the right edge
    };
    for (const Case &c : kCases)
        for (int mode = 0; mode < 3; mode++)
        {
            GMemDC target(c.surf.w, c.surf.h, 32);
            Background(target, 13);
            const uint64_t before = Hash(target);
            GListColumn col(mode == 2 ? "Size" : "Name", app.NormalFont);
            col.Value(mode == 2);
            GSkinState st;
            st.Surface = &target;
            st.Rect = c.rect;
            engine->OnPaint_GListColumn(mode == 0 ? 0 : &col, &st);
            static const char *kModes[] = {"no column", "up", "down"};
            Emit(target, Fmt("%s column (%d,%d)-(%d,%d) on %dx%d %s", tag, c.rect.x1, c.rect.y1, c.rect.x2, c.rect.y2,
                             c.surf.w, c.surf.h, kModes[mode]),
                 before);
        }
}

// Fills
// =====

const int kFillW = 64, kFillH = 48;

void Shape(GPath &p, int which)
{
    switch (which)
    {
    case 0: p.Rectangle(3.25, 2.5, 40.75, 30.125); break;
    case 1: {
        GRectF r(2, 3, 60, 44);
        p.RoundRect(r, 8);
        break;
    }
    case 2: p.Circle(30, 24, 17.3); break;
    case 3: p.Ellipse(32, 22, 28, 13); break;
    case 4: {  // five-pointed star, self-intersecting
        static const double kStar[][2] = {{32, 2}, {45, 44}, {10, 17}, {54, 17}, {19, 44}};
        p.MoveTo(kStar[0][0], kStar[0][1]);
        for (int i = 1; i < 5; i++)
            p.LineTo(kStar[i][0], kStar[i][1]);
        p.Close();
        break;
    }
    case 5:  // nested squares, same direction
        p.Rectangle(4, 4, 44, 40);
        p.Rectangle(14, 12, 34, 30);
        break;
    case 6:  // nested squares, the inner one anticlockwise
        p.Rectangle(4, 4, 44, 40);
        p.MoveTo(14, 12);
        p.LineTo(14, 30);
        p.LineTo(34, 30);
        p.LineTo(34, 12);
        p.LineTo(14, 12);
        break;
    case 7:  // curves
        p.MoveTo(5, 40);
        p.QuadBezierTo(20, -10, 35, 40);
        p.CubicBezierTo(45, 10, 66, 60, 5, 40);
        break;
    case 8:  // apex at the top
        p.MoveTo(32, 3);
        p.LineTo(60, 45);
        p.LineTo(4, 45);
        p.Close();
        break;
    case 9:  // a sliver a little over one pixel high
        p.MoveTo(2, 10);
        p.LineTo(62, 11.3);
        p.LineTo(62, 12);
        p.Close();
        break;
    case 10: p.Circle(58, 42, 20); break;    // over the right and bottom edges
    case 11: p.Circle(-4, -6.5, 21); break;  // over the left and top edges
    case 12: {  // two figures of which one is horizontal only
        p.Rectangle(10.5, 10.5, 20.5, 20.5);
        p.MoveTo(30, 5);
        p.LineTo(50, 5);
        break;
    }
    }
}
const int kShapes = 13;

const char *BrushName(int which)
{
    static const char *kNames[] = {"solid",          "solid alpha 128", "solid alpha 0",  "linear gel",
                                   "linear across",  "linear diagonal", "linear outside", "linear reversed",
                                   "linear no length", "radial shading", "radial opaque",  "radial no radius",
                                   "radial far centre", "linear saturated", "coverage"};
    return kNames[which];
}
// The engine's brushes; MakeBrush(kCoverage) is the client brush below.
const int kBrushes = 14;
const int kCoverage = 14;
const int kShading = 9;

// A client brush for surfaces of any depth (the engine's brushes colour
// 32-bit ones only): every byte of a covered pixel becomes its count times
// 15 plus the byte's place in the pixel, so the counts of the spans the
// scan hands over at that depth show in the hash.
class CoverageBrush : public GBrush
{
public:
    void Rop(GRopArgs &a) override
    {
        int bpp = a.Bits / 8;
        for (int i = 0; i < a.Length; i++)
            if (a.Cover[i])
                for (int b = 0; b < bpp; b++)
                    a.Pixel[i * bpp + b] = (uint8_t)(a.Cover[i] * 15 + b);
    }
};

GBrush *MakeBrush(int which)
{
    static GBlendStop kGel[] = {{0.0, 0xFFFDFDFD}, {0.5, 0xFFECECEC}, {0.501, 0xFFD8D8D8}, {1.0, 0xFFFFFFFF}};
    static GBlendStop kTwo[] = {{0.0, 0xFF000000}, {1.0, 0x80FFFFFF}};
    static GBlendStop kThree[] = {{0.2, 0xFFFF0000}, {0.6, 0x8000FF00}, {0.9, 0xFF0000FF}};
    static GBlendStop kOutside[] = {{2.0, 0xFF0000FF}, {-1.0, 0xFFFF0000}};
    static GBlendStop kShade[] = {{0.6, 0x00585858}, {1.0, 0x80585858}};
    GPointF a, b;
    switch (which)
    {
    case 0: return new GSolidBrush(0xFF3366CC);
    case 1: return new GSolidBrush(0x80D04020);
    case 2: return new GSolidBrush(0x00FFFFFF);
    case 3: a = GPointF(0, 2); b = GPointF(0, 44); return new GLinearBlendBrush(a, b, 4, kGel);
    case 4: a = GPointF(0, 0); b = GPointF(64, 0); return new GLinearBlendBrush(a, b, 2, kTwo);
    case 5: a = GPointF(5, 5); b = GPointF(50, 40); return new GLinearBlendBrush(a, b, 3, kThree);
    case 6: a = GPointF(0, 0); b = GPointF(0, 48); return new GLinearBlendBrush(a, b, 2, kOutside);
    case 7: a = GPointF(0, 44); b = GPointF(0, 2); return new GLinearBlendBrush(a, b, 4, kGel);
    case 8: a = GPointF(10, 10); b = GPointF(10, 10); return new GLinearBlendBrush(a, b, 2, kTwo);
    case 9: return new GRadialBlendBrush(GPointF(32.5, 24.5), GPointF(2, 2), 2, kShade);
    case 10: return new GRadialBlendBrush(GPointF(20, 20), GPointF(40, 20), 3, kThree);
    case 11: return new GRadialBlendBrush(GPointF(30, 30), GPointF(30, 30), 2, kTwo);
    // Squared offsets beyond 2^31, and gradient positions beyond the 16.16
    // range: both need 64-bit integers, also in a 32-bit build.
    case 12: return new GRadialBlendBrush(GPointF(-60000.5, 20000), GPointF(60000, -20000), 3, kThree);
    case kCoverage: return new CoverageBrush;
    default: a = GPointF(30, 0); b = GPointF(30.001, 0); return new GLinearBlendBrush(a, b, 3, kThree);
    }
}

void FillScene(int shape, int brush, int rule, bool aa, double dx, double dy, int bits)
{
    GMemDC target(kFillW, kFillH, bits);
    Background(target, (uint32_t)(shape * 7 + brush));
    const uint64_t before = Hash(target);
    GPath p(aa);
    Shape(p, shape);
    p.FillRule = rule;
    GMatrix m;
    m.m[0] = dx;
    m.m[1] = dy;
    p.Transform(m);
    GBrush *b = MakeBrush(brush);
    p.Fill(&target, *b);
    delete b;
    Emit(target, Fmt("fill shape %d %s %s %s offset (%g,%g) %d-bit", shape, BrushName(brush),
                     rule ? "non-zero" : "even-odd", aa ? "aa" : "whole-pixel", dx, dy, bits),
         before);
}

// The circle and the star lie inside the radial shading's transparent
// centre: with that brush they draw nothing, and are filled with the opaque
// radial one instead where a scene set names the shading.
bool InsideShadingCentre(int shape)
{
    return shape == 2 || shape == 4;
}

void Fills()
{
    for (int shape = 0; shape < kShapes; shape++)
        for (int brush = 0; brush < kBrushes; brush++)
            for (int rule = 0; rule < 2; rule++)
                for (int aa = 1; aa >= 0; aa--)
                    if (brush != kShading || !InsideShadingCentre(shape))
                        FillScene(shape, brush, rule, aa, 0, 0, 32);

    static const double kOffsets[][2] = {{3, 2}, {2.5, -1.25}, {-7.75, 5.5}};
    static const int kSome[] = {0, 3, kShading};
    for (auto &o : kOffsets)
        for (int shape : {2, 4, 7})
            for (int brush : kSome)
                for (int aa = 1; aa >= 0; aa--)
                    FillScene(shape, brush == kShading && InsideShadingCentre(shape) ? 10 : brush, 1, aa, o[0],
                              o[1], 32);

    // The scan on surfaces of other depths, through a client brush.
    for (int bits : {24, 16, 8})
        for (int shape : {2, 4, 7})
            FillScene(shape, kCoverage, 0, true, 0, 0, bits);

    // A path far from the origin moved back onto the surface: coordinates and
    // translation near the engine's range, where every conversion must be
    // exact.
    for (int aa = 1; aa >= 0; aa--)
        for (int brush : {0, 3, 12})
        {
            GMemDC target(kFillW, kFillH, 32);
            Background(target, 5);
            const uint64_t before = Hash(target);
            GPath p(aa);
            p.Circle(4000000.25, -3000000.5, 20.5);
            GMatrix m;
            m.m[0] = -3999970;
            m.m[1] = 3000024.75;
            p.Transform(m);
            GBrush *b = MakeBrush(brush);
            p.Fill(&target, *b);
            delete b;
            Emit(target, Fmt("fill far circle moved back %s %s", BrushName(brush), aa ? "aa" : "whole-pixel"), before);
        }
}

void Strokes()
{
    for (int shape = 0; shape < kShapes; shape++)
        for (int off = 0; off < 2; off++)
        {
            GMemDC target(kFillW, kFillH, 32);
            Background(target, (uint32_t)shape);
            const uint64_t before = Hash(target);
            target.Colour(0xFF102030, 32);
            GPath p(true);
            Shape(p, shape);
            GMatrix m;
            m.m[0] = off ? 3.5 : 0;
            m.m[1] = off ? -2 : 0;
            p.Transform(m);
            GSolidBrush unused(0xFFFFFFFF);
            p.Stroke(&target, unused, 1);
            Emit(target, Fmt("stroke shape %d offset (%g,%g)", shape, m.m[0], m.m[1]), before);
        }
}

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
    {
        if (!strcmp(argv[i], "--dump") && i + 1 < argc)
            DumpDir = argv[++i];
        else
        {
            fprintf(stderr, "usage: %s [--dump DIR]\n", argv[0]);
            return 2;
        }
    }

    GApp app(true);
    GSkinEngine *engine = CreateSkinEngine(&app);
    Buttons(app, engine, "gel");
    Combos(app, engine, "gel");
    Columns(app, engine, "gel");
    delete engine;

    // The gel colours follow system colour 7 at the engine's creation.
    TestHook_SetSysColour(7, 0x6A8FC4);
    engine = CreateSkinEngine(&app);
    Buttons(app, engine, "blue");
    Combos(app, engine, "blue");
    delete engine;
    TestHook_ResetSysColours();

    Fills();
    Strokes();
    printf("total %016llx\n", (unsigned long long)Total);
    if (Unchanged)
    {
        fprintf(stderr, "pixelhash: %d scenes draw nothing\n", Unchanged);
        return 1;
    }
    return 0;
}
