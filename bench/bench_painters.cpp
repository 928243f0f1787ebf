// The skin's drawing operations and painters, each against a cairo twin that
// draws the same picture.
//
//   gel/DrawBtn     the face of a 75 x 23 button (outline, gradient face,
//                   radial shading) into a surface made once, paths and
//                   brushes built each time
//   gel/FillGel     the 80 x 20 header bar (gradient and edge lines) into a
//                   surface made once
//   paint/...       a whole painter: off-screen surface made and released per
//                   call, background, face or bar, box text, decorations, and
//                   the copy onto the state's surface
//
// The engine comes from CreateSkinEngine with a box-font GApp, so text is a
// box of known size in both twins. Surfaces are never cleared by the rows
// themselves; the painters clear their own off-screen surfaces, and the
// cairo twins do the same.
#include "BenchCommon.h"

#include "host/TestHooks.h"
#include "skin/GelSkin.h"

#include <algorithm>
#include <string>

namespace {

// Host colours the painters use, as the stand-in host's default table has
// them: system colour 7 (background) and the text colour.
const uint32_t kBackground = 0xD8D8D8;
const uint32_t kTextColour = 0x585858;

const int kBtnW = 75, kBtnH = 23;
const int kCboW = 100, kCboH = 22;
const int kColW = 80, kColH = 20;
// The button's and the combo box's text: a 40 x 13 box.
const int kTextW = 40, kTextH = 13;

struct SkinSetup
{
    GApp *App;
    GelSkin *Skin;
    uint32_t Gel[4];
};

SkinSetup Setup;

// The host records every text drawn; the record is emptied now and then so
// that it does not grow with the iterations.
inline void TrimDrawRecord(int64_t Iteration)
{
    if ((Iteration & 1023) == 0)
        TestHook_ClearDraws();
}

// The text box clipped to a rectangle given by inclusive edges, as a cairo
// rectangle; nothing when the two do not meet.
void CairoClippedBox(cairo_t *Cr, int x, int y, int w, int h, const GRegion &Clip)
{
    int x1 = std::max(x, Clip.x1), y1 = std::max(y, Clip.y1);
    int x2 = std::min(x + w - 1, Clip.x2), y2 = std::min(y + h - 1, Clip.y2);
    if (x1 <= x2 && y1 <= y2)
        cairo_rectangle(Cr, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
}

// --- face and bar ------------------------------------------------------------

void OursDrawBtn(benchmark::State &State)
{
    GButton Btn;
    Btn.SetPos(GRegion(0, 0, kBtnW - 1, kBtnH - 1));
    Btn.Enabled(true);
    OurSurface S(kBtnW, kBtnH);
    for (auto _ : State)
        Setup.Skin->DrawBtn(&Btn, &S.Dc, false, false);
    DumpPicture(S.Dc);
    SetPixelRate(State, kBtnW * kBtnH);
}

void CairoDrawBtn(benchmark::State &State)
{
    CairoSurface S(kBtnW, kBtnH);
    GRegion Client(0, 0, kBtnW - 1, kBtnH - 1);
    for (auto _ : State)
        CairoGelFace(S.Cr, Client, Setup.Gel);
    DumpPicture(S.Surface);
    SetPixelRate(State, kBtnW * kBtnH);
}

void OursFillGel(benchmark::State &State)
{
    OurSurface S(kColW, kColH);
    for (auto _ : State)
        Setup.Skin->FillGel(&S.Dc, false);
    DumpPicture(S.Dc);
    SetPixelRate(State, kColW * kColH);
}

void CairoFillGel(benchmark::State &State)
{
    CairoSurface S(kColW, kColH);
    for (auto _ : State)
        CairoGelBar(S.Cr, kColW, kColH, Setup.Gel);
    DumpPicture(S.Surface);
    SetPixelRate(State, kColW * kColH);
}

// --- whole painters ----------------------------------------------------------

// A cairo off-screen surface of one paint call, copied onto Target (a context
// on the state's surface with the SOURCE operator) at (x, y) and released.
void CairoBlitAndRelease(cairo_t *Target, cairo_surface_t *Mem, int x, int y)
{
    cairo_set_source_surface(Target, Mem, x, y);
    cairo_paint(Target);
    cairo_set_source_rgb(Target, 0, 0, 0);
    cairo_surface_destroy(Mem);
}

// A whole paint call of a button or combo box (Ctrl), W x H, with a box
// text, through the engine's virtual painter Paint.
template <class Ctrl>
void OursPaint(benchmark::State &State, int W, int H, const char *Name,
               void (GSkinEngine::*Paint)(Ctrl *, GSkinState *))
{
    Ctrl C;
    C.SetPos(GRegion(0, 0, W - 1, H - 1));
    C.Enabled(true);
    C.SetFont(Setup.App->NormalFont);
    OurSurface Target(W, H);
    GDisplayString Text(Setup.App->NormalFont, Name, kTextW, kTextH);
    GDisplayString *Texts[1] = {&Text};
    GSkinState St;
    St.Surface = &Target.Dc;
    St.Text = Texts;
    int64_t i = 0;
    for (auto _ : State)
    {
        (Setup.Skin->*Paint)(&C, &St);
        TrimDrawRecord(i++);
    }
    TestHook_ClearDraws();
    DumpPicture(Target.Dc);
    SetPixelRate(State, W * H);
}

void OursButton(benchmark::State &State)
{
    OursPaint<GButton>(State, kBtnW, kBtnH, "Button", &GSkinEngine::OnPaint_GButton);
}

void CairoButton(benchmark::State &State)
{
    CairoSurface Target(kBtnW, kBtnH);
    cairo_set_operator(Target.Cr, CAIRO_OPERATOR_SOURCE);
    GRegion Client(0, 0, kBtnW - 1, kBtnH - 1);
    int Tx = (kBtnW - kTextW) >> 1, Ty = (kBtnH - kTextH) >> 1;
    for (auto _ : State)
    {
        cairo_surface_t *Mem = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kBtnW, kBtnH);
        cairo_t *Cr = cairo_create(Mem);
        CairoSetRgb(Cr, kBackground);
        cairo_paint(Cr);
        CairoGelFace(Cr, Client, Setup.Gel);
        CairoSetRgb(Cr, kTextColour);
        cairo_rectangle(Cr, Tx, Ty, kTextW, kTextH);
        cairo_fill(Cr);
        cairo_destroy(Cr);
        CairoBlitAndRelease(Target.Cr, Mem, 0, 0);
    }
    DumpPicture(Target.Surface);
    SetPixelRate(State, kBtnW * kBtnH);
}

void OursCombo(benchmark::State &State)
{
    OursPaint<GCombo>(State, kCboW, kCboH, "Combo", &GSkinEngine::OnPaint_GCombo);
}

void CairoCombo(benchmark::State &State)
{
    CairoSurface Target(kCboW, kCboH);
    cairo_set_operator(Target.Cr, CAIRO_OPERATOR_SOURCE);
    GRegion Client(0, 0, kCboW - 1, kCboH - 1);
    // Text at (8, y) clipped to the text area; separator 22 from the right;
    // arrow of five rows centred 13 from the right, tip at (H + 4) / 2.
    int Ty = (kCboH - kTextH) >> 1;
    GRegion Clip(Client.x1 + 8, Client.y1, Client.x2 - 25, Client.y2);
    int Cx = kCboW - 13, Cy = (kCboH + 4) >> 1;
    for (auto _ : State)
    {
        cairo_surface_t *Mem = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCboW, kCboH);
        cairo_t *Cr = cairo_create(Mem);
        CairoSetRgb(Cr, kBackground);
        cairo_paint(Cr);
        CairoGelFace(Cr, Client, Setup.Gel);
        CairoSetRgb(Cr, kTextColour);
        CairoClippedBox(Cr, 8, Ty, kTextW, kTextH, Clip);
        cairo_fill(Cr);
        CairoSetArgb(Cr, 0xFFB4B4B4);
        cairo_rectangle(Cr, kCboW - 22, 1, 1, kCboH - 2);
        cairo_fill(Cr);
        CairoSetRgb(Cr, 0x585858);
        for (int k = 0; k < 5; k++)
            cairo_rectangle(Cr, Cx - k, Cy - k, 2 * k + 1, 1);
        cairo_fill(Cr);
        cairo_destroy(Cr);
        CairoBlitAndRelease(Target.Cr, Mem, 0, 0);
    }
    DumpPicture(Target.Surface);
    SetPixelRate(State, kCboW * kCboH);
}

void OursListColumn(benchmark::State &State)
{
    GListColumn Col("Name");
    OurSurface Target(kColW, kColH);
    GSkinState St;
    St.Surface = &Target.Dc;
    St.Rect = GRegion(0, 0, kColW - 1, kColH - 1);
    int64_t i = 0;
    for (auto _ : State)
    {
        Setup.Skin->OnPaint_GListColumn(&Col, &St);
        TrimDrawRecord(i++);
    }
    TestHook_ClearDraws();
    DumpPicture(Target.Dc);
    SetPixelRate(State, kColW * kColH);
}

void CairoListColumn(benchmark::State &State)
{
    // The column's name as the host lays it out, drawn in black inside the
    // content area (2, 2)-(W - 3, H - 3): 3 pixels in, centred vertically.
    GListColumn Col("Name");
    int Tw = Col.GetText() ? Col.GetText()->X() : 0;
    int Th = Col.GetText() ? Col.GetText()->Y() : 0;
    GRegion Content(2, 2, kColW - 3, kColH - 3);
    int Tx = Content.x1 + 3, Ty = Content.y1 + ((Content.Y() - Th) >> 1);

    CairoSurface Target(kColW, kColH);
    cairo_set_operator(Target.Cr, CAIRO_OPERATOR_SOURCE);
    for (auto _ : State)
    {
        cairo_surface_t *Mem = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kColW, kColH);
        cairo_t *Cr = cairo_create(Mem);
        CairoGelBar(Cr, kColW, kColH, Setup.Gel);
        CairoSetRgb(Cr, 0x000000);
        CairoClippedBox(Cr, Tx, Ty, Tw, Th, Content);
        cairo_fill(Cr);
        cairo_destroy(Cr);
        CairoBlitAndRelease(Target.Cr, Mem, 0, 0);
    }
    DumpPicture(Target.Surface);
    SetPixelRate(State, kColW * kColH);
}

}  // namespace

void RegisterPainterRows()
{
    // One application and one engine for the whole run (ReleasePainterRows
    // ends them).
    Setup.App = new GApp(true);
    Setup.Skin = static_cast<GelSkin *>(CreateSkinEngine(Setup.App));
    std::copy(Setup.Skin->GelColours, Setup.Skin->GelColours + 4, Setup.Gel);

    RegisterPair("gel/DrawBtn_75x23", OursDrawBtn, CairoDrawBtn);
    RegisterPair("gel/FillGel_80x20", OursFillGel, CairoFillGel);
    RegisterPair("paint/GButton_75x23", OursButton, CairoButton);
    RegisterPair("paint/GCombo_100x22", OursCombo, CairoCombo);
    RegisterPair("paint/GListColumn_80x20", OursListColumn, CairoListColumn);
}

void ReleasePainterRows()
{
    delete Setup.Skin;
    delete Setup.App;
    Setup.Skin = nullptr;
    Setup.App = nullptr;
}
