// Cairo forms of the engine's shapes and of the gel look, and the surfaces of
// both twins. Geometry and colours follow the engine and the skin exactly, so
// that each cairo twin draws the same picture as the row it is measured
// against.
#include "BenchCommon.h"

#include <math.h>
#include <string.h>

namespace {

// Both strings gate the picture dump: an empty DumpDir means no folder was set, an empty
// CurrentRow means no row is running.
std::string DumpDir;
std::string CurrentRow;

// Writes an RGB24 copy of W x H pixels, rows Stride bytes apart, 4 bytes B,
// G, R, x each.
void WritePicture(const uint8_t *Mem, int W, int H, int Stride)
{
    if (DumpDir.empty() || CurrentRow.empty() || !Mem || W <= 0 || H <= 0)
        return;
    // Slashes are replaced in a copy, so CurrentRow keeps the registered name; "ours/face/x"
    // becomes "ours_face_x", one flat file name.
    std::string Name = CurrentRow;
    for (char &c : Name)
        if (c == '/')
            c = '_';
    // RGB24 has the same 4-byte layout as the source but ignores the top byte, so alpha drops out
    // without any conversion.
    cairo_surface_t *Copy = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_surface_flush(Copy);
    uint8_t *Dst = cairo_image_surface_get_data(Copy);
    int DstStride = cairo_image_surface_get_stride(Copy);
    // Copied row by row because the two strides may differ; the size_t casts keep the offsets out
    // of int arithmetic.
    for (int y = 0; y < H; y++)
        memcpy(Dst + size_t(y) * DstStride, Mem + size_t(y) * Stride, size_t(W) * 4);
    cairo_surface_mark_dirty(Copy);
    cairo_surface_write_to_png(Copy, (DumpDir + "/" + Name + ".png").c_str());

    const int kMagnify = 8;
    // The limit keeps the magnified picture to at most 1024 x 1024.
    if (W <= 128 && H <= 128)
    {
        cairo_surface_t *Big = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W * kMagnify, H * kMagnify);
        cairo_t *Cr = cairo_create(Big);
        cairo_scale(Cr, kMagnify, kMagnify);
        cairo_set_source_surface(Cr, Copy, 0, 0);
        // The filter belongs to the pattern that cairo_set_source_surface just made, so it must be
        // set after that call. NEAREST turns each pixel into a plain 8 x 8 block instead of
        // blending neighbours.
        cairo_pattern_set_filter(cairo_get_source(Cr), CAIRO_FILTER_NEAREST);
        cairo_paint(Cr);
        cairo_destroy(Cr);
        cairo_surface_write_to_png(Big, (DumpDir + "/" + Name + ".x8.png").c_str());
        cairo_surface_destroy(Big);
    }
    cairo_surface_destroy(Copy);
}

}  // namespace

void RegisterRow(const std::string &Name, std::function<void(benchmark::State &)> Fn)
{
    // Name and Fn are captured by value because the library calls the lambda long after
    // RegisterRow has returned. It may call it several times for one row, and each dump then
    // overwrites the last under the same name.
    benchmark::RegisterBenchmark(Name.c_str(), [Name, Fn](benchmark::State &State) {
        CurrentRow = Name;
        Fn(State);
        CurrentRow.clear();
    });
}

void SetDumpDir(const std::string &Dir)
{
    DumpDir = Dir;
}

void DumpPicture(GSurface &S)
{
    // Surfaces of other depths are skipped silently, as WritePicture copies 4 bytes per pixel.
    if (S.GetBits() == 32)
        WritePicture(S[0], S.X(), S.Y(), S.GetRowStep());
}

void DumpPicture(cairo_surface_t *S)
{
    cairo_surface_flush(S);
    WritePicture(cairo_image_surface_get_data(S), cairo_image_surface_get_width(S), cairo_image_surface_get_height(S),
                 cairo_image_surface_get_stride(S));
}

void SetPixelRate(benchmark::State &State, double Pixels)
{
    // The library multiplies the value by the iteration count and divides by the time, so callers
    // pass the pixels of one operation: 1725 for a 75 x 23 surface.
    State.counters["px_per_s"] = benchmark::Counter(Pixels, benchmark::Counter::kIsIterationInvariantRate);
}

CairoSurface::CairoSurface(int W, int H)
{
    Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    Cr = cairo_create(Surface);
}

CairoSurface::~CairoSurface()
{
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
}

static double Channel(uint32_t c, int Shift)
{
    return ((c >> Shift) & 0xFF) / 255.0;
}

void CairoSetArgb(cairo_t *Cr, uint32_t Argb)
{
    cairo_set_source_rgba(Cr, Channel(Argb, 16), Channel(Argb, 8), Channel(Argb, 0), Channel(Argb, 24));
}

// The top byte is ignored and the colour is opaque. 0x00585858 passed to CairoSetArgb would have
// alpha 0 and draw nothing.
void CairoSetRgb(cairo_t *Cr, uint32_t Rgb)
{
    cairo_set_source_rgb(Cr, Channel(Rgb, 16), Channel(Rgb, 8), Channel(Rgb, 0));
}

void CairoAddStop(cairo_pattern_t *P, double Pos, uint32_t Argb)
{
    cairo_pattern_add_color_stop_rgba(P, Pos, Channel(Argb, 16), Channel(Argb, 8), Channel(Argb, 0),
                                      Channel(Argb, 24));
}

// Appends a closed subpath without clearing the current path, so callers start with
// cairo_new_path. At each corner (cx, cy) is the arc's centre and k the control points' offset
// from it. R should not exceed half the shorter side, or the straight edges run backwards.
void CairoRoundRect(cairo_t *Cr, double x1, double y1, double x2, double y2, double R)
{
    double k = R * kKappa;
    double cx, cy;
    cairo_move_to(Cr, x1 + R, y1);
    cairo_line_to(Cr, x2 - R, y1);
    cx = x2 - R;
    cy = y1 + R;
    cairo_curve_to(Cr, cx + k, cy - R, cx + R, cy - k, cx + R, cy);
    cairo_line_to(Cr, x2, y2 - R);
    cx = x2 - R;
    cy = y2 - R;
    cairo_curve_to(Cr, cx + R, cy + k, cx + k, cy + R, cx, cy + R);
    cairo_line_to(Cr, x1 + R, y2);
    cx = x1 + R;
    cy = y2 - R;
    cairo_curve_to(Cr, cx - k, cy + R, cx - R, cy + k, cx - R, cy);
    cairo_line_to(Cr, x1, y1 + R);
    cx = x1 + R;
    cy = y1 + R;
    cairo_curve_to(Cr, cx - R, cy - k, cx - k, cy - R, cx, cy - R);
    cairo_close_path(Cr);
}

void CairoCircle(cairo_t *Cr, double Cx, double Cy, double R)
{
    double k = R * kKappa;
    cairo_move_to(Cr, Cx, Cy - R);
    cairo_curve_to(Cr, Cx + k, Cy - R, Cx + R, Cy - k, Cx + R, Cy);
    cairo_curve_to(Cr, Cx + R, Cy + k, Cx + k, Cy + R, Cx, Cy + R);
    cairo_curve_to(Cr, Cx - k, Cy + R, Cx - R, Cy + k, Cx - R, Cy);
    cairo_curve_to(Cr, Cx - R, Cy - k, Cx - k, Cy - R, Cx, Cy - R);
    cairo_close_path(Cr);
}

void GelLinearStops(const uint32_t Gel[4], GBlendStop Out[4])
{
    Out[0] = {0.0, Gel[0]};
    // The stops at 0.5 and 0.501 make a nearly hard step: on a face 21 units high the change takes
    // about 0.02 units.
    Out[1] = {0.5, Gel[1]};
    Out[2] = {0.501, Gel[2]};
    Out[3] = {1.0, Gel[3]};
}

void GelShadingStops(double Ratio, GBlendStop Out[2])
{
    // Both stops share one grey, so only alpha varies; inside Ratio the first stop extends inwards
    // and the shading stays invisible.
    Out[0] = {Ratio, 0x00585858};
    Out[1] = {1.0, (50u << 24) | 0x585858};
}

double GelShadingRatio(double w)
{
    // A 72-unit face gives 59 / 72, about 0.82; the floor of 0.6 takes over below 32.5 units.
    double Ratio = (w - 13.0) / w;
    return Ratio < 0.6 ? 0.6 : Ratio;
}

cairo_pattern_t *CairoLinear(double x0, double y0, double x1, double y1, const GBlendStop *Stops, int Count)
{
    cairo_pattern_t *P = cairo_pattern_create_linear(x0, y0, x1, y1);
    for (int i = 0; i < Count; i++)
        CairoAddStop(P, Stops[i].Pos, Stops[i].Colour);
    return P;
}

cairo_pattern_t *CairoRadial(double Cx, double Cy, double RimX, double RimY, const GBlendStop *Stops, int Count)
{
    // For the 75 x 23 button's face, centre (37, 11.5) and rim (1, 1) give hypot(36, 10.5) = 37.5.
    double Radius = hypot(RimX - Cx, RimY - Cy);
    cairo_pattern_t *P = cairo_pattern_create_radial(Cx, Cy, 0.0, Cx, Cy, Radius);
    for (int i = 0; i < Count; i++)
        CairoAddStop(P, Stops[i].Pos, Stops[i].Colour);
    return P;
}

// Takes over the caller's reference to P; the context holds its own while P is the source. The
// path survives the fill, so the caller can fill it again or must clear it.
static void FillWith(cairo_t *Cr, cairo_pattern_t *P)
{
    cairo_set_source(Cr, P);
    cairo_fill_preserve(Cr);
    cairo_pattern_destroy(P);
}

void CairoGelFace(cairo_t *Cr, const GRegion &Client, const uint32_t Gel[4])
{
    // Outline: the client rectangle in doubles, one unit taller, radius 6.
    cairo_new_path(Cr);
    // Client's edges are inclusive: a 75 x 23 button has (0, 0)-(74, 22), which gives an outline
    // to (74, 23).
    CairoRoundRect(Cr, Client.x1, Client.y1, Client.x2, Client.y2 + 1.0, 6.0);
    CairoSetArgb(Cr, 0xFF727272);
    cairo_fill(Cr);

    // Face: inset by 1, radius 5, filled twice.
    double x1 = Client.x1 + 1.0, y1 = Client.y1 + 1.0;
    // The extra unit of height and the inset cancel out, so the same button's face ends at (73,
    // 22).
    double x2 = Client.x2 - 1.0, y2 = Client.y2 + 1.0 - 1.0;
    CairoRoundRect(Cr, x1, y1, x2, y2, 5.0);

    GBlendStop Lin[4];
    GelLinearStops(Gel, Lin);
    FillWith(Cr, CairoLinear(x1, y1, x1, y2, Lin, 4));

    double w = x2 - x1, h = y2 - y1;
    GBlendStop Rad[2];
    GelShadingStops(GelShadingRatio(w), Rad);
    // Fills the path kept from the gradient fill, so the shading blends over exactly the same
    // shape.
    FillWith(Cr, CairoRadial(x1 + w / 2.0, y1 + h / 2.0, x1, y1, Rad, 2));
    // Drops the preserved path, which would otherwise join the next shape the caller fills.
    cairo_new_path(Cr);
}

void CairoGelBar(cairo_t *Cr, int W, int H, const uint32_t Gel[4])
{
    cairo_new_path(Cr);
    cairo_rectangle(Cr, 0, 0, W, H);
    GBlendStop Lin[4];
    GelLinearStops(Gel, Lin);
    FillWith(Cr, CairoLinear(0, 0, 0, H, Lin, 4));
    cairo_new_path(Cr);

    CairoSetArgb(Cr, 0xFF585858);
    cairo_rectangle(Cr, 0, H - 1, W, 1);
    cairo_fill(Cr);
    CairoSetArgb(Cr, 0xFFC6C6C6);
    // The light row stops one pixel short and the light column ends above the dark row, so the
    // rectangles never overlap. At 80 x 20 the row covers x 0 to 78 at y 18, the column x 79 at y
    // 0 to 18, and the dark row keeps all of y 19.
    cairo_rectangle(Cr, 0, H - 2, W - 1, 1);
    cairo_rectangle(Cr, W - 1, 0, 1, H - 1);
    cairo_fill(Cr);
}
