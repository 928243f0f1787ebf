// GelSkin - the gel look for push buttons, combo boxes and list column
// headers.
//
// Every painter draws into a private 32-bit off-screen surface (GMemDC) and
// copies it onto the state's surface with one Blit, so a control never shows
// half a picture. The faces are built from the vector engine: a rounded
// outline (solid brush), a rounded face (linear gel gradient) and a radial
// shading over the face (DrawBtn); the list header uses a flat gel bar
// (FillGel).
//
// Colours: host system colours and GetColour are 0x00RRGGBB; GelColours, the
// brushes and Colour(c, 32) take 0xAARRGGBB. No channel ever moves.
//
// Control sizes and text sizes come from the host and may be anything. Text
// and focus positions are computed in 64 bits and clamped into kCoordLimit
// before they become host rectangles, so no host rectangle arithmetic can
// overflow; inside that range the results are the plain int results.
#include "GelSkin.h"

#include <new>

#include "GPath.h"

#include <cmath>

namespace
{

// Layout of every painter: pixels in the off-screen surface, whose origin is
// the control's top-left corner.
const int kComboZone = 22;        // drop-down zone width, from the right edge
const int kComboIndent = 8;       // text x; left end of the text area
const int kComboGap = 3;          // between the text area and the zone
const int kComboMinTextWidth = 16; // no text and no separator at or below
const int kComboMinFocusClip = 4; // no focus box at or below this clip width
const int kComboArrowRight = 25;  // wider: arrow centre 13 from the right
const int kComboArrowInset = 13;
const int kArrowRows = 5;         // widths 9, 7, 5, 3, 1 from top to tip

// Colours of the painters.
const COLOUR kTextColour = 0x585858;       // 24-bit
const COLOUR kFocusColour = 0xB4B4B4;      // 24-bit
const COLOUR kSeparatorColour = 0xFFB4B4B4; // 32-bit
const COLOUR kArrowColour = 0x585858;      // 24-bit
const COLOUR kMagenta = 0xFF00FF;          // 24-bit, off-screen surface failed
const uint32_t kOutlineNormal = 0xFF727272;
const uint32_t kOutlineDefault = 0xFF282828;
const uint32_t kPressedTop = 0xFFC0C0C0;   // top band of the pressed gradient
const uint32_t kShadeGrey = 0x585858;      // radial shading, alpha added
const uint32_t kEdgeDark = 0xFF585858;     // gel bar bottom row
const uint32_t kEdgeLight = 0xFFC6C6C6;    // gel bar row above, right column
const COLOUR kHeaderShadowOuter = 0xC0C0C0; // 24-bit
const COLOUR kHeaderShadowInner = 0xE0E0E0; // 24-bit

const int kDisabledDarken = 230;  // KivDarken amount for disabled faces

// Host system colours the painters read.
const int kSysDisabledDark = 6;
const int kSysBase = 7;
const int kSysDisabledLight = 9;

// Host rectangles made from host-given sizes are clamped into +-kCoordLimit,
// far beyond any surface (a GMemDC holds at most 2^26 pixels), so that the
// host's own rectangle arithmetic (X(), Size, Offset) cannot overflow.
const long long kCoordLimit = 1LL << 30;

int ClampCoord(long long v)
{
    if (v > kCoordLimit)
        return (int)kCoordLimit;
    if (v < -kCoordLimit)
        return (int)-kCoordLimit;
    return (int)v;
}

// Floor of v / 2 (the arithmetic shift right by one).
long long HalfFloor(long long v)
{
    return v >> 1;
}

// The colour table answered by GetColour, 0x00RRGGBB.
const COLOUR kColourTable[] = {
    0x000000, 0x585858, 0xB4B4B4, 0xDEDEDE, 0xFFFFFF, 0x404040, 0x808080,
    0xD8D8D8, 0xF6F6F6, 0xFFFFFF, 0xD8D8D8, 0xFFFFFF, 0x161616, 0x4A59A5,
    0xFFFFFF, 0x000080, 0xFFFFFF, 0x808080, 0x404040, 0xDEDEDE, 0x000000,
};
const int kColourCount = (int)(sizeof(kColourTable) / sizeof(kColourTable[0]));

// Channel arithmetic of KivLighten and KivDarken is signed 32-bit: the
// product is formed in 64 bits and wrapped to 32 (two's complement) before
// the arithmetic shift, so huge amounts wrap instead of being undefined.
int32_t Wrap32(long long v)
{
    return (int32_t)(uint32_t)(unsigned long long)v;
}

// The first laid-out text of a paint request, or null.
GDisplayString *FirstText(GSkinState *State)
{
    return State->Text ? State->Text[0] : 0;
}

// Switches a view that uses the application's normal font to the bold one.
// Identity comparison: a view with any other font keeps it.
void SwitchToBold(GView *View)
{
    GApp *App = GApp::ObjInstance();
    if (App && View->GetFont() == App->NormalFont)
        View->SetFont(App->BoldFont);
}

// Start of the button and combo box painters: the off-screen surface of the
// view's size, or, when it cannot be made, the state's surface filled with
// magenta and false (no font switch then). Then the font switch and the
// background in system colour 7.
bool BeginOffscreen(GView *View, GSkinState *State, GMemDC &Mem)
{
    if (!Mem.Create(View->X(), View->Y(), 32, 0, false))
    {
        if (State->Surface)
        {
            State->Surface->Colour(kMagenta, 24);
            State->Surface->Rectangle(0);
        }
        return false;
    }

    SwitchToBold(View);

    Mem.Colour(KivColour(kSysBase), 24);
    Mem.Rectangle(0);
    return true;
}

// Text colours of the painters: enabled grey, or the disabled pair. Each
// Draw is told its clip (null: none).
void DrawText(GDisplayString *T, GSurface *Mem, bool Enabled, int x, int y, GRegion *Clip)
{
    GFont *Font = T->GetFont();
    if (Font)
        Font->Transparent(true);
    if (Enabled)
    {
        if (Font)
            Font->Colour(kTextColour, KivColour(kSysBase));
        T->Draw(Mem, x, y, Clip);
    }
    else
    {
        // A light copy one pixel right and down, the dark copy on top.
        if (Font)
            Font->Colour(KivColour(kSysDisabledLight), KivColour(kSysBase));
        T->Draw(Mem, ClampCoord((long long)x + 1), ClampCoord((long long)y + 1), Clip);
        if (Font)
            Font->Colour(KivColour(kSysDisabledDark), KivColour(kSysBase));
        T->Draw(Mem, x, y, Clip);
    }
}

// Fills the path with a linear gel gradient from Top to Bottom. Down selects
// the pressed table: a grey band over the first tenth and the hard edge at
// 0.6 instead of 0.5. The third and fourth stops lie 0.001 apart, less than
// one ramp entry, which makes the hard edge.
void FillGelGradient(GPath &Path, GSurface *Target, GPointF &Top, GPointF &Bottom,
                     const uint32_t *C, bool Down)
{
    GBlendStop Stops[5];
    int Count;
    if (Down)
    {
        Stops[0].Pos = 0.0;   Stops[0].Colour = kPressedTop;
        Stops[1].Pos = 0.1;   Stops[1].Colour = C[0];
        Stops[2].Pos = 0.6;   Stops[2].Colour = C[1];
        Stops[3].Pos = 0.601; Stops[3].Colour = C[2];
        Stops[4].Pos = 1.0;   Stops[4].Colour = C[3];
        Count = 5;
    }
    else
    {
        Stops[0].Pos = 0.0;   Stops[0].Colour = C[0];
        Stops[1].Pos = 0.5;   Stops[1].Colour = C[1];
        Stops[2].Pos = 0.501; Stops[2].Colour = C[2];
        Stops[3].Pos = 1.0;   Stops[3].Colour = C[3];
        Count = 4;
    }
    GLinearBlendBrush Brush(Top, Bottom, Count, Stops);
    Path.Fill(Target, Brush);
}


// Fills the face path with the radial shading: clear grey from the centre
// out to Ratio of the way to the face's top left corner, then grey of alpha
// 50 (128 pressed) at the corner. F2 is the face rectangle, w x h its size.
void FillShading(GPath &Face, GSurface *Target, GRectF &F2, double w, double h, double Ratio, bool Down)
{
    uint32_t A = Down ? 128 : 50;
    GBlendStop Shade[2];
    Shade[0].Pos = Ratio;
    Shade[0].Colour = kShadeGrey;
    Shade[1].Pos = 1.0;
    Shade[1].Colour = (A << 24) | kShadeGrey;
    GPointF Centre(F2.x1 + w / 2.0, F2.y1 + h / 2.0);
    GPointF Rim(F2.x1, F2.y1);
    GRadialBlendBrush Brush(Centre, Rim, 2, Shade);
    Face.Fill(Target, Brush);
}

} // namespace

// ---------------------------------------------------------------------------
// Contract
// ---------------------------------------------------------------------------

GelSkin::GelSkin(GApp *App)
{
    (void)App;
    uint32_t Base = (KivColour(kSysBase) & 0x00FFFFFF) | 0xFF000000;
    GelColours[0] = KivLighten(Base, 243);
    GelColours[1] = KivLighten(Base, 134);
    GelColours[2] = KivLighten(Base, 0);
    GelColours[3] = 0xFFFFFFFF;
}

GelSkin::~GelSkin()
{
}

unsigned int GelSkin::GetFeatures()
{
    // Bit 0 colour scheme, 1 push buttons, 7 combo boxes, 12 list headers.
    return 0x1083;
}

COLOUR GelSkin::GetColour(int Index)
{
    if (Index < 0 || Index >= kColourCount)
        return 0;
    return kColourTable[Index];
}

uint32_t GelSkin::KivLighten(uint32_t Colour, int Amount)
{
    uint32_t Out = Colour & 0xFF000000;
    for (int Shift = 0; Shift <= 16; Shift += 8)
    {
        int32_t c = (int32_t)((Colour >> Shift) & 0xFF);
        int32_t d = Wrap32((long long)(255 - c) * Amount) >> 8;
        Out |= ((uint32_t)Wrap32((long long)c + d) & 0xFF) << Shift;
    }
    return Out;
}

uint32_t GelSkin::KivDarken(uint32_t Colour, int Amount)
{
    uint32_t Out = Colour & 0xFF000000;
    for (int Shift = 0; Shift <= 16; Shift += 8)
    {
        int32_t c = (int32_t)((Colour >> Shift) & 0xFF);
        int32_t d = Wrap32((long long)c * Amount) >> 8;
        Out |= ((uint32_t)d & 0xFF) << Shift;
    }
    return Out;
}

// ---------------------------------------------------------------------------
// Shared drawing operations
// ---------------------------------------------------------------------------

// Picture of a normal face, k = 1 (default buttons: k = 2, radius 4):
//
//   outline  RoundRect (x1, y1)-(x2, y2 + 1), radius 6, solid grey
//   face     RoundRect (x1 + k, y1 + k)-(x2 - k, y2 + 1 - k), radius 6 - k,
//            top-left one more pixel inwards when pressed
//   gradient vertical over the face, gel stops
//   shading  radial about the face centre, transparent up to Ratio of half
//            the face diagonal, then grey rising to alpha 50 (128 pressed)
//
// The outline stays visible as a ring of k pixels around the face.
void GelSkin::DrawBtn(GView *View, GSurface *Target, bool Down, bool Default)
{
    GRegion R = View->ClientRect();

    {
        GRectF F1(R);
        F1.y2 += 1.0;
        GPath Outline(true);
        Outline.RoundRect(F1, 6.0);
        GSolidBrush Brush(Default ? kOutlineDefault : kOutlineNormal);
        Outline.Fill(Target, Brush);
    }

    GRectF F2(R);
    F2.y2 += 1.0;
    int k = Default ? 2 : 1;
    F2.Size(k, k);
    if (Down)
    {
        F2.x1 += 1.0;
        F2.y1 += 1.0;
    }
    GPath Face(true);
    Face.RoundRect(F2, 6 - k);

    uint32_t C[4];
    bool Enabled = View->Enabled();
    for (int i = 0; i < 4; i++)
        C[i] = Enabled ? GelColours[i] : KivDarken(GelColours[i], kDisabledDarken);

    GPointF Top(F2.x1, F2.y1), Bottom(F2.x1, F2.y2);
    FillGelGradient(Face, Target, Top, Bottom, C, Down);

    double w = F2.X(), h = F2.Y();
    // Faces narrower than 32.5 get 0.6. A face of width 0 would give
    // -13 / 0 = -infinity, which the clamp also turns into 0.6; it is taken
    // directly so no division by zero happens.
    double Ratio = w != 0.0 ? (w - 13.0) / w : 0.6;
    if (Ratio < 0.6)
        Ratio = 0.6;
    FillShading(Face, Target, F2, w, h, Ratio, Down);
}

// The bar covers the whole of Target:
//
//   rows 0 .. H-3   gel gradient (columns 0 .. W-2)
//   row  H-2        light grey, columns 0 .. W-2
//   row  H-1        dark grey, full width
//   column W-1      light grey, rows 0 .. H-2
void GelSkin::FillGel(GSurface *Target, bool Down)
{
    if (!Target)
        return;
    int W = Target->X(), H = Target->Y();

    // A surface without pixels (0 x 0) has nothing the fill could reach;
    // its degenerate gradient axis is not built at all. The edge lines are
    // drawn in every case and clip to nothing there.
    if (W > 0 && H > 0)
    {
        GPath Bar(true);
        Bar.Rectangle(0, 0, W, H);
        GPointF Top(0, 0), Bottom(0, H);
        FillGelGradient(Bar, Target, Top, Bottom, GelColours, Down);
    }

    Target->Colour(kEdgeDark, 32);
    Target->Line(0, H - 1, W - 1, H - 1);
    Target->Colour(kEdgeLight, 32);
    Target->Line(0, H - 2, W - 2, H - 2);
    Target->Line(W - 1, 0, W - 1, H - 2);
}

// Scaled face: the unit picture above with every length times s. In unit
// pixels the outline spans x1 .. x2 (it stops at the last column's left
// edge) and y1 .. y2 + 1; in device pixels it stops one unit, s pixels,
// short of the right edge: x1 .. x2 + 1 - s.
void GelSkin::DrawBtn(GView *View, GSurface *Target, bool Down, bool Default, double Scale)
{
    if (!(Scale > 0.0) || !std::isfinite(Scale) || Scale == 1.0)
    {
        DrawBtn(View, Target, Down, Default);
        return;
    }
    const double s = Scale;
    GRegion R = View->ClientRect();

    GRectF F1(R.x1, R.y1, R.x2 + 1.0 - s, R.y2 + 1.0);
    {
        GPath Outline(true);
        Outline.RoundRect(F1, 6.0 * s);
        GSolidBrush Brush(Default ? kOutlineDefault : kOutlineNormal);
        Outline.Fill(Target, Brush);
    }

    int k = Default ? 2 : 1;
    GRectF F2(F1);
    F2.Size(k * s, k * s);
    if (Down)
    {
        F2.x1 += s;
        F2.y1 += s;
    }
    GPath Face(true);
    Face.RoundRect(F2, (6 - k) * s);

    uint32_t C[4];
    bool Enabled = View->Enabled();
    for (int i = 0; i < 4; i++)
        C[i] = Enabled ? GelColours[i] : KivDarken(GelColours[i], kDisabledDarken);

    GPointF Top(F2.x1, F2.y1), Bottom(F2.x1, F2.y2);
    FillGelGradient(Face, Target, Top, Bottom, C, Down);

    double w = F2.X(), h = F2.Y();
    double Ratio = w > 0.0 ? (w - 13.0 * s) / w : 0.6;
    if (!(Ratio >= 0.6))
        Ratio = 0.6;
    FillShading(Face, Target, F2, w, h, Ratio, Down);
}

// Scaled bar: the gradient over the whole surface, then the edge bands s
// pixels wide (anti-aliased where s is fractional), in the unit order: the
// dark bottom band, the light band above it, the light right band.
void GelSkin::FillGel(GSurface *Target, bool Down, double Scale)
{
    if (!(Scale > 0.0) || !std::isfinite(Scale) || Scale == 1.0)
    {
        FillGel(Target, Down);
        return;
    }
    if (!Target)
        return;
    const double s = Scale;
    double W = Target->X(), H = Target->Y();
    if (W <= 0 || H <= 0)
        return;

    {
        GPath Bar(true);
        Bar.Rectangle(0, 0, W, H);
        GPointF Top(0, 0), Bottom(0, H);
        FillGelGradient(Bar, Target, Top, Bottom, GelColours, Down);
    }
    struct Band { double x1, y1, x2, y2; uint32_t Colour; };
    const Band Bands[] = {
        {0, H - s, W, H, kEdgeDark},
        {0, H - 2 * s, W - s, H - s, kEdgeLight},
        {W - s, 0, W, H - s, kEdgeLight},
    };
    for (const Band &b : Bands)
    {
        GPath P(true);
        P.Rectangle(b.x1, b.y1, b.x2, b.y2);
        GSolidBrush Brush(b.Colour);
        P.Fill(Target, Brush);
    }
}

// ---------------------------------------------------------------------------
// Painters
// ---------------------------------------------------------------------------

// Button: background, face, centred text (one pixel right and down while
// pressed), focus box round the text, one Blit.
void GelSkin::OnPaint_GButton(GButton *Btn, GSkinState *State)
{
    if (!Btn || !State)
        return;
    int W = Btn->X(), H = Btn->Y();

    GMemDC Mem(0, 0, 0);
    if (!BeginOffscreen(Btn, State, Mem))
        return;

    bool Down = Btn->Value() != 0;
    DrawBtn(Btn, &Mem, Down, Btn->Default());

    if (GDisplayString *T = FirstText(State))
    {
        long long tx = T->X(), ty = T->Y();
        long long Off = Down ? 1 : 0;
        long long x = HalfFloor(W - tx) + Off;
        long long y = HalfFloor(H - ty) + Off;

        DrawText(T, &Mem, Btn->Enabled(), ClampCoord(x), ClampCoord(y), 0);

        if (Btn->Focus())
        {
            GRegion Focus(ClampCoord(x - 2), ClampCoord(y), ClampCoord(x + tx + 1),
                          ClampCoord(y + ty - 2));
            Mem.Colour(kFocusColour, 24);
            Mem.Box(&Focus);
        }
    }

    if (State->Surface)
        State->Surface->Blit(0, 0, &Mem, 0);
}

// Combo box: one unpressed face over the whole box, text clipped to the text
// area, separator at 22 from the right, arrow in the drop-down zone:
//
//   | 8 | text area | 3 | sep | ... 22 ... |
//                             ^ column MW - 22
//   arrow: five rows, 9 .. 1 pixels wide, tip at row (MH + 4) >> 1
void GelSkin::OnPaint_GCombo(GCombo *Cbo, GSkinState *State)
{
    if (!Cbo || !State)
        return;
    int W = Cbo->X(), H = Cbo->Y();

    GMemDC Mem(0, 0, 0);
    if (!BeginOffscreen(Cbo, State, Mem))
        return;

    DrawBtn(Cbo, &Mem, false, false);

    int MW = Mem.X(), MH = Mem.Y();
    if (W > kComboMinTextWidth)
    {
        if (GDisplayString *T = FirstText(State))
        {
            long long tx = T->X(), ty = T->Y();
            long long y = HalfFloor(H - ty);

            const GRegion &Client = Cbo->ClientRect();
            GRegion Clip(ClampCoord((long long)Client.x1 + kComboIndent), Client.y1,
                         ClampCoord((long long)Client.x2 - kComboGap - kComboZone), Client.y2);

            DrawText(T, &Mem, Cbo->Enabled(), kComboIndent, ClampCoord(y), &Clip);

            if (Cbo->Focus() && (long long)Clip.x2 - Clip.x1 + 1 > kComboMinFocusClip)
            {
                GRegion Focus(kComboIndent - 2, ClampCoord(y), ClampCoord(kComboIndent + tx + 1),
                              ClampCoord(y + ty - 2));
                Clip.Size(-2, 0);
                Focus.Bound(&Clip);
                Mem.Colour(kFocusColour, 24);
                Mem.Box(&Focus);
            }
        }

        Mem.Colour(kSeparatorColour, 32);
        Mem.Line(MW - kComboZone, 1, MW - kComboZone, MH - 2);
    }

    Mem.Colour(kArrowColour, 24);
    int cx = MW > kComboArrowRight ? MW - kComboArrowInset : MW / 2;
    int cy = (MH + 4) >> 1;
    for (int i = 0; i < kArrowRows; i++)
        Mem.Line(cx - i, cy - i, cx + i, cy - i);

    if (State->Surface)
        State->Surface->Blit(0, 0, &Mem, 0);
}

// List column header: gel bar of the header's size, inner shadow on the left
// while the column is down, the column's own content inset by 2, one Blit at
// the header's place.
void GelSkin::OnPaint_GListColumn(GListColumn *Col, GSkinState *State)
{
    if (!State)
        return;

    // The header's size, computed wide so that no rectangle can overflow;
    // the same as Rect.X() and Rect.Y() for every rectangle a surface can
    // have. R is the rectangle moved to the off-screen origin.
    const GRegion &Rect = State->Rect;
    int W = ClampCoord((long long)Rect.x2 - Rect.x1 + 1);
    int H = ClampCoord((long long)Rect.y2 - Rect.y1 + 1);
    GMemDC Mem(W, H, 32);
    GRegion R(0, 0, W - 1, H - 1);

    bool Down = Col && Col->Value() != 0;
    FillGel(&Mem, Down);

    if (Col && Col->Value() != 0)
    {
        Mem.Colour(kHeaderShadowOuter, 24);
        Mem.Line(R.x1, R.y1, R.x1, R.y2 - 1);
        Mem.Colour(kHeaderShadowInner, 24);
        Mem.Line(R.x1 + 1, R.y1 + 1, R.x1 + 1, R.y2 - 2);
    }

    R.Size(2, 2);
    if (Col)
        Col->OnPaint_Content(&Mem, R, false);

    if (State->Surface)
        State->Surface->Blit(Rect.x1, Rect.y1, &Mem, 0);
}

// ---------------------------------------------------------------------------
// Plug-in entry
// ---------------------------------------------------------------------------

// A plain C entry: no exception may reach the host through it. Without
// memory for the engine the host gets null.
extern "C" SKIN_API GSkinEngine *CreateSkinEngine(GApp *App)
{
    return new (std::nothrow) GelSkin(App);
}
