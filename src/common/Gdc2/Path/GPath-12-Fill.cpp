// The per-fill set-up: GPath::Fill checks its preconditions, sizes the span
// and the working block, calls Start, derives the per-fill state of the
// engine's own brushes (BeginFill) and runs one of the two scans.
//
// Units: path and surface columns and rows in pixels; working memory in
// bytes (FillWorkBytes in GPath.h).
// Invariants: a fill that cannot proceed draws nothing and calls no brush
// operation; nothing outside the brush runs between BeginFill and EndFill.
#include "GPath-Internal.h"
#include "GPath-13-Kernels.h"

// Preconditions of the scan, checked here: a device, a surface, a flattened
// path, and Bounds and translation inside the coordinate range, so that every
// row, column and quarter index below fits an int.
void GPath::Fill(GSurface *pDC, GBrush &Brush)
{
    static const int kLineNoDevice = 1184;
    if (!GdcDevice::GetInst())
    {
        GPATH_CHECK(false, "0", kLineNoDevice);
        return;
    }
    if (!pDC)
        return;
    CountIdleFill();
    if (!Point)
        Flatten();
    if (!Point)
        return;
    const double Dx = Mat.m[0], Dy = Mat.m[1];
    if (!InCoordRange(Dx) || !InCoordRange(Dy) || !InCoordRange(Bounds.x1) ||
        !InCoordRange(Bounds.y1) || !InCoordRange(Bounds.x2) || !InCoordRange(Bounds.y2))
        return;

    // The chains that take part: those with a table for this mode.
    int Chains = 0;
    for (GVector *v = Vecs.First(); v; v = Vecs.Next())
    {
        if (Aa ? v->aax != 0 : v->x != 0)
            Chains++;
    }

    // The thread's handed window, or without a record the fill's own (no
    // brush sees it then: each walks its whole span).
    ThreadRecord *Thread = ThisThread();
    HandedWindow OwnWindow = kNoWindow;
    FillFrame F;
    F.Surface = pDC;
    F.Window = Thread ? &Thread->Window : &OwnWindow;
    F.H = pDC->Y();
    F.Dy = Dy;
    F.X0 = (int)floor(Bounds.x1);
    F.X2 = (int)ceil(Bounds.x2);
    const int W = pDC->X();
    const int Bits = pDC->GetBits();

    // The span starts at the offset bounds' left edge, cut at the surface's.
    double ObX1 = Bounds.x1 + Dx;
    double ClipX1 = std::max(ObX1, 0.0);
    F.First = (int)ClipX1;
    int Shift = (int)floor(ObX1) - F.X0;   // surface column - path column
    long long Length;
    if (Aa)
    {
        // Last path column a crossing inside the bounds can count in: its
        // quarter index is at most QuarterIndex(X2).
        int Last = F.X0 + ((QuarterIndex(F.X2) - 4 * F.X0 - 1) >> 2);
        Length = std::min((long long)Last + Shift, (long long)W - 1) - F.First + 1;
    }
    else
    {
        // Last path column whose centre lies inside the bounds (c + 0.5 <
        // Bounds.x2), moved like the pixels. A right crossing at Bounds.x2
        // rounds to column Last + 1, which is not handed over.
        long long Last = (long long)ceil(Bounds.x2 - 0.5) - 1;
        Length = std::min(Last + Shift, (long long)W - 1) - F.First + 1;
    }
    if (Length > kMaxSpan)
        return;
    F.Length = (int)Length;
    F.PixelBytes = Bits >> 3;

    GBrush::GRopArgs &a = F.Set;
    a.Pixel = 0;
    a.Cover = 0;
    a.Bits = Bits;
    a.Length = F.Length;
    a.x = F.First - Shift;
    a.y = 0;
    a.Surface = 0;
    uint8_t *LastRow = (*pDC)[F.H - 1];
    a.MemEnd = LastRow ? LastRow + (long long)W * Bits / 8 : 0;

    // Working storage: waiting and active chains, the crossings (whole-pixel),
    // the coverage window of Length counts and (anti-aliased) the row of
    // packed end counts beside it (RowCounts), which is also the crossing
    // plane of 4 (Length + 1) quarter bytes; both with room for the plane
    // forms' last four-pixel step.
    // FillWorkBytes (GPath.h) is the documented bound of this block: keep
    // the two in step.
    static_assert(sizeof(ScanEdge) <= (size_t)kScanChainBytes, "chain record larger than the fill budget allows");
    size_t CoverBytes = Align16((size_t)std::max(F.Length, 0) + 8);
    size_t EndsBytes = Aa ? Align16(((size_t)std::max(F.Length, 0) + 8) * sizeof(uint32_t)) : 0;
    size_t ChainBytes = Align16((size_t)Chains * (Aa ? sizeof(ScanEdge) : sizeof(GVector *)));
    size_t CrossBytes = Aa ? 0 : Align16((size_t)Chains * sizeof(double));
    // The interleaved non-zero plane, cleared when a row first uses it.
    const bool Wind = Aa && FillRule == 1 && F.Length > 0 && F.Length <= kWindPlaneSpan;
    size_t WindBytes = Wind ? Align16(16 * ((size_t)F.Length + 8)) : 0;
    // The active chains' last sub-scanlines, an array of their own (AaScan).
    size_t StopBytes = Aa ? Align16((size_t)Chains * sizeof(int)) : 0;
    ScratchLease Lease(2 * ChainBytes + CrossBytes + CoverBytes + EndsBytes + WindBytes + StopBytes);
    uint8_t *Mem = Lease.Get();
    if (!Mem)
    {
        CountSkippedStep();
        return;
    }
    F.Cover = Mem + 2 * ChainBytes + CrossBytes;
    F.Ends = (uint32_t *)(F.Cover + CoverBytes);
    memset(F.Ends, 0, EndsBytes);
    F.WindPlane = Wind ? (uint8_t *)F.Ends + EndsBytes : 0;
    F.WindPlaneReady = false;
    // The anti-aliased scan clears only the window its last row counted in;
    // the whole-pixel scan clears the whole row and hands all of it over.
    if (Aa)
    {
        memset(F.Cover, 0, CoverBytes);
        F.CovLo = INT_MAX;
        F.CovHi = INT_MIN;
    }
    else
    {
        F.CovLo = 0;
        F.CovHi = F.Length;
    }
    F.FullLo = F.FullHi = 0;

    if (!Brush.Start(a))
        return;
    GBrush::BeginFill(Brush, a);
    SolidFillState Solid;
    Solid.AlphaLut = Brush.AlphaLut;
    F.Solid = GSolidBrush::TakeFillState(Brush, Bits, Solid.Div, Solid.Full, Solid.Blend8) ? &Solid : 0;
    F.HoleMin = F.Solid ? Solid.UnreadFullRun() : INT_MAX;
    LinearFillState Linear;
    Linear.AlphaLut = Brush.AlphaLut;
    Linear.X = a.x;
    F.Linear = !F.Solid && GLinearBlendBrush::TakeFillState(Brush, Bits, Linear.Lut, Linear.Div, Linear.Base,
                                                            Linear.IncX, Linear.IncY, Linear.Blend8)
                   ? &Linear
                   : 0;

    if (Aa)
    {
        ScanEdge *Wait = (ScanEdge *)Mem;
        int n = 0;
        for (GVector *v = Vecs.First(); v && n < Chains; v = Vecs.Next())
        {
            if (v->aax)
                Wait[n++].Chain = v;
        }
        AaScan Scan(F, Brush, *this, Wait, n, (ScanEdge *)(Mem + ChainBytes),
                    (int *)(void *)((uint8_t *)F.Ends + EndsBytes + WindBytes));
        Scan.Run();
    }
    else
    {
        GVector **Wait = (GVector **)Mem;
        int n = 0;
        for (GVector *v = Vecs.First(); v && n < Chains; v = Vecs.Next())
        {
            if (v->x)
                Wait[n++] = v;
        }
        ScanWholePixel(F, Brush, *this, Wait, n, (GVector **)(Mem + ChainBytes),
                       (double *)(Mem + 2 * ChainBytes));
    }
    GBrush::EndFill(Brush);
}


#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("align-loops=32")
#endif

// ---------------------------------------------------------------------------
// Per-fill set-up of the engine's own brushes
// ---------------------------------------------------------------------------

// Called by GPath::Fill after a successful Start and before the first Rop.
// Only a brush whose class is exactly GSolidBrush, GLinearBlendBrush or
// GRadialBlendBrush is set up: a derived class may override Start or Rop and
// change public fields between rows, so its rows derive everything as they
// go. Nothing outside the brush runs between here and EndFill (the scan
// calls only Rop), so the fields the state is derived from (Colour, Pt,
// IncX, Lut, AlphaLut) and the device's table stay as they are now for the
// whole fill. Without a device nothing is set up, and each Rop meets the
// missing device itself.
void GBrush::BeginFill(GBrush &b, const GRopArgs &a)
{
    b.InFill = false;
    // The class is compared by the address of its type record: the same
    // class gives the same record here, and a record at another address
    // (never the case for these classes) would only cost the set-up.
    const std::type_info *Type = &typeid(b);
    const bool Solid = Type == &typeid(GSolidBrush);
    const bool Linear = Type == &typeid(GLinearBlendBrush);
    const bool Radial = Type == &typeid(GRadialBlendBrush);
    if (!Solid && !Linear && !Radial)
        return;
    GdcDevice *Dev = GdcDevice::GetInst();
    if (!Dev)
        return;
    const uint8_t *Div = Dev->GetDiv255();
    // The table check runs only for fills whose rows could use the
    // eight-pixel forms, as the rows themselves would ask it.
    const bool Blend8 = a.Length >= 8 && DivTableTruncates(Div) && AlphaTableIsStandard(b.AlphaLut);
    const bool Replace = Div[b.AlphaLut[kFullCount] * 255] == 255;
    if (Solid)
    {
        GSolidBrush &s = static_cast<GSolidBrush &>(b);
        s.FillDiv = Div;
        s.FillFull = PremultipliedColour(s.Colour, Div);
        s.FillBlend8 = Blend8;
    }
    else if (Linear)
    {
        GLinearBlendBrush &l = static_cast<GLinearBlendBrush &>(b);
        l.FillHandOff = ThreadWindow();
        l.FillDiv = Div;
        l.FillStep = TruncSat(l.IncX * 65536.0);
        l.FillBlend8 = Blend8;
        l.FillReplace = Replace;
    }
    else
    {
        GRadialBlendBrush &r = static_cast<GRadialBlendBrush &>(b);
        r.FillHandOff = ThreadWindow();
        r.FillDiv = Div;
        r.FillScale = RadialScale(r.Pt);
        r.FillVisible = RadialVisible(Div);
        r.FillBlend8 = Blend8;
        r.FillReplace = Replace;
        r.FillClearSq = 0.0;
        r.FillWide = false;
        // The span's first column as a whole-pixel offset from the centre;
        // every row's window lies in FillOffX .. FillOffX + Length.
        r.FillX = a.x;
        r.FillLength = a.Length;
        r.FillOffX = TruncOffset((double)a.x - r.Pt[0].x);
        if (VecLevel() >= kVecBase && isfinite(r.FillScale) && r.FillScale >= kMinRadialScale)
        {
            r.FillClearSq = Vec().ClearSquare(r.Lut, r.FillScale, r.FillVisible);
            r.FillWide = a.Bits == 32 && a.Length > 0 && fabs(r.FillOffX) <= kExactDoubleOffset &&
                         fabs(r.FillOffX + a.Length) <= kExactDoubleOffset;
        }
    }
    b.InFill = true;
}

void GBrush::EndFill(GBrush &b)
{
    b.InFill = false;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
