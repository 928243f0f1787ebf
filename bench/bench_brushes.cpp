// Gradient fills: the 75 x 23 gel face path with each of its two gradients,
// and a 512 x 512 square with each brush.
//
// As in the shape rows, each iteration builds its path and its brush and
// fills into a surface made once for the row, never cleared in either twin.
// The gel colours are those of the skin for the host's default system colour
// 7 (0xD8D8D8).
#include "BenchCommon.h"

#include <string>

namespace {

const uint32_t kGel[4] = {0xFFFDFDFD, 0xFFECECEC, 0xFFD8D8D8, 0xFFFFFFFF};
const uint32_t kSolid = 0xFF3060A0;

// The face of the 75 x 23 button: (1, 1)-(73, 22), radius 5; gradient axis
// (1, 1) to (1, 22); shading about the centre (37, 11.5) with the rim point
// (1, 1).
const int kFaceW = 75, kFaceH = 23;
const double kFx1 = 1, kFy1 = 1, kFx2 = 73, kFy2 = 22, kFaceRadius = 5;

// The square covers the surface; the linear brush runs from its top to its
// bottom, the radial one from its centre to its top-left corner, with the
// gel stops and the face's shading stops.
const int kSquare = 512;

enum BrushKind
{
    kBrushSolid,
    kBrushLinear,
    kBrushRadial,
};

// --- ours --------------------------------------------------------------------

void OursFace(benchmark::State &State, BrushKind Kind)
{
    OurSurface S(kFaceW, kFaceH);
    double Ratio = GelShadingRatio(kFx2 - kFx1);
    for (auto _ : State)
    {
        GPath Path(true);
        GRectF r(kFx1, kFy1, kFx2, kFy2);
        Path.RoundRect(r, kFaceRadius);
        if (Kind == kBrushLinear)
        {
            GBlendStop Stops[4];
            GelLinearStops(kGel, Stops);
            GPointF a(kFx1, kFy1), b(kFx1, kFy2);
            GLinearBlendBrush Brush(a, b, 4, Stops);
            Path.Fill(&S.Dc, Brush);
        }
        else
        {
            GBlendStop Stops[2];
            GelShadingStops(Ratio, Stops);
            GPointF c(kFx1 + (kFx2 - kFx1) / 2.0, kFy1 + (kFy2 - kFy1) / 2.0), rim(kFx1, kFy1);
            GRadialBlendBrush Brush(c, rim, 2, Stops);
            Path.Fill(&S.Dc, Brush);
        }
    }
    DumpPicture(S.Dc);
    SetPixelRate(State, kFaceW * kFaceH);
}

void OursSquare(benchmark::State &State, BrushKind Kind)
{
    OurSurface S(kSquare, kSquare);
    for (auto _ : State)
    {
        GPath Path(true);
        Path.Rectangle(0, 0, kSquare, kSquare);
        if (Kind == kBrushSolid)
        {
            GSolidBrush Brush(kSolid);
            Path.Fill(&S.Dc, Brush);
        }
        else if (Kind == kBrushLinear)
        {
            GBlendStop Stops[4];
            GelLinearStops(kGel, Stops);
            GPointF a(0, 0), b(0, kSquare);
            GLinearBlendBrush Brush(a, b, 4, Stops);
            Path.Fill(&S.Dc, Brush);
        }
        else
        {
            GBlendStop Stops[2];
            GelShadingStops(GelShadingRatio(kSquare), Stops);
            GPointF c(kSquare / 2.0, kSquare / 2.0), rim(0, 0);
            GRadialBlendBrush Brush(c, rim, 2, Stops);
            Path.Fill(&S.Dc, Brush);
        }
    }
    DumpPicture(S.Dc);
    SetPixelRate(State, double(kSquare) * kSquare);
}

// --- cairo -------------------------------------------------------------------

void CairoFace(benchmark::State &State, BrushKind Kind)
{
    CairoSurface S(kFaceW, kFaceH);
    double Ratio = GelShadingRatio(kFx2 - kFx1);
    for (auto _ : State)
    {
        cairo_new_path(S.Cr);
        CairoRoundRect(S.Cr, kFx1, kFy1, kFx2, kFy2, kFaceRadius);
        cairo_pattern_t *P;
        if (Kind == kBrushLinear)
        {
            GBlendStop Stops[4];
            GelLinearStops(kGel, Stops);
            P = CairoLinear(kFx1, kFy1, kFx1, kFy2, Stops, 4);
        }
        else
        {
            GBlendStop Stops[2];
            GelShadingStops(Ratio, Stops);
            P = CairoRadial(kFx1 + (kFx2 - kFx1) / 2.0, kFy1 + (kFy2 - kFy1) / 2.0, kFx1, kFy1, Stops, 2);
        }
        cairo_set_source(S.Cr, P);
        cairo_fill(S.Cr);
        cairo_pattern_destroy(P);
    }
    DumpPicture(S.Surface);
    SetPixelRate(State, kFaceW * kFaceH);
}

void CairoSquare(benchmark::State &State, BrushKind Kind)
{
    CairoSurface S(kSquare, kSquare);
    for (auto _ : State)
    {
        cairo_new_path(S.Cr);
        cairo_rectangle(S.Cr, 0, 0, kSquare, kSquare);
        if (Kind == kBrushSolid)
        {
            CairoSetArgb(S.Cr, kSolid);
            cairo_fill(S.Cr);
            continue;
        }
        cairo_pattern_t *P;
        if (Kind == kBrushLinear)
        {
            GBlendStop Stops[4];
            GelLinearStops(kGel, Stops);
            P = CairoLinear(0, 0, 0, kSquare, Stops, 4);
        }
        else
        {
            GBlendStop Stops[2];
            GelShadingStops(GelShadingRatio(kSquare), Stops);
            P = CairoRadial(kSquare / 2.0, kSquare / 2.0, 0, 0, Stops, 2);
        }
        cairo_set_source(S.Cr, P);
        cairo_fill(S.Cr);
        cairo_pattern_destroy(P);
    }
    DumpPicture(S.Surface);
    SetPixelRate(State, double(kSquare) * kSquare);
}

}  // namespace

void RegisterBrushRows()
{
    struct
    {
        const char *Row;
        bool Face;
        BrushKind Kind;
    } const Rows[] = {
        {"face/linear_75x23", true, kBrushLinear},      {"face/radial_75x23", true, kBrushRadial},
        {"square/solid_512x512", false, kBrushSolid},   {"square/linear_512x512", false, kBrushLinear},
        {"square/radial_512x512", false, kBrushRadial},
    };
    for (const auto &R : Rows)
    {
        BrushKind Kind = R.Kind;
        if (R.Face)
            RegisterPair(
                R.Row, [Kind](benchmark::State &S) { OursFace(S, Kind); },
                [Kind](benchmark::State &S) { CairoFace(S, Kind); });
        else
            RegisterPair(
                R.Row, [Kind](benchmark::State &S) { OursSquare(S, Kind); },
                [Kind](benchmark::State &S) { CairoSquare(S, Kind); });
    }
}
