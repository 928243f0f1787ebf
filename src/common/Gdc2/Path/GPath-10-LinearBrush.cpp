// Linear blend brush: the ramp colour at each pixel's position along the
// axis Pt[0] .. Pt[1].
//
// Units: positions in 16.16 fixed point per pixel; ramp indices 0..255.
// Invariants: the alpha byte of a pixel is never written.
#include "GPath-Internal.h"
#include "GPath-13-Kernels.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("align-loops=32")
#endif

// ---------------------------------------------------------------------------
// Linear blend brush
// ---------------------------------------------------------------------------

// Reported check of the linear brush's device, at its fixed line.
static const int kLineLinearNoDevice = 1853;

// Limit of the 64-bit 16.16 position at the start of a span, 2^61. With a
// step of at most 2^31 - 1 and fewer than 2^31 steps the running position
// stays below 2^62: no overflow anywhere along a span.
static const double kMaxSpanStartFixed = 2305843009213693952.0;

// Largest 16.16 position whose ramp index (F * 255) >> 16 is still 255.
static const int64_t kLastFixedInRamp = 65793;

// Truncation toward zero into -Limit .. Limit, NaN giving 0.
static inline int64_t TruncSat64(double v, double Limit)
{
    if (!(v == v))
        return 0;
    if (v >= Limit)
        return (int64_t)Limit;
    if (v <= -Limit)
        return -(int64_t)Limit;
    return (int64_t)v;
}

// Ramp index of a 16.16 position F: (F * 255) >> 16 (the integer part of
// 255 * position, rounded toward minus infinity), clamped to 0..255. Every
// F < 0 gives an index below 0 and every F > kLastFixedInRamp one above
// 255, so F is clamped first and the product is small.
static inline int LinearRampIndex(int64_t F)
{
    const int64_t Clamped = F < 0 ? 0 : (F > kLastFixedInRamp ? kLastFixedInRamp : F);
    return (int)((Clamped * 255) >> 16);
}

GLinearBlendBrush::GLinearBlendBrush(GPointF &a, GPointF &b, int Count, GBlendStop *Stop)
    : GBlendBrush(Count, Stop), FillHandOff(0), FillDiv(0), FillStep(0), FillBlend8(false), FillReplace(false)
{
    Pt[0] = a;
    Pt[1] = b;
}

// The turn of a gradient axis (dx, dy): c = cos(-a), s = sin(-a) with
// a = atan2(dy, dx). The same axis gives the same three library results, so
// the last axis and its turn are kept per thread (a painter builds the same
// gradient on every paint) and an axis bit-identical to it takes the kept
// values instead of the three calls.
// (AxisTurnMemo: the thread's record, GPath-Internal.h.)
static void TurnOfAxis(double dx, double dy, double &c, double &s)
{
    uint64_t Dx, Dy;
    memcpy(&Dx, &dx, sizeof(Dx));
    memcpy(&Dy, &dy, sizeof(Dy));
    ThreadRecord *t = ThisThread();
    AxisTurnMemo Own = {0, 0, 0.0, 0.0, false};
    AxisTurnMemo &m = t ? t->AxisTurn : Own;
    if (!m.Valid || m.Dx != Dx || m.Dy != Dy)
    {
        const double Angle = atan2(dy, dx);
        m.C = cos(-Angle);
        m.S = sin(-Angle);
        m.Dx = Dx;
        m.Dy = Dy;
        m.Valid = true;
    }
    c = m.C;
    s = m.S;
}

// Position of (x, y): Base + IncX * x + IncY * y, in gradient lengths from
// Pt[0] along Pt[0] -> Pt[1]. The reference points (0, 0), (1, 0), (0, 1)
// are moved to the start point's frame and turned onto the gradient's axis;
// their x coordinates over Len give the formula. Start and end point equal
// (Len = 0): the gradient has no direction and the whole plane counts as
// its end, position 1, so every covered pixel takes Lut[255], as a radial
// brush of zero radius does.
bool GLinearBlendBrush::Start(GRopArgs &a)
{
    if (!GBlendBrush::Start(a))
        return false;

    const double dx = Pt[1].x - Pt[0].x;
    const double dy = Pt[1].y - Pt[0].y;
    const double Len = sqrt(dx * dx + dy * dy);
    if (Len == 0)
    {
        Base = 1.0;
        IncX = 0.0;
        IncY = 0.0;
        return true;
    }

    // Translate and Rotate written out, with the cosine and sine of the
    // turn taken once for the three points (Rotate takes them per point;
    // the same values and the same products give the same x).
    double c, s;
    TurnOfAxis(dx, dy, c, s);
    GPointF Ref[3] = {GPointF(0, 0), GPointF(1, 0), GPointF(0, 1)};
    double RefX[3];
    for (int i = 0; i < 3; i++)
    {
        const double ox = Ref[i].x + -Pt[0].x, oy = Ref[i].y + -Pt[0].y;
        RefX[i] = ox * c - oy * s;
    }

    Base = RefX[0] / Len;
    IncX = (RefX[1] - RefX[0]) / Len;
    IncY = (RefX[2] - RefX[0]) / Len;
    return true;
}

// The walk of a linear span whose position moves along it: pixel i of the
// Length pixels from Addr (counts Count) takes ramp entry
// LinearRampIndex(F + i * Step). Blend8: the eight-pixel forms apply;
// Replace: a fully covered opaque entry replaces the pixel's colour. Kept
// out of line so that the rows of one colour, the common ones, run without
// the frame of this walk.
__attribute__((noinline)) static void SteppedLinearSpan(uint8_t *Addr, const uint8_t *Count, int Length, int64_t F,
                                                        int64_t Step, const uint32_t *Ramp, const uint8_t *Alphas,
                                                        const uint8_t *Div, bool Blend8, bool Replace)
{
    const int FullAlpha = Alphas[kFullCount];
    auto Run = [=](int i, int n) {
        uint8_t *RunAddr = Addr + 4 * (size_t)i;
        int64_t RunF = F + (int64_t)i * Step;
        for (int j = 0; j < n; j++, RunF += Step)
            BlendRampFull(RunAddr + 4 * j, Ramp[LinearRampIndex(RunF)], Replace, FullAlpha, Div);
    };
    auto Pixel = [=](int i) {
        const int c = Count[i];
        if (c)
            BlendRampColour(Addr + 4 * (size_t)i, Ramp[LinearRampIndex(F + (int64_t)i * Step)], Alphas[c], Div);
    };
    WalkSpan(Count, Length, true, Run, Pixel, [=](int i) {
        uint32_t Colours[8];
        int64_t GroupF = F + (int64_t)i * Step;
        for (int j = 0; j < 8; j++, GroupF += Step)
            Colours[j] = Ramp[LinearRampIndex(GroupF)];
        if (!Blend8 || !Vec().BlendRampColours8(Addr + 4 * (size_t)i, Count + i, Colours))
        {
            for (int j = i; j < i + 8; j++)
                Pixel(j);
        }
    });
}


// A linear span of one colour c: its covered window Lo .. Hi - 1 of the
// pixels from Pixel (counts Cover), FullLo .. FullHi - 1 the named full run
// (empty when FullLo == FullHi). A full run is stored without reading its
// counts when a full pixel takes the colour as it is (the condition of
// BlendConstantSpan's full runs), and the window's parts on either side are
// walked. Tables() gives the eight-pixel verdict of the tables, asked only
// when a side has eight pixels or more. The linear brush's Rop and the
// fill's one-colour rows (LinearFillState) both colour through this.
template <class Verdict>
static inline void LinearOneColourRow(uint8_t *Pixel, const uint8_t *Cover, int Lo, int Hi, int FullLo, int FullHi,
                                      uint32_t c, const uint8_t *Alphas, const uint8_t *Div, Verdict Tables)
{
    uint8_t *Addr = Pixel + 4 * (size_t)Lo;
    const uint8_t *Count = Cover + Lo;
    if (!(FullLo < FullHi && Div[Alphas[kFullCount] * (int)(c >> 24)] == 255))
        FullLo = FullHi = Hi;
    const bool Blend8 = (FullLo - Lo >= 8 || Hi - FullHi >= 8) && Tables();
    // An empty side has nothing to walk (a fully covered row is one run).
    // A side of fewer than eight pixels (an anti-aliased edge) is the
    // pixel loop BlendConstantSpan ends with, written here to spare the
    // call.
    auto Side = [=](uint8_t *SideAddr, const uint8_t *SideCount, int n) {
        if (n >= 8)
        {
            BlendConstantSpan(SideAddr, SideCount, n, c, Alphas, Div, Blend8);
            return;
        }
        for (int i = 0; i < n; i++)
        {
            if (SideCount[i])
                BlendRampColour(SideAddr + 4 * (size_t)i, c, Alphas[SideCount[i]], Div);
        }
    };
    if (Lo < FullLo)
        Side(Addr, Count, FullLo - Lo);
    if (FullLo < FullHi)
        StoreRunKeepAlphaAny(Pixel + 4 * (size_t)FullLo, FullHi - FullLo, c & 0x00FFFFFFu);
    if (FullHi < Hi)
        Side(Pixel + 4 * (size_t)FullHi, Cover + FullHi, Hi - FullHi);
}

// The position runs along the span in 16.16 fixed point: F at the first
// pixel from the formula, then F += Step per pixel, Step = IncX * 65536
// truncated once per span (so the position drifts by up to 1/65536 per
// pixel; every span starts exact). F is 64 bits wide; inside the 32-bit
// range it equals the 32-bit value exactly. Positions beyond that range
// (32768 gradient lengths and more, at the start or reached along a long
// span) keep their sign and select Lut[0] or Lut[255]; Step saturates at the
// 32-bit range.
//
// Inside a fill the table, Step and the verdicts come from the fill's set-up
// (GBrush::BeginFill), derived with the same expressions as below; there the
// device was present at the fill's start, so the check below would hold.
void GLinearBlendBrush::Rop(GRopArgs &a)
{
    const uint8_t *Div;
    if (InFill)
    {
        Div = FillDiv;
    }
    else
    {
        GdcDevice *Dev = GdcDevice::GetInst();
        GPATH_CHECK(Dev != 0, "GdcD", kLineLinearNoDevice);
        if (!Dev)
            return;
        Div = Dev->GetDiv255();
    }

    const double P = (double)a.x * IncX + Base + (double)a.y * IncY;
    int64_t F = TruncSat64(P * 65536.0, kMaxSpanStartFixed);
    const int64_t Step = InFill ? FillStep : TruncSat(IncX * 65536.0);
    if (a.Bits != 32)
        return;

    // Pixel i is at F + i * Step, the same integer as i additions of Step.
    // Without a step the whole span has one colour. The walk covers the
    // span's covered window Lo .. Hi - 1 only (CoveredWindow), its first
    // pixel at F + Lo * Step; the pixels outside it have count 0.
    int Lo, Hi, FullLo, FullHi;
    if (InFill)
        FillWindow(static_cast<const HandedWindow *>(FillHandOff), a, Lo, Hi, FullLo, FullHi);
    else
        CoveredWindow(a, Lo, Hi, FullLo, FullHi);
    F += (int64_t)Lo * Step;
    const int Length = Hi - Lo;
    uint8_t *Addr = a.Pixel + 4 * (size_t)Lo;
    const uint8_t *Count = a.Cover + Lo;
    const uint32_t *Ramp = Lut;
    const uint8_t *Alphas = AlphaLut;
    if (Step == 0)
    {
        const bool Fill = InFill, FillVerdict = FillBlend8;
        auto Tables = [=] { return Fill ? FillVerdict : DivTableTruncates(Div) && AlphaTableIsStandard(Alphas); };
        LinearOneColourRow(a.Pixel, a.Cover, Lo, Hi, FullLo, FullHi, Ramp[LinearRampIndex(F)], Alphas, Div, Tables);
        return;
    }
    // Mixed groups of eight are blended at once on the terms of the
    // eight-pixel forms.
    const bool Blend8 =
        Length >= 8 && (InFill ? FillBlend8 : DivTableTruncates(Div) && AlphaTableIsStandard(Alphas));
    const bool Replace = InFill ? FillReplace : Div[Alphas[kFullCount] * 255] == 255;
    SteppedLinearSpan(Addr, Count, Length, F, Step, Ramp, Alphas, Div, Blend8, Replace);
}

// The linear brush's one-colour rows inside a fill without the call of
// Rop: for a brush of exactly this class, inside the fill (InFill) on a
// 32-bit surface, with a step of 0 per pixel, each row's Rop would do just
// what LinearFillState::FillRow does with the state the fill's set-up
// derived and the brush's ramp and formula, which nothing changes during
// the fill (the scan calls only Rop, and this class's Rop changes nothing).
bool GLinearBlendBrush::TakeFillState(GBrush &b, int Bits, const uint32_t *&Ramp, const uint8_t *&Div, double &Base,
                                      double &IncX, double &IncY, bool &Blend8)
{
    if (!b.InFill || &typeid(b) != &typeid(GLinearBlendBrush) || Bits != 32)
        return false;
    const GLinearBlendBrush &l = static_cast<const GLinearBlendBrush &>(b);
    if (l.FillStep != 0)
        return false;
    Ramp = l.Lut;
    Div = l.FillDiv;
    Base = l.Base;
    IncX = l.IncX;
    IncY = l.IncY;
    Blend8 = l.FillBlend8;
    return true;
}

namespace
{

// Rop's one-colour row: the position of the span's first pixel (a.x = X,
// a.y = y) by the same expression, its ramp entry, and the same walk.
uint32_t LinearFillState::RowColour(int y) const
{
    const double P = (double)X * IncX + Base + (double)y * IncY;
    const int64_t F = TruncSat64(P * 65536.0, kMaxSpanStartFixed);
    return Lut[LinearRampIndex(F)];
}

void LinearFillState::FillRow(uint8_t *Span, const uint8_t *Cover, int y, int Lo, int Hi, int FullLo,
                              int FullHi) const
{
    const bool Verdict = Blend8;
    LinearOneColourRow(Span, Cover, Lo, Hi, FullLo, FullHi, RowColour(y), AlphaLut, Div,
                       [Verdict] { return Verdict; });
}

// Block of repeated rows: FillRow row by row in one loop (one call for the
// block, the row's span and path row stepped instead of derived; each row's
// colour is RowColour's).
void LinearFillState::FillRows(uint8_t *Span, size_t Step, int Rows, int SurfRow, double Dy, const uint8_t *Cover,
                               int Lo, int Hi, int FullLo, int FullHi) const
{
    const bool Verdict = Blend8;
    // A block covered in full (the rows of a rectangle) is its full runs
    // only: a row whose colour takes a full pixel as it is is the run store
    // of its colour, any other row the walk.
    if (Lo == FullLo && Hi == FullHi && FullHi - FullLo >= 8)
    {
        const int FullAlpha = AlphaLut[kFullCount];
        const auto Store = Vec().StoreRunKeepAlpha;
        uint8_t *Run = Span + 4 * (size_t)FullLo;
        const size_t n = (size_t)(FullHi - FullLo);
        for (int k = 0; k < Rows; k++, Span += Step, Run += Step)
        {
            const uint32_t c = RowColour((int)((double)(SurfRow + k) - Dy));
            if (Div[FullAlpha * (int)(c >> 24)] == 255)
                Store(Run, n, c & 0x00FFFFFFu);
            else
                LinearOneColourRow(Span, Cover, Lo, Hi, FullLo, FullHi, c, AlphaLut, Div, [Verdict] { return Verdict; });
        }
        return;
    }
    for (int k = 0; k < Rows; k++, Span += Step)
    {
        LinearOneColourRow(Span, Cover, Lo, Hi, FullLo, FullHi, RowColour((int)((double)(SurfRow + k) - Dy)),
                           AlphaLut, Div, [Verdict] { return Verdict; });
    }
}

}  // namespace


#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
