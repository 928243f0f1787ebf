// Painter fuzzer: the input picks a control, its size and state, its text,
// the system colours, the target surface and failures of the host, and one
// painter of the plug-in draws it. The plug-in is loaded as a host loads it:
// dlopen, then CreateSkinEngine by its plain name.
//
// Varied: the control kind (push button, combo box, list column header, or a
// control the engine does not paint), its size (0, 1, negative, the layout
// thresholds, 20000), its client rectangle (as set by the host, or empty,
// inverted, shifted or huge), every state flag (enabled, focus, value,
// default), the font, no text / a null text / box text of any size
// (also larger than the control), system colours 6, 7 and 9 (colour 7 at the
// engine's creation), a failing off-screen surface, the header rectangle
// (empty, inverted, off the surface, huge) and the target surface (size,
// depth, padding, flush against a guard page at its end or its start).
//
// Checked: no sanitizer report, the target's guard pages and row padding
// intact, no consistency check reported. Off-screen surfaces are limited to
// kMaxPixels pixels (16 MiB at 32 bits) so that one paint stays fast; larger
// sizes are still tried where the host refuses them before allocating.
#include <dlfcn.h>

#include <algorithm>

#include "fuzz/FuzzCommon.h"

namespace
{

GApp *App = 0;
CreateSkinEngineFn Create = 0;
GFont *OtherFont = 0;

const long long kMaxPixels = 1LL << 22;

const int kSizes[] = {0, 1, -1, -5, 2, 3, 4, 5, 8, 13, 16, 17, 20, 22, 23, 24, 25, 26, 30,
                      32, 33, 40, 64, 75, 100, 255, 256, 1000, 20000, -20000, 2147483647};
const int kCoords[] = {0, 1, -1, 2, 5, 19, 79, 99, 100, 179, 1000, 20000, -20000, 2147483647, -2147483647 - 1};
const int kValues[] = {0, 1, -1, 2, 2147483647, -2147483647 - 1};
const int kDepths[] = {32, 32, 32, 24, 16, 8};
const int kPads[] = {0, 0, 4, 1, 12};

int Size(Decoder &d) { return d.Bool() ? d.Pick(kSizes, (int)(sizeof kSizes / sizeof kSizes[0])) : d.Int(0, 300); }
int CoordI(Decoder &d) { return d.Bool() ? d.Pick(kCoords, (int)(sizeof kCoords / sizeof kCoords[0])) : d.Int(-50, 300); }
GRegion Region(Decoder &d)
{
    int x1 = CoordI(d), y1 = CoordI(d), x2 = CoordI(d), y2 = CoordI(d);
    return GRegion(x1, y1, x2, y2);
}

void Paint(Decoder &d)
{
    if (d.Bool())
    {
        TestHook_SetSysColour(7, d.U32() & 0xFFFFFF);
        TestHook_SetSysColour(6, d.U32() & 0xFFFFFF);
        TestHook_SetSysColour(9, d.U32() & 0xFFFFFF);
    }
    else
        TestHook_ResetSysColours();
    GSkinEngine *engine = Create(App);
    FUZZ_CHECK(engine, "CreateSkinEngine gave null");
    // Null is its answer when it has no memory.
    if (!engine)
        return;
    if (d.Bool())
        TestHook_SetSysColour(7, d.U32() & 0xFFFFFF);

    int kind = d.Int(0, 3);
    int w = Size(d), h = Size(d);
    if (w > 0 && h > 0 && (long long)w * h > kMaxPixels && (long long)w * h <= GMemDC::kMaxPixels)
        h = (int)(kMaxPixels / w);

    GFont *fonts[] = {App->NormalFont, App->BoldFont, OtherFont, 0};
    GFont *ctrlFont = fonts[d.Int(0, 3)];
    GFont *textFont = fonts[d.Int(0, 2)];

    GDisplayString *str = 0;
    GDisplayString *texts[1] = {0};
    int textMode = d.Int(0, 2);
    if (textMode == 2)
    {
        int tw = Size(d), th = Size(d);
        str = new GDisplayString(textFont, "Gel", tw, th);
        texts[0] = str;
    }

    GuardSurface target;
    int tw = d.Bool() ? w : Size(d), th = d.Bool() ? h : Size(d);
    if ((long long)tw * th > kMaxPixels)
        tw = th = 64;
    int bits = d.Pick(kDepths, 6), pad = d.Pick(kPads, 5);
    if (!target.Make(tw, th, bits, pad, d.Bool() ? GuardSurface::FlushEnd : GuardSurface::FlushStart))
        target.Make(8, 8, 32, 0, GuardSurface::FlushEnd);
    target.Fill(d.U32());

    GSkinState state;
    state.Surface = target.Surface();
    state.Text = textMode == 0 ? 0 : texts;
    state.Rect = Region(d);
    if (d.Bool())
        state.Rect = GRegion(0, 0, w - 1, h - 1);
    long long rw = (long long)state.Rect.x2 - state.Rect.x1 + 1, rh = (long long)state.Rect.y2 - state.Rect.y1 + 1;
    if (rw > 0 && rh > 0 && rh <= GMemDC::kMaxPixels / rw && rw * rh > kMaxPixels)
        state.Rect.y2 = state.Rect.y1 + (int)(kMaxPixels / rw) - 1;
    GRegion rectBefore = state.Rect;

    bool failCreate = d.Int(0, 7) == 0;
    if (failCreate)
        TestHook_FailNextCreate();

    GRegion client(0, 0, w - 1, h - 1);
    auto setUp = [&](GView &v) {
        v.SetPos(GRegion(0, 0, w - 1, h - 1));
        if (d.Int(0, 3) == 0)
            v.ClientRect() = Region(d);
        client = v.ClientRect();
        v.SetFont(ctrlFont);
        v.Value(d.Pick(kValues, 6));
        v.Enabled(d.Bool());
        v.Focus(d.Bool());
    };

    long long base = HeapLive();
    HeapMark();

    switch (kind)
    {
    case 0: {
        GButton b;
        setUp(b);
        b.Default(d.Bool());
        engine->OnPaint_GButton(&b, &state);
        break;
    }
    case 1: {
        GCombo c;
        setUp(c);
        engine->OnPaint_GCombo(&c, &state);
        break;
    }
    case 2: {
        GListColumn *col = 0;
        if (d.Bool())
        {
            static const char *kNames[] = {0, "", "Name", "A much longer column name than fits"};
            const char *name = kNames[d.Int(0, 3)];
            col = new GListColumn(name, d.Bool() ? 0 : textFont);
            col->Value(d.Pick(kValues, 6));
        }
        engine->OnPaint_GListColumn(col, &state);
        delete col;
        break;
    }
    default: {
        GEdit e;
        setUp(e);
        engine->OnPaint_GEdit(&e, &state);
        break;
    }
    }
    FUZZ_CHECK(state.Rect == rectBefore, "the painter changed the state's Rect");

    // The painter's heap: its off-screen surface (4 bytes a pixel, rows
    // padded to 4 bytes), two or three paths (the face's shape, of the
    // client rectangle's height, or the whole surface's) of a few chains,
    // their crossing tables and the fills' working block (GPath.h).
    long long memW = kind == 2 ? (long long)state.Rect.x2 - state.Rect.x1 + 1 : w;
    long long memH = kind == 2 ? (long long)state.Rect.y2 - state.Rect.y1 + 1 : h;
    bool made = memW > 0 && memH > 0 && memH <= GMemDC::kMaxPixels / memW;
    long long rows = std::max(llabs((long long)client.y2 - client.y1), made ? memH : 0) + 12;
    long long tables = std::min(8 * rows, (long long)kMaxPathRows * 3) * kTableRowBytes;
    long long fills = made ? FillWorkBytes(true, memW, 8) : 0;
    long long allowed = (made ? memW * memH * 4 : 0) + fills + tables + (1 << 20);
    long long rise = HeapPeak() - base;
    FUZZ_CHECK(rise <= allowed, "a %dx%d painter (kind %d) took %lld bytes of heap, allowed %lld", w, h, kind, rise,
               allowed);

    // A failure the painter did not consume must not reach the next input.
    if (failCreate)
    {
        GMemDC drain;
        drain.Create(1, 1, 32);
    }
    CheckGuards(target, "a painter");
    CheckNoAsserts("a painter");
    delete engine;
    delete str;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TestHook_QuietAsserts(true);
    HeapCountInstall();
    // The host's graphics device makes its tables at first use, once per
    // process; made here, they do not count against the first painter.
    GdcDevice::GetInst();
    App = new GApp(true);
    OtherFont = new GFont(20, false, true);
    void *lib = dlopen(PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
    {
        fprintf(stderr, "cannot load the plug-in %s: %s\n", PLUGIN_PATH, dlerror());
        abort();
    }
    Create = (CreateSkinEngineFn)dlsym(lib, "CreateSkinEngine");
    if (!Create)
    {
        fprintf(stderr, "the plug-in has no CreateSkinEngine\n");
        abort();
    }
    FuzzListCallers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HeapInput input;
    FuzzRunInput(data, size, [&] {
        TestHook_ClearAsserts();
        TestHook_ClearDraws();
        Decoder d(data, size);
        for (int i = 0; i < 3 && d.More(); i++)
            Paint(d);
        TestHook_ResetSysColours();
        TestHook_ClearAsserts();
        TestHook_ClearDraws();
    });
    return 0;
}
