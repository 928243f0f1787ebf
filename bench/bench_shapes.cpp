// Solid anti-aliased fills, flattening alone, the long-path series and the
// memset floor.
//
// Each iteration builds the path as a painter would and fills it into a
// surface made once for the row; the surface is never cleared (in both
// twins), so every iteration blends over the previous result.
#include "BenchCommon.h"

#include <math.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

const uint32_t kSolid = 0xFF3060A0;

// The 75 x 23 button outline: (0, 0)-(74, 23), radius 6.
const double kRrX1 = 0, kRrY1 = 0, kRrX2 = 74, kRrY2 = 23, kRrRadius = 6;
const int kRrW = 75, kRrH = 23;

// Star: kStarVertices vertices alternating between the outer and the inner
// radius about (256, 256), in 512 x 512.
const int kStarVertices = 1000;
const double kStarOuter = 240, kStarInner = 120, kStarCentre = 256;
const int kStarSide = 512;

// The vertices of a closed polygon, computed once per row so that the loop
// measures only building and filling.
struct Vertex
{
    double x, y;
};

std::vector<Vertex> StarVertices()
{
    std::vector<Vertex> v(kStarVertices);
    for (int i = 0; i < kStarVertices; i++)
    {
        double a = 2.0 * M_PI * i / kStarVertices;
        double r = (i & 1) ? kStarInner : kStarOuter;
        v[i] = {kStarCentre + r * cos(a), kStarCentre + r * sin(a)};
    }
    return v;
}

// Polygon of the series, inside 1000 x 1000: Segs vertices evenly spaced on
// the circle of radius 450 about (500, 500), joined by Segs lines (the last
// one closes the figure). However many sides it has, the outline is two
// y-monotone chains over the same rows, so the scan's work stays the same:
// what grows with Segs is building, flattening and cutting the path.
const int kPolySide = 1000;
const double kPolyCentre = 500, kPolyRadius = 450;

std::vector<Vertex> PolyVertices(int Segs)
{
    std::vector<Vertex> v(Segs);
    for (int k = 0; k < Segs; k++)
    {
        double a = 2.0 * M_PI * k / Segs;
        v[k] = {kPolyCentre + kPolyRadius * cos(a), kPolyCentre + kPolyRadius * sin(a)};
    }
    return v;
}

// Stacked curves: from (10, 10), Curves cubic curves through the controls
// (30, -10) and (-10, 50) to (10 + (i & 3) / 2, 30), in 64 x 48. Every curve
// adds two y-monotone chains over nearly the same rows, and the chains cross
// one another between most sub-scanlines, so keeping the crossings in order
// is most of the fill's work.
const int kCrossW = 64, kCrossH = 48;
const int kCrossCurves = 16000;

void OursStackedCurves(GPath &Path, int Curves)
{
    Path.MoveTo(10, 10);
    for (int i = 1; i <= Curves; i++)
        Path.CubicBezierTo(30, -10, -10, 50, 10 + (i & 3) * 0.5, 30);
}

void CairoStackedCurves(cairo_t *Cr, int Curves)
{
    cairo_move_to(Cr, 10, 10);
    for (int i = 1; i <= Curves; i++)
        cairo_curve_to(Cr, 30, -10, -10, 50, 10 + (i & 3) * 0.5, 30);
    cairo_close_path(Cr);
}

// Appends the polygon as MoveTo, LineTo of every further vertex and Close:
// as many lines as vertices.
void OursPolygonPath(GPath &Path, const std::vector<Vertex> &v)
{
    Path.MoveTo(v[0].x, v[0].y);
    for (size_t i = 1; i < v.size(); i++)
        Path.LineTo(v[i].x, v[i].y);
    Path.Close();
}

void CairoPolygonPath(cairo_t *Cr, const std::vector<Vertex> &v)
{
    cairo_move_to(Cr, v[0].x, v[0].y);
    for (size_t i = 1; i < v.size(); i++)
        cairo_line_to(Cr, v[i].x, v[i].y);
    cairo_close_path(Cr);
}

void SetSegmentRate(benchmark::State &State, int Segs)
{
    State.SetItemsProcessed(State.iterations() * Segs);
    // Inverted rate of Segs * 1e-9 per operation: nanoseconds per segment.
    State.counters["ns_per_seg"] =
        benchmark::Counter(Segs * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Side of the square surface for a circle of radius R: just large enough,
// with a small margin; 1024 for radius 500.
int CircleSide(int R)
{
    return 2 * R + 24;
}

// --- ours --------------------------------------------------------------------

void OursRoundRect(benchmark::State &State)
{
    OurSurface S(kRrW, kRrH);
    GSolidBrush Brush(kSolid);
    for (auto _ : State)
    {
        GPath Path(true);
        GRectF r(kRrX1, kRrY1, kRrX2, kRrY2);
        Path.RoundRect(r, kRrRadius);
        Path.Fill(&S.Dc, Brush);
    }
    DumpPicture(S.Dc);
    SetPixelRate(State, kRrW * kRrH);
}

void OursCircle(benchmark::State &State, int R)
{
    int Side = CircleSide(R);
    OurSurface S(Side, Side);
    GSolidBrush Brush(kSolid);
    for (auto _ : State)
    {
        GPath Path(true);
        Path.Circle(Side / 2.0, Side / 2.0, R);
        Path.Fill(&S.Dc, Brush);
    }
    DumpPicture(S.Dc);
    SetPixelRate(State, double(Side) * Side);
}

void OursStar(benchmark::State &State, int Rule)
{
    OurSurface S(kStarSide, kStarSide);
    GSolidBrush Brush(kSolid);
    std::vector<Vertex> v = StarVertices();
    for (auto _ : State)
    {
        GPath Path(true);
        Path.FillRule = Rule;
        OursPolygonPath(Path, v);
        Path.Fill(&S.Dc, Brush);
    }
    DumpPicture(S.Dc);
    SetPixelRate(State, double(kStarSide) * kStarSide);
}

// The path copied flat, the work of cairo_copy_path_flat: a new point array
// for the path's segments, each move's and line's end copied and each curve
// sampled into it (24 points a curve from the point before it, as Flatten
// samples), the array released.
void OursFlattenCopy(benchmark::State &State)
{
    GPath Path(true);
    GRectF r(kRrX1, kRrY1, kRrX2, kRrY2);
    Path.RoundRect(r, kRrRadius);
    size_t Room = 0;
    for (GSeg *s = Path.Segs.First(); s; s = Path.Segs.Next())
        Room += s->Type == SegCubic || s->Type == SegQuad ? kCurvePoints - 1 : 1;
    for (auto _ : State)
    {
        GPointF *Flat = new GPointF[Room];
        GPointF *Out = Flat;
        for (GSeg *s = Path.Segs.First(); s; s = Path.Segs.Next())
        {
            GPointF *p = s->Point;
            if (s->Type == SegCubic || s->Type == SegQuad)
            {
                // The path starts with a move, so a curve has a point before it.
                GPointF *From = Out - 1;
                if (s->Type == SegCubic)
                    FlattenCubic(From, *From, p[0], p[1], p[2], kCurvePoints);
                else
                    FlattenQuadratic(From, *From, p[0], p[1], kCurvePoints);
                Out += kCurvePoints - 1;
            }
            else
                *Out++ = p[0];
        }
        benchmark::DoNotOptimize(Flat);
        benchmark::ClobberMemory();
        delete[] Flat;
    }
}

// Flatten discards the previous flattened form, so one path serves every
// iteration; what is measured is curve sampling, closing, cutting into
// chains and the chains' crossing tables (ours only: cairo does that work
// inside its fill).
void OursFlatten(benchmark::State &State)
{
    GPath Path(true);
    GRectF r(kRrX1, kRrY1, kRrX2, kRrY2);
    Path.RoundRect(r, kRrRadius);
    for (auto _ : State)
    {
        bool Ok = Path.Flatten();
        benchmark::DoNotOptimize(Ok);
        benchmark::DoNotOptimize(Path.Point);
    }
}

void OursPolygon(benchmark::State &State, int Segs)
{
    OurSurface S(kPolySide, kPolySide);
    GSolidBrush Brush(kSolid);
    std::vector<Vertex> v = PolyVertices(Segs);
    for (auto _ : State)
    {
        GPath Path(true);
        OursPolygonPath(Path, v);
        Path.Fill(&S.Dc, Brush);
    }
    DumpPicture(S.Dc);
    SetSegmentRate(State, Segs);
}

void OursCrossings(benchmark::State &State, int Curves)
{
    OurSurface S(kCrossW, kCrossH);
    GSolidBrush Brush(kSolid);
    for (auto _ : State)
    {
        GPath Path(true);
        OursStackedCurves(Path, Curves);
        Path.Fill(&S.Dc, Brush);
    }
    DumpPicture(S.Dc);
    SetPixelRate(State, kCrossW * kCrossH);
}

// --- cairo -------------------------------------------------------------------

void CairoRoundRectRow(benchmark::State &State)
{
    CairoSurface S(kRrW, kRrH);
    CairoSetArgb(S.Cr, kSolid);
    for (auto _ : State)
    {
        cairo_new_path(S.Cr);
        CairoRoundRect(S.Cr, kRrX1, kRrY1, kRrX2, kRrY2, kRrRadius);
        cairo_fill(S.Cr);
    }
    DumpPicture(S.Surface);
    SetPixelRate(State, kRrW * kRrH);
}

void CairoCircleRow(benchmark::State &State, int R)
{
    int Side = CircleSide(R);
    CairoSurface S(Side, Side);
    CairoSetArgb(S.Cr, kSolid);
    for (auto _ : State)
    {
        cairo_new_path(S.Cr);
        CairoCircle(S.Cr, Side / 2.0, Side / 2.0, R);
        cairo_fill(S.Cr);
    }
    DumpPicture(S.Surface);
    SetPixelRate(State, double(Side) * Side);
}

void CairoStarRow(benchmark::State &State, int Rule)
{
    CairoSurface S(kStarSide, kStarSide);
    CairoSetArgb(S.Cr, kSolid);
    cairo_set_fill_rule(S.Cr, Rule == 1 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    std::vector<Vertex> v = StarVertices();
    for (auto _ : State)
    {
        cairo_new_path(S.Cr);
        CairoPolygonPath(S.Cr, v);
        cairo_fill(S.Cr);
    }
    DumpPicture(S.Surface);
    SetPixelRate(State, double(kStarSide) * kStarSide);
}

// Cairo's flattening of the same path, at its default tolerance.
void CairoFlattenRow(benchmark::State &State)
{
    CairoSurface S(kRrW, kRrH);
    cairo_new_path(S.Cr);
    CairoRoundRect(S.Cr, kRrX1, kRrY1, kRrX2, kRrY2, kRrRadius);
    for (auto _ : State)
    {
        cairo_path_t *Flat = cairo_copy_path_flat(S.Cr);
        benchmark::DoNotOptimize(Flat->num_data);
        cairo_path_destroy(Flat);
    }
}

void CairoPolygonRow(benchmark::State &State, int Segs)
{
    CairoSurface S(kPolySide, kPolySide);
    CairoSetArgb(S.Cr, kSolid);
    std::vector<Vertex> v = PolyVertices(Segs);
    for (auto _ : State)
    {
        cairo_new_path(S.Cr);
        CairoPolygonPath(S.Cr, v);
        cairo_fill(S.Cr);
    }
    DumpPicture(S.Surface);
    SetSegmentRate(State, Segs);
}

void CairoCrossingsRow(benchmark::State &State, int Curves)
{
    CairoSurface S(kCrossW, kCrossH);
    CairoSetArgb(S.Cr, kSolid);
    for (auto _ : State)
    {
        cairo_new_path(S.Cr);
        CairoStackedCurves(S.Cr, Curves);
        cairo_fill(S.Cr);
    }
    DumpPicture(S.Surface);
    SetPixelRate(State, kCrossW * kCrossH);
}

// --- floor -------------------------------------------------------------------

// Clearing Side x Side x 4 bytes at once: the 1024 x 1024 surface of the
// radius-500 circle and the 512 x 512 one of the squares (glibc's memset
// stores blocks this large by string stores).
void MemsetFloor(benchmark::State &State, int Side)
{
    std::vector<uint8_t> Mem(size_t(Side) * Side * 4);
    int Byte = 0;
    for (auto _ : State)
    {
        memset(Mem.data(), Byte, Mem.size());
        Byte = (Byte + 1) & 0xFF;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(Mem.data());
    SetPixelRate(State, double(Side) * Side);
}

// The pixels of the radius-500 circle's surface that lie wholly inside the
// circle, set row by row, each row's run by one wmemset (4-byte words,
// vector stores): what a fill of that circle stores as full runs, without
// its edges, its scan or its calls. px_per_s counts those pixels.
void CircleRowsFloor(benchmark::State &State)
{
    const int R = 500, Side = CircleSide(R);
    const double C = Side / 2.0;
    std::vector<wchar_t> Mem(size_t(Side) * Side);
    std::vector<std::pair<int, int>> Runs;
    long long Pixels = 0;
    for (int y = 0; y < Side; y++)
    {
        const double d = std::max(fabs(y - C), fabs(y + 1 - C));
        if (d >= R)
            continue;
        const double w = sqrt((double)R * R - d * d);
        const int Lo = (int)ceil(C - w), Hi = (int)floor(C + w);
        if (Lo < Hi)
        {
            Runs.push_back({y * Side + Lo, Hi - Lo});
            Pixels += Hi - Lo;
        }
    }
    uint32_t Colour = kSolid;
    for (auto _ : State)
    {
        for (const auto &Run : Runs)
            wmemset(Mem.data() + Run.first, (wchar_t)Colour, (size_t)Run.second);
        Colour ^= 0x00010101;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(Mem.data());
    SetPixelRate(State, (double)Pixels);
}

}  // namespace

void RegisterShapeRows()
{
    RegisterPair("fill/roundrect_75x23", OursRoundRect, CairoRoundRectRow);
    for (int R : {10, 100, 500})
    {
        std::string Side = std::to_string(CircleSide(R));
        RegisterPair(
            "fill/circle_r" + std::to_string(R) + "_" + Side + "x" + Side,
            [R](benchmark::State &S) { OursCircle(S, R); }, [R](benchmark::State &S) { CairoCircleRow(S, R); });
    }
    for (int Rule : {0, 1})
        RegisterPair(
            Rule ? "fill/star1000_nonzero_512x512" : "fill/star1000_evenodd_512x512",
            [Rule](benchmark::State &S) { OursStar(S, Rule); }, [Rule](benchmark::State &S) { CairoStarRow(S, Rule); });
    RegisterPair(
        "fill/crossings_many_" + std::to_string(kCrossCurves), [](benchmark::State &S) { OursCrossings(S, kCrossCurves); },
        [](benchmark::State &S) { CairoCrossingsRow(S, kCrossCurves); });
    RegisterPair("flatten/roundrect_75x23", OursFlattenCopy, CairoFlattenRow);
    RegisterRow("ours/flatten_chains/roundrect_75x23", OursFlatten);
    for (int Segs : {100000, 200000, 500000, 1000000})
        RegisterPair(
            "series/polygon_" + std::to_string(Segs), [Segs](benchmark::State &S) { OursPolygon(S, Segs); },
            [Segs](benchmark::State &S) { CairoPolygonRow(S, Segs); });
    RegisterRow("floor/memset_1024x1024", [](benchmark::State &S) { MemsetFloor(S, CircleSide(500)); });
    RegisterRow("floor/memset_512x512", [](benchmark::State &S) { MemsetFloor(S, 512); });
    RegisterRow("floor/rows_circle_r500_1024x1024", CircleRowsFloor);
}
