// Shared pieces of the benchmark binary: row registration, the surfaces both
// twins draw into, and the cairo forms of the engine's shapes.
//
// Every row is a pair of benchmarks named "ours/<row>" and "cairo/<row>" that
// draw the same picture, one through this project's engine, one through
// cairo (ARGB32 image surface, default antialias and tolerance). The report
// (bench_main.cpp) pairs them by that name.
//
// Counters every row may set:
//   px_per_s    surface pixels of one operation, as a rate (pixels per second)
//   ns_per_seg  time of one operation divided by its path segments (series)
#ifndef BENCH_COMMON_H
#define BENCH_COMMON_H

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "host/Host.h"
#include "src/common/Gdc2/Path/GPath.h"

// Registers one benchmark under Name; while it runs, Name is the current row
// of the picture dump.
void RegisterRow(const std::string &Name, std::function<void(benchmark::State &)> Fn);

// Registers the twins of one row as "ours/<Row>" and "cairo/<Row>".
template <class OursFn, class CairoFn>
void RegisterPair(const std::string &Row, OursFn Ours, CairoFn Cairo)
{
    RegisterRow("ours/" + Row, Ours);
    RegisterRow("cairo/" + Row, Cairo);
}

// Picture dump: with a folder set (--skin_dump=DIR), each row that draws
// writes its surface after its last iteration to DIR/<name>.png, '/' in the
// name becoming '_', pixels as they are with alpha ignored (both twins drew
// over black where nothing was drawn before), and small pictures also
// magnified 8 times as DIR/<name>.x8.png. Run with --benchmark_min_time=0
// --benchmark_repetitions=1 to see the picture of one operation.
void SetDumpDir(const std::string &Dir);
void DumpPicture(GSurface &S);
void DumpPicture(cairo_surface_t *S);

// Row groups, each registered from its own file.
void RegisterShapeRows();
void RegisterBrushRows();
void RegisterPainterRows();
// Ends the application and the engine that the painter rows made.
void ReleasePainterRows();

// Sets px_per_s: Pixels per operation, reported per second.
void SetPixelRate(benchmark::State &State, double Pixels);

// A 32-bit GMemDC of W x H pixels made once for a whole row.
struct OurSurface
{
    GMemDC Dc;
    OurSurface(int W, int H) : Dc(W, H, 32) {}
};

// An ARGB32 cairo image surface with a context on it, made once for a row.
struct CairoSurface
{
    cairo_surface_t *Surface;
    cairo_t *Cr;
    CairoSurface(int W, int H);
    ~CairoSurface();
    CairoSurface(const CairoSurface &) = delete;
    CairoSurface &operator=(const CairoSurface &) = delete;
};

// Colour words as the engine takes them: 0xAARRGGBB and 0x00RRGGBB.
void CairoSetArgb(cairo_t *Cr, uint32_t Argb);
void CairoSetRgb(cairo_t *Cr, uint32_t Rgb);
void CairoAddStop(cairo_pattern_t *P, double Pos, uint32_t Argb);

// The kappa of a quarter circle as four cubics, the engine's constant.
static const double kKappa = 0.5522847498;

// The same segments, in the same order, as GPath::RoundRect and
// GPath::Circle (rounded rectangle: top edge, corners clockwise; circle: four
// cubics from the top, clockwise).
void CairoRoundRect(cairo_t *Cr, double x1, double y1, double x2, double y2, double R);
void CairoCircle(cairo_t *Cr, double Cx, double Cy, double R);

// The gel face of a normal button (enabled, neither pressed nor default) in
// the integer client rectangle Client, as the skin lays it out: outline, face
// with the four-stop vertical gradient, face again with the radial shading.
// Gel holds the skin's four gel colours.
void CairoGelFace(cairo_t *Cr, const GRegion &Client, const uint32_t Gel[4]);

// The gel bar over a W x H surface: the rectangle (0, 0)-(W, H) with the
// four-stop gradient, then the dark bottom row and the light row above it and
// the light right column, as 1-pixel rectangles.
void CairoGelBar(cairo_t *Cr, int W, int H, const uint32_t Gel[4]);

// Stops of the gel gradient (not pressed): 0, 0.5, 0.501, 1.
void GelLinearStops(const uint32_t Gel[4], GBlendStop Out[4]);
// Stops of the face's radial shading (not pressed): transparent grey at
// Ratio, grey with alpha 50 at 1.
void GelShadingStops(double Ratio, GBlendStop Out[2]);
// The shading's start for a face w units wide: (w - 13) / w, at least 0.6.
double GelShadingRatio(double w);

// Pattern forms of the engine's brushes: a linear gradient from (x0, y0) to
// (x1, y1) and a radial one from the centre (radius 0) to the circle through
// the rim point, with the same stops. Caller destroys.
cairo_pattern_t *CairoLinear(double x0, double y0, double x1, double y1, const GBlendStop *Stops, int Count);
cairo_pattern_t *CairoRadial(double Cx, double Cy, double RimX, double RimY, const GBlendStop *Stops, int Count);

#endif
