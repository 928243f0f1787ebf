// The stroke: the flattened points joined by the surface's one-pixel lines.
// Each case compares the stroked surface with a twin on which the expected
// lines are drawn by hand, under the origin the stroke must use, and checks
// that the caller's origin comes back.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "GPath.h"

namespace
{

struct Line
{
    int x1, y1, x2, y2;
};

struct StrokeCase
{
    const char *Name;
    std::vector<std::vector<GPointF>> Figures;
    double Dx, Dy;
    bool Draws;                 // false: nothing drawn, origin untouched
    std::vector<Line> Lines;    // drawn under the origin (trunc(-Dx), trunc(-Dy))
};

class NoBrush : public GBrush
{
public:
    void Rop(GRopArgs &) override { ADD_FAILURE() << "the stroke used the brush"; }
};

std::vector<uint32_t> Pixels(GSurface &s)
{
    std::vector<uint32_t> p;
    for (int y = 0; y < s.Y(); y++)
        for (int x = 0; x < s.X(); x++)
            p.push_back(s.Get(x, y));
    return p;
}

TEST(Stroke, JoinsTheFlattenedPoints)
{
    const double NaN = NAN;
    const StrokeCase Cases[] = {
        {"square: four edges, then first to last point",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
         0, 0, true,
         {{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}, {0, 10, 0, 0}, {0, 0, 0, 0}}},
        {"coordinates truncate toward zero",
         {{{2.7, -0.5}, {6.9, 3.2}, {1.1, 5.99}}},
         0, 0, true,
         {{2, 0, 6, 3}, {6, 3, 1, 5}, {1, 5, 2, 0}, {2, 0, 2, 0}}},
        {"two squares: joined, and first point to the second's start",
         {{{1, 1}, {4, 1}, {4, 4}, {1, 4}}, {{6, 7}, {9, 7}, {9, 10}, {6, 10}}},
         0, 0, true,
         {{1, 1, 4, 1}, {4, 1, 4, 4}, {4, 4, 1, 4}, {1, 4, 1, 1}, {1, 1, 6, 7}, {6, 7, 9, 7}, {9, 7, 9, 10},
          {9, 10, 6, 10}, {6, 10, 6, 7}, {1, 1, 6, 7}}},
        {"translation (3, 2)",
         {{{0, 0}, {5, 0}, {0, 5}}},
         3, 2, true,
         {{0, 0, 5, 0}, {5, 0, 0, 5}, {0, 5, 0, 0}, {0, 0, 0, 0}}},
        {"fractional translation truncates", {{{0, 0}, {5, 0}, {0, 5}}}, 2.9, -1.5, true,
         {{0, 0, 5, 0}, {5, 0, 0, 5}, {0, 5, 0, 0}, {0, 0, 0, 0}}},
        {"no segments", {}, 0, 0, true, {}},
        {"point that cannot be flattened", {{{0, 0}, {NaN, 0}, {0, 5}}}, 0, 0, false, {}},
        {"translation beyond the coordinate range", {{{0, 0}, {5, 0}, {0, 5}}}, 1e300, 0, false, {}},
        {"translation not a number", {{{0, 0}, {5, 0}, {0, 5}}}, 0, NaN, false, {}},
    };
    for (const StrokeCase &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC Dc(16, 14, 32), Want(16, 14, 32);
        Dc.Colour(0xFF00FF, 24);
        Want.Colour(0xFF00FF, 24);
        Dc.SetOrigin(1, -1);

        GPath p;
        for (const std::vector<GPointF> &f : c.Figures)
        {
            p.MoveTo(f[0].x, f[0].y);
            for (size_t i = 1; i < f.size(); i++)
                p.LineTo(f[i].x, f[i].y);
            p.Close();
        }
        p.Mat.m[0] = c.Dx;
        p.Mat.m[1] = c.Dy;
        NoBrush b;
        p.Stroke(&Dc, b, 5);

        int Ox, Oy;
        Dc.GetOrigin(Ox, Oy);
        EXPECT_EQ(Ox, 1);
        EXPECT_EQ(Oy, -1);
        if (c.Draws)
        {
            Want.SetOrigin((int)-c.Dx, (int)-c.Dy);
            for (const Line &l : c.Lines)
                Want.Line(l.x1, l.y1, l.x2, l.y2);
        }
        EXPECT_EQ(Pixels(Dc), Pixels(Want));
    }
}

// The brush and the width play no part; a second stroke draws the same.
TEST(Stroke, BrushAndWidthAreIgnored)
{
    GPath p;
    p.Circle(7, 6, 4.5);
    GMemDC a(16, 14, 32), b(16, 14, 32);
    a.Colour(0x00FF00, 24);
    b.Colour(0x00FF00, 24);
    NoBrush Nb;
    GSolidBrush Red(0xFFFF0000);
    p.Stroke(&a, Nb, 1);
    p.Stroke(&b, Red, 40);
    std::vector<uint32_t> Pa = Pixels(a);
    EXPECT_EQ(Pa, Pixels(b));
    EXPECT_NE(Pa, std::vector<uint32_t>(Pa.size(), 0));
    p.Stroke(nullptr, Nb, 1);
}

}  // namespace
