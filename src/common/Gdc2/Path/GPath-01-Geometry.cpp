// Geometry: points, rectangles, the transform record and Round.
//
// Units: pixels of the target surface, x to the right, y downwards.
// Invariants: plain values with no state of their own beyond the class-wide
// tolerance GPointF::Threshold and Describe's one static text buffer.
#include "GPath-Internal.h"

// Geometry
// ========
//
// In:  coordinates in pixels, x to the right, y down.
// Out: GPointF (points and offsets, equal within GPointF::Threshold), GRectF
//      (rectangles that can start undefined and serve as running bounds),
//      GMatrix (six doubles, of which m[0], m[1] are the translation) and
//      Round (snaps values within 1e-07 of an integer).
// Plain values: nothing here allocates or keeps state, except the one
// class-wide tolerance and Describe's static text buffer.

double GPointF::Threshold = 1e-08;

GPointF &GPointF::Translate(double dx, double dy)
{
    x += dx;
    y += dy;
    return *this;
}

GPointF &GPointF::Rotate(double a)
{
    double c = cos(a), s = sin(a);
    double ox = x, oy = y;
    x = ox * c - oy * s;
    y = ox * s + oy * c;
    return *this;
}

bool GPointF::operator==(const GPointF &p) const
{
    return fabs(x - p.x) < Threshold && fabs(y - p.y) < Threshold;
}

// Snap distance of Round, in pixels.
static const double kRoundSnap = 1e-07;

// The nearest integer is floor(v + 0.5). It fits a 32-bit int exactly when
// x = v + 0.5 lies in [-2^31, 2^31) (NaN fails the test too), and there
// floor(x) is the truncation, one less where that lies above x: the same
// integer as the library's floor, without its call (Normalize rounds four
// edges per chain a flattening makes).
void Round(double &v)
{
    double x = v + 0.5;
    if (!(x >= -2147483648.0 && x < 2147483648.0))
        return;
    long long t = (long long)x;
    t -= (double)t > x;
    int i = (int)t;
    if (fabs(i - v) < kRoundSnap)
        v = i;
}

GRectF &GRectF::operator=(const GRectF &r)
{
    x1 = r.x1;
    y1 = r.y1;
    x2 = r.x2;
    y2 = r.y2;
    Defined = true;
    return *this;
}

GRectF &GRectF::operator=(const GPointF &p)
{
    x1 = x2 = p.x;
    y1 = y2 = p.y;
    Defined = true;
    return *this;
}

void GRectF::Normalize()
{
    Round(x1);
    Round(y1);
    Round(x2);
    Round(y2);
    if (x1 > x2)
    {
        double t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y1 > y2)
    {
        double t = y1;
        y1 = y2;
        y2 = t;
    }
}

// The min/max below keep the current edge unless the other is strictly
// beyond it (std::max / std::min semantics, also for NaN).
void GRectF::Intersect(GRectF &r)
{
    if (!Defined)
        return;
    if (r.x1 > x1)
        x1 = r.x1;
    if (r.y1 > y1)
        y1 = r.y1;
    if (r.x2 < x2)
        x2 = r.x2;
    if (r.y2 < y2)
        y2 = r.y2;
}

void GRectF::Union(GPointF &p)
{
    if (!Defined)
    {
        *this = p;
        return;
    }
    if (p.x < x1)
        x1 = p.x;
    if (p.y < y1)
        y1 = p.y;
    if (p.x > x2)
        x2 = p.x;
    if (p.y > y2)
        y2 = p.y;
}

void GRectF::Union(GRectF &r)
{
    if (!Defined)
    {
        *this = r;
        return;
    }
    r.Normalize();
    if (r.x1 < x1)
        x1 = r.x1;
    if (r.y1 < y1)
        y1 = r.y1;
    if (r.x2 > x2)
        x2 = r.x2;
    if (r.y2 > y2)
        y2 = r.y2;
}

bool GRectF::Overlap(GPointF &p)
{
    return x1 <= p.x && p.x <= x2 && y1 <= p.y && p.y <= y2;
}

bool GRectF::Overlap(GRectF &r)
{
    return r.x1 <= x2 && r.x2 >= x1 && r.y1 <= y2 && r.y2 >= y1;
}

void GRectF::Offset(double dx, double dy)
{
    x1 += dx;
    x2 += dx;
    y1 += dy;
    y2 += dy;
}

void GRectF::Size(double dx, double dy)
{
    x1 += dx;
    y1 += dy;
    x2 -= dx;
    y2 -= dy;
}

// The longest "%f" of a double is that of -DBL_MAX: a sign, 309 digits, the
// point and six decimals, 317 characters. Four of them, three commas and the
// terminator need 1272 bytes, so no text is ever cut; snprintf bounds the
// write regardless.
static const int kDescribeSize = 1280;

char *GRectF::Describe()
{
    static char Buf[kDescribeSize];
    snprintf(Buf, sizeof(Buf), "%f,%f,%f,%f", x1, y1, x2, y2);
    return Buf;
}

GMatrix::GMatrix()
{
    for (int i = 0; i < 6; i++)
        m[i] = 0.0;
}

