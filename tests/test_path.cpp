// Path model, curve flattening and path flattening: the segments each
// operation appends, closing of figures, the sampled curves, and the points,
// figure ends and chains that Flatten makes, including paths it must refuse.
#include <gtest/gtest.h>

#include <float.h>
#include <malloc.h>
#include <math.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "GPath.h"
#include "host/TestHooks.h"
#include "engine_support.h"

namespace
{

const double kNaN = NAN;
const double kInf = INFINITY;
const double kK = 0.5522847498;  // quarter-circle control distance

struct SegRec
{
    GSegType Type;
    std::vector<GPointF> Pts;
};

std::string Show(const std::vector<SegRec> &v)
{
    std::ostringstream o;
    o.precision(17);
    for (const SegRec &s : v)
    {
        o << "{" << s.Type;
        for (const GPointF &p : s.Pts)
            o << " (" << p.x << "," << p.y << ")";
        o << "}\n";
    }
    return o.str();
}

std::vector<SegRec> SegsOf(GPath &p)
{
    std::vector<SegRec> v;
    for (GSeg *s = p.Segs.First(); s; s = p.Segs.Next())
    {
        SegRec r{s->Type, {}};
        for (int i = 0; i < s->Points; i++)
            r.Pts.push_back(s->Point[i]);
        v.push_back(r);
    }
    return v;
}

bool SameSegs(const std::vector<SegRec> &a, const std::vector<SegRec> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
    {
        if (a[i].Type != b[i].Type || a[i].Pts.size() != b[i].Pts.size())
            return false;
        for (size_t j = 0; j < a[i].Pts.size(); j++)
        {
            if (a[i].Pts[j].x != b[i].Pts[j].x || a[i].Pts[j].y != b[i].Pts[j].y)
                return false;
        }
    }
    return true;
}

SegRec M(double x, double y) { return {SegMove, {{x, y}}}; }
SegRec L(double x, double y) { return {SegLine, {{x, y}}}; }
SegRec Q(double cx, double cy, double x, double y) { return {SegQuad, {{cx, cy}, {x, y}}}; }
SegRec C(double ax, double ay, double bx, double by, double x, double y)
{
    return {SegCubic, {{ax, ay}, {bx, by}, {x, y}}};
}

// Every test here also demands that no consistency check was reported.
class Path : public NoReportsTest
{
};

TEST_F(Path, ConstructionAppendsTheseSegments)
{
    const double k10 = 10 * kK;
    struct Case
    {
        const char *Name;
        std::function<void(GPath &)> Build;
        std::vector<SegRec> Want;
        bool Closed;
    };
    const Case Cases[] = {
        {"new path", [](GPath &) {}, {}, false},
        {"close on an empty path", [](GPath &p) { p.Close(); }, {}, false},
        {"first coordinate move", [](GPath &p) { p.MoveTo(10, 10); }, {M(10, 10)}, true},
        {"coordinate move closes the figure",
         [](GPath &p) { p.MoveTo(0, 0); p.LineTo(10, 0); p.LineTo(10, 10); p.MoveTo(20, 20); },
         {M(0, 0), L(10, 0), L(10, 10), L(0, 0), M(20, 20)}, true},
        {"point move does not close",
         [](GPath &p) { p.MoveTo(0, 0); p.LineTo(10, 0); p.LineTo(10, 10); GPointF q(20, 20); p.MoveTo(q); },
         {M(0, 0), L(10, 0), L(10, 10), M(20, 20)}, true},
        {"third figure closes to its own start",
         [](GPath &p) {
             p.MoveTo(0, 0); p.LineTo(10, 0);
             p.MoveTo(20, 20); p.LineTo(30, 20); p.LineTo(30, 30);
             p.MoveTo(40, 40);
         },
         {M(0, 0), L(10, 0), L(0, 0), M(20, 20), L(30, 20), L(30, 30), L(20, 20), M(40, 40)}, true},
        {"close of the last figure",
         [](GPath &p) { p.Rectangle(0, 0, 4, 4); p.MoveTo(5, 5); p.LineTo(6, 9); p.Close(); },
         {M(0, 0), L(4, 0), L(4, 4), L(0, 4), L(0, 0), M(5, 5), L(6, 9), L(5, 5)}, true},
        {"open last figure", [](GPath &p) { p.Rectangle(0, 0, 4, 4); p.MoveTo(5, 5); p.LineTo(6, 9); },
         {M(0, 0), L(4, 0), L(4, 4), L(0, 4), L(0, 0), M(5, 5), L(6, 9)}, false},
        {"no leading move: closes to the first point",
         [](GPath &p) { p.LineTo(5, 5); p.LineTo(10, 0); p.Close(); },
         {L(5, 5), L(10, 0), L(5, 5)}, true},
        {"no leading move, open", [](GPath &p) { p.LineTo(5, 5); p.LineTo(10, 0); },
         {L(5, 5), L(10, 0)}, false},
        {"curves in both forms",
         [](GPath &p) {
             GPointF a(1, 2), b(3, 4), c(5, 6), d(7, 8), e(9, 10);
             p.MoveTo(0, 0);
             p.QuadBezierTo(1, 2, 3, 4);
             p.QuadBezierTo(a, b);
             p.CubicBezierTo(1, 2, 3, 4, 5, 6);
             p.CubicBezierTo(c, d, e);
         },
         {M(0, 0), Q(1, 2, 3, 4), Q(1, 2, 3, 4), C(1, 2, 3, 4, 5, 6), C(5, 6, 7, 8, 9, 10)}, false},
        {"rectangle", [](GPath &p) { p.Rectangle(0, 0, 10, 5); },
         {M(0, 0), L(10, 0), L(10, 5), L(0, 5), L(0, 0)}, true},
        {"rectangle of points, corners kept as given",
         [](GPath &p) { GPointF a(10, 5), b(0, 0); p.Rectangle(a, b); },
         {M(10, 5), L(0, 5), L(0, 0), L(10, 0), L(10, 5)}, true},
        {"second rectangle adds no closing line",
         [](GPath &p) { p.Rectangle(0, 0, 10, 5); p.Rectangle(1, 1, 2, 2); },
         {M(0, 0), L(10, 0), L(10, 5), L(0, 5), L(0, 0), M(1, 1), L(2, 1), L(2, 2), L(1, 2), L(1, 1)}, true},
        {"round rect radius 10",
         [](GPath &p) { GRectF r(0, 0, 100, 50); p.RoundRect(r, 10); },
         {M(10, 0), L(90, 0), C(90 + k10, 0, 100, 10 - k10, 100, 10), L(100, 40),
          C(100, 40 + k10, 90 + k10, 50, 90, 50), L(10, 50), C(10 - k10, 50, 0, 40 + k10, 0, 40),
          L(0, 10), C(0, 10 - k10, 10 - k10, 0, 10, 0)},
         true},
        {"round rect radius 0",
         [](GPath &p) { GRectF r(0, 0, 100, 50); p.RoundRect(r, 0); },
         {M(0, 0), L(100, 0), C(100, 0, 100, 0, 100, 0), L(100, 50), C(100, 50, 100, 50, 100, 50), L(0, 50),
          C(0, 50, 0, 50, 0, 50), L(0, 0), C(0, 0, 0, 0, 0, 0)},
         true},
        {"circle", [](GPath &p) { p.Circle(0, 0, 10); },
         {M(0, -10), C(k10, -10, 10, -k10, 10, 0), C(10, k10, k10, 10, 0, 10), C(-k10, 10, -10, k10, -10, 0),
          C(-10, -k10, -k10, -10, 0, -10)},
         true},
        {"circle of a point", [](GPath &p) { GPointF c(3, 4); p.Circle(c, 1); },
         {M(3, 3), C(3 + kK, 3, 4, 4 - kK, 4, 4), C(4, 4 + kK, 3 + kK, 5, 3, 5), C(3 - kK, 5, 2, 4 + kK, 2, 4),
          C(2, 4 - kK, 3 - kK, 3, 3, 3)},
         true},
        {"ellipse runs the other way with 0.552", [](GPath &p) { p.Ellipse(0, 0, 10, 20); },
         {M(10, 0), C(10, -20 * 0.552, 10 * 0.552, -20, 0, -20), C(-10 * 0.552, -20, -10, -20 * 0.552, -10, 0),
          C(-10, 20 * 0.552, -10 * 0.552, 20, 0, 20), C(10 * 0.552, 20, 10, 20 * 0.552, 10, 0)},
         true},
        {"shape closes the open figure before it",
         [](GPath &p) { p.MoveTo(0, 0); p.LineTo(3, 0); p.Circle(10, 10, 0); },
         {M(0, 0), L(3, 0), L(0, 0), M(10, 10), C(10, 10, 10, 10, 10, 10), C(10, 10, 10, 10, 10, 10),
          C(10, 10, 10, 10, 10, 10), C(10, 10, 10, 10, 10, 10)},
         true},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GPath p;
        c.Build(p);
        std::vector<SegRec> Got = SegsOf(p);
        EXPECT_TRUE(SameSegs(c.Want, Got)) << "want\n" << Show(c.Want) << "got\n" << Show(Got);
        EXPECT_EQ((int)c.Want.size(), p.Segments());
        EXPECT_EQ(c.Closed, p.IsClosed());
        EXPECT_EQ(0, p.Points);
    }
}

TEST_F(Path, DeleteSegOutsideTheListDoesNothing)
{
    struct Case
    {
        const char *Name;
        int Index;
        std::vector<SegRec> Want;
    };
    const Case Cases[] = {
        {"-1", -1, {M(0, 0), L(10, 0), L(10, 5), L(0, 5), L(0, 0)}},
        {"one past the end", 5, {M(0, 0), L(10, 0), L(10, 5), L(0, 5), L(0, 0)}},
        {"far past the end", 1000000, {M(0, 0), L(10, 0), L(10, 5), L(0, 5), L(0, 0)}},
        {"first", 0, {L(10, 0), L(10, 5), L(0, 5), L(0, 0)}},
        {"middle", 2, {M(0, 0), L(10, 0), L(0, 5), L(0, 0)}},
        {"last", 4, {M(0, 0), L(10, 0), L(10, 5), L(0, 5)}},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GPath p;
        p.Rectangle(0, 0, 10, 5);
        p.DeleteSeg(c.Index);
        std::vector<SegRec> Got = SegsOf(p);
        EXPECT_TRUE(SameSegs(c.Want, Got)) << Show(Got);
    }
    GPath One;
    One.MoveTo(1, 1);
    One.DeleteSeg(0);
    EXPECT_EQ(0, One.Segments());
    One.DeleteSeg(0);
    EXPECT_EQ(0, One.Segments());
}

TEST_F(Path, EmptyTransformAndText)
{
    GPath p(false);
    p.FillRule = 1;
    p.Rectangle(1, 2, 11, 7);
    ASSERT_TRUE(p.Flatten());
    ASSERT_NE(nullptr, p.Point);
    ASSERT_GT(p.Vecs.GetItems(), 0);

    GMatrix m;
    for (int i = 0; i < 6; i++)
        m.m[i] = i + 0.5;
    m.m[0] = 5;
    m.m[1] = -3;
    p.Transform(m);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(m.m[i], p.Mat.m[i]) << i;
    std::vector<SegRec> Rect = {M(1, 2), L(11, 2), L(11, 7), L(1, 7), L(1, 2)};
    EXPECT_TRUE(SameSegs(Rect, SegsOf(p)));
    EXPECT_EQ(1.0, p.Point[0].x);

    EXPECT_FALSE(p.Text(nullptr, 1, 2, nullptr, 0));
    char Utf8[] = "abc";
    EXPECT_FALSE(p.Text(nullptr, -1e300, kNaN, Utf8, 3));
    EXPECT_TRUE(SameSegs(Rect, SegsOf(p)));

    p.Empty();
    EXPECT_EQ(0, p.Segments());
    EXPECT_EQ(0, p.Points);
    EXPECT_EQ(nullptr, p.Point);
    EXPECT_EQ(nullptr, p.Outline);
    EXPECT_EQ(0, p.Vecs.GetItems());
    EXPECT_EQ(1.0, p.Bounds.x1);
    EXPECT_EQ(2.0, p.Bounds.y1);
    EXPECT_EQ(11.0, p.Bounds.x2);
    EXPECT_EQ(7.0, p.Bounds.y2);
    EXPECT_TRUE(p.Bounds.Defined);
    EXPECT_FALSE(p.Aa);
    EXPECT_EQ(1, p.FillRule);
    EXPECT_EQ(-3.0, p.Mat.m[1]);
}

TEST_F(Path, NewPathState)
{
    GPath p;
    EXPECT_TRUE(p.Aa);
    EXPECT_EQ(0, p.FillRule);
    EXPECT_EQ(0, p.Points);
    EXPECT_EQ(nullptr, p.Point);
    EXPECT_EQ(nullptr, p.Outline);
    EXPECT_FALSE(p.Bounds.Defined);
    EXPECT_EQ(0.0, p.Bounds.x1);
    EXPECT_EQ(0.0, p.Bounds.y2);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(0.0, p.Mat.m[i]);
}

// Curves ----------------------------------------------------------------

GPointF Bezier(const GPointF *p, bool Cubic, double t)
{
    double u = 1 - t;
    if (!Cubic)
        return GPointF(u * u * p[0].x + 2 * u * t * p[1].x + t * t * p[2].x,
                       u * u * p[0].y + 2 * u * t * p[1].y + t * t * p[2].y);
    return GPointF(u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x + t * t * t * p[3].x,
                   u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y + t * t * t * p[3].y);
}

void RunCurve(GPointF *&Out, GPointF *p, bool Cubic, int n)
{
    if (Cubic)
        FlattenCubic(Out, p[0], p[1], p[2], p[3], n);
    else
        FlattenQuadratic(Out, p[0], p[1], p[2], n);
}

TEST_F(Path, CurvesWriteExactlyNSamples)
{
    struct Case
    {
        const char *Name;
        bool Cubic;
        GPointF P[4];
        int n;
        std::vector<GPointF> Want;
    };
    const Case Cases[] = {
        {"quadratic arch", false, {{0, 0}, {1, 2}, {2, 0}}, 3, {{0, 0}, {1, 1}, {2, 0}}},
        {"cubic arch", true, {{0, 0}, {0, 3}, {3, 3}, {3, 0}}, 4, {{0, 0}, {7.0 / 9, 2}, {20.0 / 9, 2}, {3, 0}}},
        {"straight cubic", true, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 4, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"one sample: start only", false, {{4, 5}, {9, 9}, {7, 1}}, 1, {{4, 5}}},
        {"one cubic sample", true, {{4, 5}, {9, 9}, {7, 1}, {0, 0}}, 1, {{4, 5}}},
        {"equal points", false, {{2, 3}, {2, 3}, {2, 3}}, 24, std::vector<GPointF>(24, GPointF(2, 3))},
        {"equal cubic points", true, {{-1, 7}, {-1, 7}, {-1, 7}, {-1, 7}}, 24,
         std::vector<GPointF>(24, GPointF(-1, 7))},
    };
    const GPointF Canary(-777, 777);
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        std::vector<GPointF> Buf(c.n + 2, Canary);
        GPointF In[4] = {c.P[0], c.P[1], c.P[2], c.P[3]};
        GPointF *Out = Buf.data();
        RunCurve(Out, In, c.Cubic, c.n);
        EXPECT_EQ(Buf.data(), Out);
        for (int k = 0; k < c.n; k++)
        {
            EXPECT_NEAR(c.Want[k].x, Buf[k].x, 1e-12) << "sample " << k;
            EXPECT_NEAR(c.Want[k].y, Buf[k].y, 1e-12) << "sample " << k;
        }
        EXPECT_EQ(c.P[0].x, Buf[0].x);
        EXPECT_EQ(c.P[0].y, Buf[0].y);
        for (int k = c.n; k < c.n + 2; k++)
            EXPECT_TRUE(Buf[k].x == Canary.x && Buf[k].y == Canary.y) << "written past n at " << k;
        for (int i = 0; i < (c.Cubic ? 4 : 3); i++)
            EXPECT_TRUE(In[i].x == c.P[i].x && In[i].y == c.P[i].y) << "input " << i << " changed";
    }
}

// The samplers step x and y in one vector register; each lane must take the
// plain recurrence's additions in its order, so every sample equals, bit for
// bit, the plain form below (the forward differences of 3.2 written out per
// coordinate), on curves of every scale and of sample counts around 24.
TEST_F(Path, CurvesEqualThePlainRecurrenceBitForBit)
{
    auto Plain = [](GPointF *Out, const GPointF *P, bool Cubic, int n) {
        double h = 1.0 / (n - 1), h2 = h * h, h3 = h2 * h;
        Out[0] = P[0];
        for (int Lane = 0; Lane < 2; Lane++)
        {
            auto V = [&](int i) { return Lane ? P[i].y : P[i].x; };
            double c = V(0), d, dd, ddd = 0;
            if (Cubic)
            {
                double a = -V(0) + 3 * V(1) - 3 * V(2) + V(3), b = 3 * V(0) - 6 * V(1) + 3 * V(2),
                       e = 3 * V(1) - 3 * V(0);
                d = a * h3 + b * h2 + e * h;
                dd = 6 * a * h3 + 2 * b * h2;
                ddd = 6 * a * h3;
            }
            else
            {
                double a = V(0) - 2 * V(1) + V(2), b = 2 * V(1) - 2 * V(0);
                d = a * h2 + b * h;
                dd = 2 * a * h2;
            }
            for (int k = 1; k < n; k++)
            {
                c += d;
                d += dd;
                if (Cubic)
                    dd += ddd;
                (Lane ? Out[k].y : Out[k].x) = c;
            }
        }
    };
    std::mt19937 Rng(4411);
    std::uniform_real_distribution<double> Unit(-1, 1);
    std::uniform_int_distribution<int> Exp(-30, 23), Count(2, 40);
    for (int Iter = 0; Iter < 4000; Iter++)
    {
        const bool Cubic = Iter & 1;
        const int n = Iter % 5 ? 24 : Count(Rng);
        GPointF P[4];
        for (GPointF &q : P)
            q.Set(ldexp(Unit(Rng), Exp(Rng)), ldexp(Unit(Rng), Exp(Rng)));
        std::vector<GPointF> Got(n), Want(n);
        GPointF *Out = Got.data();
        if (Cubic)
            FlattenCubic(Out, P[0], P[1], P[2], P[3], n);
        else
            FlattenQuadratic(Out, P[0], P[1], P[2], n);
        Plain(Want.data(), P, Cubic, n);
        ASSERT_EQ(0, memcmp(Got.data(), Want.data(), sizeof(GPointF) * n)) << "iteration " << Iter;
    }
}

TEST_F(Path, CurvesAllocateWhenGivenNullAndMayOverwriteTheirStart)
{
    for (bool Cubic : {false, true})
    {
        SCOPED_TRACE(Cubic ? "cubic" : "quadratic");
        GPointF P[4] = {{1, -2}, {8, 30}, {-5, 12}, {20, 4}};
        GPointF *Out = nullptr;
        RunCurve(Out, P, Cubic, 24);
        ASSERT_NE(nullptr, Out);
        for (int k = 0; k < 24; k++)
        {
            GPointF Want = Bezier(P, Cubic, k / 23.0);
            EXPECT_NEAR(Want.x, Out[k].x, 1e-12) << k;
            EXPECT_NEAR(Want.y, Out[k].y, 1e-12) << k;
        }

        // The way Flatten calls it: the start point is the first output slot.
        std::vector<GPointF> Buf(24);
        Buf[0] = P[0];
        GPointF *Into = Buf.data();
        if (Cubic)
            FlattenCubic(Into, Buf[0], P[1], P[2], P[3], 24);
        else
            FlattenQuadratic(Into, Buf[0], P[1], P[2], 24);
        for (int k = 0; k < 24; k++)
        {
            EXPECT_EQ(Out[k].x, Buf[k].x) << k;
            EXPECT_EQ(Out[k].y, Buf[k].y) << k;
        }
        delete[] Out;
    }
}

// Flatten ---------------------------------------------------------------

struct ChainRec
{
    int Start;  // index of the chain's first point in the path's Point
    int Points;
    bool Up;
    bool operator<(const ChainRec &o) const { return Start < o.Start; }
    bool operator==(const ChainRec &o) const { return Start == o.Start && Points == o.Points && Up == o.Up; }
};

std::string Show(const std::vector<ChainRec> &v)
{
    std::ostringstream o;
    for (const ChainRec &c : v)
        o << "{" << c.Start << "," << c.Points << "," << (c.Up ? "up" : "down") << "} ";
    return o.str();
}

std::vector<GPointF> QuadSamples(GPointF p0, GPointF p1, GPointF p2)
{
    std::vector<GPointF> v(24);
    GPointF *Out = v.data();
    FlattenQuadratic(Out, p0, p1, p2, 24);
    return v;
}

std::vector<GPointF> Concat(std::vector<GPointF> a, const std::vector<GPointF> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Path, FlattenClosesFiguresAndCutsChains)
{
    struct Case
    {
        const char *Name;
        std::function<void(GPath &)> Build;
        std::vector<GPointF> Points;   // exact
        std::vector<int> Outline;
        std::vector<ChainRec> Chains;  // any order
        bool HasBounds;
        GRectF Bounds;
    };
    const std::vector<GPointF> Arch = QuadSamples({0, 0}, {10, 0}, {10, 10});
    const std::vector<GPointF> Drop = QuadSamples({0, 10}, {0, 10}, {10, 0});
    const Case Cases[] = {
        {"square gets a closing copy",
         [](GPath &p) { GPointF a(0, 0); p.MoveTo(a); p.LineTo(10, 0); p.LineTo(10, 10); p.LineTo(0, 10); },
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {5}, {{1, 2, false}, {3, 2, true}}, true, {0, 0, 10, 10}},
        {"closed square gets none", [](GPath &p) { p.Rectangle(0, 0, 10, 10); },
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {5}, {{1, 2, false}, {3, 2, true}}, true, {0, 0, 10, 10}},
        {"triangle", [](GPath &p) { p.MoveTo(0, 0); p.LineTo(10, 10); p.LineTo(-10, 10); },
         {{0, 0}, {10, 10}, {-10, 10}, {0, 0}}, {4}, {{0, 2, false}, {2, 2, true}}, true, {-10, 0, 10, 10}},
        {"diamond", [](GPath &p) { p.MoveTo(0, -10); p.LineTo(10, 0); p.LineTo(0, 10); p.LineTo(-10, 0); },
         {{0, -10}, {10, 0}, {0, 10}, {-10, 0}, {0, -10}}, {5}, {{0, 3, false}, {2, 3, true}}, true,
         {-10, -10, 10, 10}},
        {"two squares: no chain between figures",
         [](GPath &p) { p.Rectangle(0, 0, 10, 10); p.Rectangle(20, 20, 30, 30); },
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {20, 20}, {30, 20}, {30, 30}, {20, 30}, {20, 20}}, {4, 10},
         {{1, 2, false}, {3, 2, true}, {6, 2, false}, {8, 2, true}}, true, {0, 0, 30, 30}},
        {"open second figure closed at the end",
         [](GPath &p) { p.Rectangle(0, 0, 10, 10); GPointF a(20, 20); p.MoveTo(a); p.LineTo(30, 40); },
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {20, 20}, {30, 40}, {20, 20}}, {4, 8},
         {{1, 2, false}, {3, 2, true}, {5, 2, false}, {6, 2, true}}, true, {0, 0, 30, 40}},
        {"horizontal only: no chain", [](GPath &p) { p.MoveTo(0, 0); p.LineTo(10, 0); p.LineTo(20, 0); },
         {{0, 0}, {10, 0}, {20, 0}, {0, 0}}, {4}, {}, false, {}},
        {"tiny vertical steps start no chain",
         [](GPath &p) { p.MoveTo(0, 0); p.LineTo(10, 1e-8); p.LineTo(20, 0); },
         {{0, 0}, {10, 1e-8}, {20, 0}, {0, 0}}, {4}, {}, false, {}},
        {"a tiny step continues an open chain",
         [](GPath &p) { p.MoveTo(0, 0); p.LineTo(0, 5); p.LineTo(1, 5 + 1e-12); p.LineTo(-3, 9); },
         {{0, 0}, {0, 5}, {1, 5 + 1e-12}, {-3, 9}, {0, 0}}, {5}, {{0, 4, false}, {3, 2, true}}, true,
         {-3, 0, 1, 9}},
        {"empty path", [](GPath &) {}, {}, {0}, {}, false, {}},
        {"moves only", [](GPath &p) { GPointF a(1, 2), b(3, 4); p.MoveTo(a); p.MoveTo(b); },
         {{1, 2}, {3, 4}}, {0, 2}, {}, false, {}},
        {"no leading move starts at the first point",
         [](GPath &p) { p.LineTo(0, 0); p.LineTo(10, 0); p.LineTo(10, 10); },
         {{0, 0}, {0, 0}, {10, 0}, {10, 10}, {0, 0}}, {5}, {{2, 2, false}, {3, 2, true}}, true, {0, 0, 10, 10}},
        {"no leading move, then a figure",
         [](GPath &p) { p.LineTo(0, 5); p.LineTo(5, 0); GPointF a(20, 20); p.MoveTo(a); p.LineTo(20, 30); },
         {{0, 5}, {0, 5}, {5, 0}, {0, 5}, {20, 20}, {20, 30}, {20, 20}}, {3, 7},
         {{1, 2, true}, {2, 2, false}, {4, 2, false}, {5, 2, true}}, true, {0, 0, 20, 30}},
        {"move and quad: 25 points",
         [](GPath &p) { p.MoveTo(0, 0); p.QuadBezierTo(10, 0, 10, 10); },
         Concat(Arch, {{0, 0}}), {25}, {{0, 24, false}, {23, 2, true}}, true, {0, 0, 10, 10}},
        {"curve as the very first segment",
         [](GPath &p) { p.QuadBezierTo(0, 10, 10, 0); },
         Concat(Drop, {{0, 10}}), {25}, {{0, 24, true}, {23, 2, false}}, true, {0, 0, 10, 10}},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GPath p;
        c.Build(p);
        ASSERT_TRUE(p.Flatten());
        ASSERT_NE(nullptr, p.Point);
        ASSERT_NE(nullptr, p.Outline);
        ASSERT_EQ((int)c.Points.size(), p.Points);
        for (int i = 0; i < p.Points; i++)
        {
            EXPECT_EQ(c.Points[i].x, p.Point[i].x) << "point " << i;
            EXPECT_EQ(c.Points[i].y, p.Point[i].y) << "point " << i;
        }
        for (size_t i = 0; i < c.Outline.size(); i++)
            EXPECT_EQ(c.Outline[i], p.Outline[i]) << "outline " << i;

        std::vector<ChainRec> Got;
        double LastTop = -INFINITY;
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
        {
            Got.push_back({(int)(v->Point - p.Point), v->Points, v->Up});
            EXPECT_GE(v->Bounds.y1, LastTop) << "chains not sorted by top";
            LastTop = v->Bounds.y1;
            EXPECT_NE(nullptr, v->aax);
        }
        std::vector<ChainRec> Want = c.Chains;
        std::sort(Got.begin(), Got.end());
        std::sort(Want.begin(), Want.end());
        EXPECT_TRUE(Want == Got) << "want " << Show(Want) << "\ngot  " << Show(Got);

        EXPECT_EQ(c.HasBounds, p.Bounds.Defined);
        if (c.HasBounds)
        {
            EXPECT_EQ(c.Bounds.x1, p.Bounds.x1);
            EXPECT_EQ(c.Bounds.y1, p.Bounds.y1);
            EXPECT_EQ(c.Bounds.x2, p.Bounds.x2);
            EXPECT_EQ(c.Bounds.y2, p.Bounds.y2);
        }
    }
}

// The figure ends of paths of one to eight figures, on both sides of the
// few a path holds inside itself, and again after a figure is added to the
// flattened path (the next Flatten gives back the first outline array).
TEST_F(Path, FigureEndsAcrossFigureCounts)
{
    for (int Figures = 1; Figures <= 8; Figures++)
    {
        SCOPED_TRACE(Figures);
        GPath p;
        for (int k = 0; k < Figures; k++)
            p.Rectangle(20.0 * k, 0, 20.0 * k + 10, 10);
        for (int Round = 0; Round < 2; Round++)
        {
            const int n = Figures + Round;
            ASSERT_TRUE(p.Flatten());
            ASSERT_NE(nullptr, p.Outline);
            ASSERT_EQ(5 * n, p.Points);
            // Each figure's closing point, the last entry the point count.
            for (int k = 0; k < n; k++)
                EXPECT_EQ(k < n - 1 ? 5 * k + 4 : 5 * n, p.Outline[k]) << "outline entry " << k;
            EXPECT_EQ(2 * n, p.Vecs.GetItems());
            p.Rectangle(20.0 * n, 0, 20.0 * n + 10, 10);
        }
        p.Unflatten();
        EXPECT_EQ(nullptr, p.Outline);
        EXPECT_EQ(nullptr, p.Point);
    }
}

TEST_F(Path, FlattenedCurvesCloseWithinTheThreshold)
{
    struct Case
    {
        const char *Name;
        std::function<void(GPath &)> Build;
        int Points;
        std::vector<ChainRec> Chains;
    };
    const Case Cases[] = {
        {"quad back to its start: no closing copy",
         [](GPath &p) { p.MoveTo(0, 0); p.QuadBezierTo(5, 10, 0, 0); }, 24, {}},
        {"circle: 1 + 4 x 23 points, two chains", [](GPath &p) { p.Circle(0, 0, 10); }, 93,
         {{0, 47, false}, {46, 47, true}}},
        {"round rect", [](GPath &p) { GRectF r(0, 0, 100, 50); p.RoundRect(r, 10); }, 1 + 4 + 4 * 23, {}},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GPath p;
        c.Build(p);
        ASSERT_TRUE(p.Flatten());
        EXPECT_EQ(c.Points, p.Points);
        EXPECT_TRUE(p.Point[0] == p.Point[p.Points - 1]);
        if (!c.Chains.empty())
        {
            std::vector<ChainRec> Got;
            for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
                Got.push_back({(int)(v->Point - p.Point), v->Points, v->Up});
            std::sort(Got.begin(), Got.end());
            EXPECT_TRUE(c.Chains == Got) << Show(Got);
        }
        // Every chain is strictly monotone in array order.
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
        {
            for (int i = 1; i < v->Points; i++)
            {
                if (v->Up)
                    EXPECT_LT(v->Point[i].y, v->Point[i - 1].y);
                else
                    EXPECT_GT(v->Point[i].y, v->Point[i - 1].y);
            }
        }
    }
}

TEST_F(Path, BoundsGrowOverRepeatedFlattening)
{
    GPath p;
    p.Rectangle(0, 0, 10, 10);
    ASSERT_TRUE(p.Flatten());
    p.Rectangle(20, 25, 30, 30);
    // Segments added after flattening leave the flattened form as it was.
    EXPECT_EQ(5, p.Points);
    EXPECT_EQ(2, p.Vecs.GetItems());
    ASSERT_TRUE(p.Flatten());
    EXPECT_EQ(10, p.Points);
    EXPECT_EQ(4, p.Vecs.GetItems());

    p.Empty();
    p.Rectangle(-5, 40, -1, 50);
    ASSERT_TRUE(p.Flatten());
    EXPECT_EQ(-5.0, p.Bounds.x1);
    EXPECT_EQ(0.0, p.Bounds.y1);
    EXPECT_EQ(30.0, p.Bounds.x2);
    EXPECT_EQ(50.0, p.Bounds.y2);

    p.Unflatten();
    EXPECT_EQ(0, p.Points);
    EXPECT_EQ(nullptr, p.Point);
    EXPECT_EQ(nullptr, p.Outline);
    EXPECT_EQ(0, p.Vecs.GetItems());
    EXPECT_EQ(50.0, p.Bounds.y2);
}

TEST_F(Path, FlattenRefusesPathsOutsideTheCoordinateRange)
{
    struct Case
    {
        const char *Name;
        std::function<void(GPath &)> Build;
    };
    const double Big = 2147483648.0;
    const Case Cases[] = {
        {"NaN move x", [](GPath &p) { p.MoveTo(kNaN, 0); p.LineTo(5, 5); p.LineTo(0, 5); }},
        {"NaN move y", [](GPath &p) { p.MoveTo(0, kNaN); p.LineTo(5, 5); p.LineTo(0, 5); }},
        {"NaN line end", [](GPath &p) { p.MoveTo(0, 0); p.LineTo(5, kNaN); p.LineTo(0, 5); }},
        {"NaN quad control", [](GPath &p) { p.MoveTo(0, 0); p.QuadBezierTo(kNaN, 3, 5, 5); }},
        {"NaN cubic second control", [](GPath &p) { p.MoveTo(0, 0); p.CubicBezierTo(1, 1, 2, kNaN, 5, 5); }},
        {"NaN last point before close",
         [](GPath &p) { p.MoveTo(0, 0); p.LineTo(5, 0); p.LineTo(kNaN, 5); p.Close(); }},
        {"NaN in a second figure", [](GPath &p) { p.Rectangle(0, 0, 10, 10); p.Rectangle(kNaN, 1, 2, 3); }},
        {"NaN leading line", [](GPath &p) { p.LineTo(kNaN, 0); p.LineTo(5, 5); p.LineTo(0, 5); }},
        {"leading curve leaving the range", [](GPath &p) { p.QuadBezierTo(0, 3e7, 10, 0); }},
        {"+inf x", [](GPath &p) { p.Rectangle(0, 0, kInf, 10); }},
        {"-inf y", [](GPath &p) { p.Rectangle(0, -kInf, 10, 10); }},
        {"inf quad control only", [](GPath &p) { p.MoveTo(0, 0); p.QuadBezierTo(kInf, 3, 5, 5); }},
        {"1e300", [](GPath &p) { p.Rectangle(0, 0, 1e300, 10); }},
        {"-DBL_MAX to +DBL_MAX", [](GPath &p) { p.MoveTo(-DBL_MAX, 0); p.LineTo(DBL_MAX, 10); }},
        {"2^31", [=](GPath &p) { p.Rectangle(0, 0, 10, Big); }},
        {"-2^31 - 1", [=](GPath &p) { p.Rectangle(-Big - 1, 0, 10, 10); }},
        {"cubic with control 1e308",
         [](GPath &p) { p.MoveTo(0, 0); p.CubicBezierTo(1e308, 1, -1e308, 2, 5, 5); }},
        {"curve samples overflow though controls are finite",
         [](GPath &p) { p.MoveTo(0, 0); p.CubicBezierTo(DBL_MAX, 0, -DBL_MAX, 0, 0, 10); }},
        {"just beyond 2^23", [](GPath &p) { p.Rectangle(0, 0, 8388608.5, 10); }},
        {"curve bulging beyond 2^23", [](GPath &p) { p.MoveTo(0, 0); p.QuadBezierTo(0, 3e7, 10, 0); }},
        {"far outside", [](GPath &p) { p.Rectangle(1e12, 0, 1e12 + 5, 5); }},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GPath p;
        c.Build(p);
        EXPECT_FALSE(p.Flatten());
        EXPECT_EQ(0, p.Vecs.GetItems());
        EXPECT_EQ(nullptr, p.Point);
        EXPECT_EQ(nullptr, p.Outline);
        EXPECT_EQ(0, p.Points);
        EXPECT_FALSE(p.Bounds.Defined);
    }

}

// Figures of eight points and more: one coordinate outside the range, at
// every point and in either coordinate, refuses the path as in a short one;
// the same figure inside the range is taken. (Hand-made chains check their
// points themselves, from six points by their own vector form, see
// EdgeChain.LongChainsWithOnePointOutsideTheRangeAreRefused.)
TEST_F(Path, LongFiguresWithOnePointOutsideTheRangeAreRefused)
{
    const double Bad[] = {kNaN, kInf, -kInf, 8388608.5, 1e300};
    for (int Points = 8; Points <= 17; Points++)
    {
        std::vector<GPointF> Pts;
        for (int k = 0; k < Points; k++)
            Pts.push_back(GPointF(4.0 + (k % 4) * 2.5, 3.0 + 1.5 * k));
        auto Build = [](GPath &p, const std::vector<GPointF> &Q) {
            p.MoveTo(Q[0].x, Q[0].y);
            for (size_t k = 1; k < Q.size(); k++)
                p.LineTo(Q[k].x, Q[k].y);
        };
        SCOPED_TRACE(std::to_string(Points) + " points");
        {
            GPath Whole;
            Build(Whole, Pts);
            ASSERT_TRUE(Whole.Flatten());
        }
        for (int At = 0; At < Points; At++)
        {
            for (int Axis = 0; Axis < 2; Axis++)
            {
                for (double b : Bad)
                {
                    std::vector<GPointF> Q = Pts;
                    (Axis ? Q[(size_t)At].y : Q[(size_t)At].x) = b;
                    SCOPED_TRACE("point " + std::to_string(At) + (Axis ? " y " : " x ") + std::to_string(b));
                    GPath p;
                    Build(p, Q);
                    EXPECT_FALSE(p.Flatten());
                    EXPECT_EQ(0, p.Vecs.GetItems());
                    EXPECT_EQ(nullptr, p.Point);
                    EXPECT_EQ(0, p.Points);
                    EXPECT_FALSE(p.Bounds.Defined);
                }
            }
        }
    }
}

TEST_F(Path, FlattenAcceptsEverythingInsideTheRange)
{
    struct Case
    {
        const char *Name;
        std::function<void(GPath &)> Build;
        int Chains;
    };
    const Case Cases[] = {
        // Thin figures at the four extremes keep the crossing tables small.
        {"edges of the range",
         [](GPath &p) {
             p.Rectangle(-kMaxCoord, kMaxCoord - 1, kMaxCoord, kMaxCoord);
             p.Rectangle(-kMaxCoord, -kMaxCoord, kMaxCoord, -kMaxCoord + 1);
         },
         4},
        // A curve's samples on the range's edges, both signs.
        {"curve samples on the edges",
         [](GPath &p) {
             p.MoveTo(kMaxCoord, 0);
             p.QuadBezierTo(kMaxCoord, 5, kMaxCoord, 10);
             p.MoveTo(-kMaxCoord, -kMaxCoord);
             p.CubicBezierTo(-kMaxCoord, 1 - kMaxCoord, -kMaxCoord, 2 - kMaxCoord, -kMaxCoord, 3 - kMaxCoord);
         },
         4},
        // The range applies to the samples, not to the control points.
        {"controls beyond the range, samples inside",
         [](GPath &p) { p.MoveTo(0, 0); p.CubicBezierTo(1e7, 0, -1e7, 0, 0, 10); }, 2},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GPath p;
        c.Build(p);
        EXPECT_TRUE(p.Flatten());
        EXPECT_EQ(c.Chains, p.Vecs.GetItems());
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
            EXPECT_NE(nullptr, v->aax);
    }
}

// Crossing-table budget: tall one-pixel-wide rectangles give two chains of
// known table size each (anti-aliased: height + 10 rows; whole-pixel: height
// entries), so the totals sit exactly at the limits.
TEST_F(Path, FlattenKeepsTheCrossingTablesWithinTheBudget)
{
    const double AaFull = kMaxChainRows - 10;   // a chain of exactly kMaxChainRows rows
    const double WpFull = kMaxChainEntries;     // a chain of exactly kMaxChainEntries entries
    struct Case
    {
        const char *Name;
        bool Aa;
        std::function<void(GPath &)> Build;
        bool Ok;
        int Tables;   // chains with a table, when Ok
    };
    const Case Cases[] = {
        {"anti-aliased, path total at the limit", true,
         [=](GPath &p) { p.Rectangle(0, 0, 1, AaFull); p.Rectangle(5, 0, 6, AaFull); }, true, 4},
        {"anti-aliased, one small triangle beyond the limit", true,
         [=](GPath &p) {
             p.Rectangle(0, 0, 1, AaFull);
             p.Rectangle(5, 0, 6, AaFull);
             p.MoveTo(10, 0);
             p.LineTo(11, 1);
             p.LineTo(9, 1);
         },
         false, 0},
        {"anti-aliased, chain one row over its limit", true,
         [=](GPath &p) { p.Rectangle(0, 0, 1, AaFull + 1); p.Rectangle(5, 0, 6, 2); }, true, 2},
        {"whole-pixel, path total at the limit", false,
         [=](GPath &p) { p.Rectangle(0, 0, 1, WpFull); p.Rectangle(5, 0, 6, WpFull); }, true, 4},
        {"whole-pixel, one small triangle beyond the limit", false,
         [=](GPath &p) {
             p.Rectangle(0, 0, 1, WpFull);
             p.Rectangle(5, 0, 6, WpFull);
             p.MoveTo(10, 0);
             p.LineTo(11, 2);
             p.LineTo(9, 2);
         },
         false, 0},
        {"whole-pixel, chain one entry over its limit", false,
         [=](GPath &p) { p.Rectangle(0, 0, 1, WpFull + 1); p.Rectangle(5, 0, 6, 2); }, true, 2},
        {"circle of 16384 x 16384", true, [](GPath &p) { p.Circle(8192, 8192, 8192); }, true, 2},
        {"rounded rectangle of 16384 x 16384", true,
         [](GPath &p) {
             GRectF r(0, 0, 16384, 16384);
             p.RoundRect(r, 40);
         },
         true, 2},
        {"circle of 16384 x 16384, whole-pixel", false, [](GPath &p) { p.Circle(8192, 8192, 8192); },
         true, 2},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GPath p(c.Aa);
        c.Build(p);
        EXPECT_EQ(c.Ok, p.Flatten());
        if (!c.Ok)
        {
            EXPECT_EQ(0, p.Vecs.GetItems());
            EXPECT_EQ(nullptr, p.Point);
            EXPECT_EQ(0, p.Points);
            EXPECT_FALSE(p.Bounds.Defined);
            continue;
        }
        int Tables = 0;
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
            Tables += (c.Aa ? v->aax : v->x) != nullptr;
        EXPECT_EQ(c.Tables, Tables);
    }
}

}  // namespace

// Segments and chains that the path makes live in its own storage; those a
// client makes with new, and arrays a client puts into them, are the
// client's gift to the path and are released by it. Mixed in one path, every
// object is released once (the sanitizer build checks leaks and double
// releases) and the flattened form is what the segments say.
TEST_F(Path, ClientObjectsAndPathStorageMix)
{
    for (bool Aa : {true, false})
    {
        SCOPED_TRACE(Aa ? "anti-aliased" : "whole-pixel");
        GPath p(Aa);
        p.MoveTo(0, 0);
        p.LineTo(10, 0);
        // A client's segment, made with new, appended to the path's.
        GSeg *Mine = new GSeg(SegLine);
        Mine->Point[0].Set(10, 10);
        ASSERT_TRUE(p.Segs.Insert(Mine));
        p.LineTo(0, 10);
        // A client's array in a segment the path made.
        GSeg *Made = p.Segs.Last();
        Made->Point = new GPointF[1];
        Made->Point[0].Set(0, 12);
        // A segment the path made, taken out and deleted by the client.
        p.LineTo(5, 5);
        GSeg *Gone = p.Segs.Last();
        ASSERT_TRUE(p.Segs.Delete(Gone));
        delete Gone;
        EXPECT_TRUE(SameSegs({M(0, 0), L(10, 0), L(10, 10), L(0, 12)}, SegsOf(p)));

        ASSERT_TRUE(p.Flatten());
        ASSERT_EQ(p.Points, 5);
        ASSERT_EQ(p.Vecs.GetItems(), 2);
        // A chain of the path re-rasterized (its table now its own), one
        // given a client's table, and a client's chain over the same points.
        GVector *First = p.Vecs.First();
        GVector *Second = p.Vecs.Next();
        const int Entries = Aa ? 4 * (Second->y2 - Second->y1 + 10) : Second->y2 - Second->y1 + 1;
        double *Copy = new double[Entries];
        std::copy(Aa ? Second->aax : Second->x, (Aa ? Second->aax : Second->x) + Entries, Copy);
        (Aa ? Second->aax : Second->x) = Copy;
        GVector *Client = new GVector;
        Client->Up = First->Up;
        Client->Points = First->Points;
        Client->Point = First->Point;
        ASSERT_TRUE(First->Rasterize(Aa));
        ASSERT_TRUE(Client->Rasterize(Aa));
        ASSERT_TRUE(p.Vecs.Insert(Client));
        EXPECT_EQ(Client->y1, First->y1);
        EXPECT_EQ(Client->y2, First->y2);

        // Flattening again releases all of them; so do Empty and the
        // destructor.
        ASSERT_TRUE(p.Flatten());
        EXPECT_EQ(p.Vecs.GetItems(), 2);
        GVector *Out = p.Vecs.First();
        ASSERT_TRUE(p.Vecs.Delete(Out));
        delete Out;
        p.Empty();
        EXPECT_EQ(p.Segments(), 0);
        p.Rectangle(0, 0, 4, 4);
        ASSERT_TRUE(p.Flatten());
        EXPECT_EQ(p.Vecs.GetItems(), 2);
    }
}

// The chains Flatten makes take their tables from the path's one block (and
// their bounds from their ends and the table walk) and must equal a chain
// over the same points rasterized on its own: bounds, rows, active
// sub-scanlines and every table entry.
TEST_F(Path, PathChainsEqualChainsRasterizedAlone)
{
    std::mt19937 Rng(7031);
    std::uniform_real_distribution<double> C(-30, 30);
    std::uniform_int_distribution<int> Kind(0, 5), Count(1, 12);
    for (int Iter = 0; Iter < 400; Iter++)
    {
        bool Aa = Iter & 1;
        GPath p(Aa);
        // Every fourth path right of x = 0, so that zeros are its left edge.
        auto X = [&]() { return Iter % 4 == 2 ? fabs(C(Rng)) : C(Rng); };
        p.MoveTo(X(), C(Rng));
        for (int k = Count(Rng); k > 0; k--)
        {
            switch (Kind(Rng))
            {
                case 0:
                    p.QuadBezierTo(C(Rng), C(Rng), C(Rng), C(Rng));
                    break;
                case 1:
                    p.CubicBezierTo(C(Rng), C(Rng), C(Rng), C(Rng), C(Rng), C(Rng));
                    break;
                case 2:
                    p.MoveTo(C(Rng), C(Rng));
                    break;
                case 3:
                    // Zeros of both signs, also in one chain: which one an
                    // edge keeps depends on the points' order.
                    p.LineTo((Iter + k) % 3 ? -0.0 : 0.0, C(Rng));
                    break;
                default:
                    p.LineTo(X(), C(Rng));
                    break;
            }
        }
        SCOPED_TRACE("iteration " + std::to_string(Iter));
        ASSERT_TRUE(p.Flatten());
        GVector *FirstCut = p.Vecs.First();
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
            FirstCut = v->Point < FirstCut->Point ? v : FirstCut;
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
        {
            GVector Alone;
            Alone.Up = v->Up;
            Alone.Points = v->Points;
            Alone.Point = v->Point;
            ASSERT_TRUE(Alone.Rasterize(Aa));
            // The path normalises the bounds of every chain but the first it
            // cut, in place, as it grows its own: compare normalised copies.
            GRectF a = v->Bounds, b = Alone.Bounds;
            if (v == FirstCut)
            {
                // Not normalised: the very doubles, signed zeros included.
                ASSERT_EQ(0, memcmp(&a.x1, &b.x1, 4 * sizeof(double)));
            }
            a.Normalize();
            b.Normalize();
            EXPECT_TRUE(a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2);
            EXPECT_EQ(std::signbit(a.x1), std::signbit(b.x1));
            EXPECT_EQ(std::signbit(a.x2), std::signbit(b.x2));
            ASSERT_EQ(v->y1, Alone.y1);
            ASSERT_EQ(v->y2, Alone.y2);
            ASSERT_EQ(v->aay1, Alone.aay1);
            ASSERT_EQ(v->aay2, Alone.aay2);
            int Entries = Aa ? 4 * (v->y2 - v->y1 + 10) : std::max(v->y2 - v->y1 + 1, 0);
            const double *Got = Aa ? v->aax : v->x, *Want = Aa ? Alone.aax : Alone.x;
            ASSERT_TRUE(Got && Want);
            for (int e = 0; e < Entries; e++)
                ASSERT_EQ(0, memcmp(&Got[e], &Want[e], sizeof(double))) << "entry " << e;
        }
    }
}

// Flatten counts the point budget of the segments the path appended as they
// come and makes its arrays in one walk when the segments are still those;
// a client may have changed Segs since. Whatever the change, the flattened
// form must equal that of a path built directly (by the path's own
// operations) from the segments the edited path holds, unusable ones left
// out as Flatten leaves them out.
TEST_F(Path, FlattenOfEditedSegmentsEqualsTheSameSegmentsBuilt)
{
    enum Edit
    {
        kNone,
        kTypeToLine,      // a curve or move read as a line (budget smaller)
        kTypeToCubic,     // a line that cannot be read as a cubic (unusable)
        kTypeToMove,      // a new figure the path did not count
        kNoPoints,        // a segment left without its points (unusable)
        kUnlinked,        // taken out of Segs, left to the path
        kClientInFront,   // a client's line before everything (leading segment)
        kClientAtEnd,     // a client's cubic appended after the path's
        kDeleteSeg,       // the path's own DeleteSeg
        kEmptiedList,     // Segs emptied by the client, then segments added
        kEdits
    };
    std::mt19937 Rng(9127);
    std::uniform_real_distribution<double> C(-40, 40);
    std::uniform_int_distribution<int> Kind(0, 4), Count(0, 10);
    std::vector<GSeg *> Mine;
    for (int Iter = 0; Iter < 600; Iter++)
    {
        const bool Aa = Iter & 1;
        const Edit E = (Edit)(Iter % kEdits);
        SCOPED_TRACE("iteration " + std::to_string(Iter) + ", edit " + std::to_string(E));
        GPath p(Aa);
        auto Add = [&](GPath &Into) {
            switch (Kind(Rng))
            {
                case 0: Into.QuadBezierTo(C(Rng), C(Rng), C(Rng), C(Rng)); break;
                case 1: Into.CubicBezierTo(C(Rng), C(Rng), C(Rng), C(Rng), C(Rng), C(Rng)); break;
                case 2: Into.MoveTo(C(Rng), C(Rng)); break;
                default: Into.LineTo(C(Rng), C(Rng)); break;
            }
        };
        // Some paths start without a move.
        if (Iter % 3)
            p.MoveTo(C(Rng), C(Rng));
        for (int k = Count(Rng); k >= 0; k--)
            Add(p);
        const int n = p.Segments();
        GSeg *Pick = p.Segs.ItemAt(std::uniform_int_distribution<int>(0, n - 1)(Rng));
        switch (E)
        {
            case kNone: break;
            case kTypeToLine: Pick->Type = SegLine; break;
            case kTypeToCubic: Pick->Type = SegCubic; break;
            case kTypeToMove: Pick->Type = SegMove; break;
            case kNoPoints: Pick->Points = 0; break;
            case kUnlinked: ASSERT_TRUE(p.Segs.Delete(Pick)); break;
            case kClientInFront:
            case kClientAtEnd:
            {
                GSeg *s = new GSeg(E == kClientInFront ? SegLine : SegCubic);
                for (int i = 0; i < s->Points; i++)
                    s->Point[i].Set(C(Rng), C(Rng));
                ASSERT_TRUE(p.Segs.Insert(s, E == kClientInFront ? 0 : -1));
                break;
            }
            case kDeleteSeg: p.DeleteSeg(std::uniform_int_distribution<int>(0, n - 1)(Rng)); break;
            case kEmptiedList:
                p.Segs.Empty();
                Add(p);
                Add(p);
                break;
            default: break;
        }

        GPath Twin(Aa);
        for (GSeg *s = p.Segs.First(); s; s = p.Segs.Next())
        {
            const int Need = s->Type == SegMove || s->Type == SegLine ? 1 : s->Type == SegQuad ? 2
                             : s->Type == SegCubic                     ? 3
                                                                       : 0;
            if (!Need || s->Points < Need || !s->Point)
                continue;
            GPointF *q = s->Point;
            switch (s->Type)
            {
                case SegMove: Twin.MoveTo(q[0]); break;
                case SegLine: Twin.LineTo(q[0]); break;
                case SegQuad: Twin.QuadBezierTo(q[0], q[1]); break;
                default: Twin.CubicBezierTo(q[0], q[1], q[2]); break;
            }
        }

        const bool Ok = p.Flatten();
        ASSERT_EQ(Ok, Twin.Flatten());
        if (!Ok)
            continue;
        ASSERT_EQ(p.Points, Twin.Points);
        ASSERT_EQ(0, memcmp(p.Point, Twin.Point, sizeof(GPointF) * (size_t)p.Points));
        int Moves = 0;
        for (GSeg *s = Twin.Segs.First(); s; s = Twin.Segs.Next())
            Moves += s->Type == SegMove;
        // The figure ends, up to and including the entry equal to Points.
        for (int k = 0; k <= Moves + 2; k++)
        {
            ASSERT_EQ(p.Outline[k], Twin.Outline[k]) << "outline entry " << k;
            if (p.Outline[k] == p.Points)
                break;
        }
        ASSERT_EQ(p.Vecs.GetItems(), Twin.Vecs.GetItems());
        for (GVector *a = p.Vecs.First(), *b = Twin.Vecs.First(); a && b; a = p.Vecs.Next(), b = Twin.Vecs.Next())
        {
            ASSERT_EQ(a->Point - p.Point, b->Point - Twin.Point);
            ASSERT_EQ(a->Points, b->Points);
            ASSERT_EQ(a->y1, b->y1);
            ASSERT_EQ(a->aay2, b->aay2);
        }
    }
}

// The chains Flatten cuts must be those of the cutting rule applied one
// point at a time (open on a vertical step beyond GPointF::Threshold, end
// at the figure's last point or where the next y does not go on in the
// chain's direction), on figures full of ties, steps at the threshold,
// horizontal runs and turns.
TEST_F(Path, ChainsAreThoseOfTheRuleAppliedPointByPoint)
{
    struct Cut
    {
        int s, l;
        bool Up;
    };
    std::mt19937 Rng(2207);
    std::uniform_int_distribution<int> Step(-3, 3), Len(1, 30), Figures(1, 4);
    const double T = GPointF::Threshold;
    const double Steps[] = {0, T, -T, 2 * T, -2 * T, 0.25, -0.25, 1, -1, 0.5 * T};
    std::uniform_int_distribution<int> Pick(0, 9);
    for (int Iter = 0; Iter < 2000; Iter++)
    {
        SCOPED_TRACE("iteration " + std::to_string(Iter));
        GPath p(Iter & 1);
        for (int F = Figures(Rng); F > 0; F--)
        {
            double y = Step(Rng);
            p.MoveTo(Step(Rng), y);
            for (int k = Len(Rng); k > 0; k--)
            {
                y += Iter % 3 ? Steps[Pick(Rng)] : Step(Rng);
                p.LineTo(Step(Rng), y);
            }
        }
        ASSERT_TRUE(p.Flatten());
        std::vector<Cut> Want;
        const GPointF *P = p.Point;
        for (int k = 0, First = 0; First < p.Points; k++)
        {
            int Last = p.Outline[k] == p.Points ? p.Points - 1 : p.Outline[k];
            bool Open = false, Up = false;
            int s = 0;
            for (int i = First + 1; i <= Last; i++)
            {
                if (!Open && fabs(P[i].y - P[i - 1].y) > T)
                {
                    Open = true;
                    s = i - 1;
                    Up = P[i].y < P[i - 1].y;
                }
                if (Open && (i == Last || (Up ? P[i + 1].y >= P[i].y : P[i + 1].y <= P[i].y)))
                {
                    Want.push_back({s, i, Up});
                    Open = false;
                }
            }
            First = Last + 1;
        }
        // Vecs is sorted by top; compare as sets of (start, end, direction).
        std::vector<Cut> Got;
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
            Got.push_back({(int)(v->Point - P), (int)(v->Point - P) + v->Points - 1, v->Up});
        auto Less = [](const Cut &a, const Cut &b) { return a.s < b.s; };
        std::sort(Got.begin(), Got.end(), Less);
        ASSERT_EQ(Want.size(), Got.size());
        for (size_t c = 0; c < Want.size(); c++)
        {
            EXPECT_EQ(Want[c].s, Got[c].s) << "chain " << c;
            EXPECT_EQ(Want[c].l, Got[c].l) << "chain " << c;
            EXPECT_EQ(Want[c].Up, Got[c].Up) << "chain " << c;
        }
    }
}

// The blocks of a long path go back to its thread when it is destroyed and
// are handed to the next long path. Paths built one after another and side
// by side (one from released blocks, one from fresh ones, both growing past
// many full blocks) must each hold exactly the segments they were given,
// and a client's array in a segment of a reused block is still released
// (the sanitizer build checks that).
TEST_F(Path, LongPathsBuiltAfterOthersHoldTheirOwnSegments)
{
    const int kSegs = 30000;
    auto Build = [](GPath &p, int Seed, std::vector<SegRec> &Want) {
        std::mt19937 Rng(Seed);
        std::uniform_real_distribution<double> U(0, 500);
        p.MoveTo(U(Rng), U(Rng));
        Want = SegsOf(p);
        for (int i = 1; i < kSegs; i++)
        {
            double a = U(Rng), b = U(Rng), c = U(Rng), d = U(Rng), e = U(Rng), f = U(Rng);
            switch (i % 5)
            {
                case 0: p.QuadBezierTo(a, b, c, d); Want.push_back(Q(a, b, c, d)); break;
                case 1: p.CubicBezierTo(a, b, c, d, e, f); Want.push_back(C(a, b, c, d, e, f)); break;
                default: p.LineTo(a, b); Want.push_back(L(a, b)); break;
            }
        }
    };
    std::vector<SegRec> WantA, WantB, WantC;
    {
        GPath a;
        Build(a, 1, WantA);
        EXPECT_TRUE(SameSegs(WantA, SegsOf(a)));
    }
    GPath b, c;
    Build(b, 2, WantB);
    Build(c, 3, WantC);
    GSeg *Made = b.Segs.ItemAt(kSegs / 2);
    Made->Point = new GPointF[Made->Points];
    for (int i = 0; i < Made->Points; i++)
        Made->Point[i] = WantB[kSegs / 2].Pts[i];
    EXPECT_TRUE(SameSegs(WantB, SegsOf(b)));
    EXPECT_TRUE(SameSegs(WantC, SegsOf(c)));
    b.Empty();
    GPath d;
    Build(d, 2, WantA);
    EXPECT_TRUE(SameSegs(WantB, SegsOf(d)));
    EXPECT_TRUE(SameSegs(WantC, SegsOf(c)));
}

// The storage a thread keeps from its long paths (segment blocks, point
// array, list chunks) goes back to the allocator once the thread has drawn
// a few hundred short paths without needing it. The allocator's own figures
// say what is in use, which the sanitizers' allocator does not report.
TEST_F(Path, LongPathStorageIsReleasedAfterShortFills)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps no figures";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer's allocator keeps no figures";
#endif
#endif
    GMemDC Dc(64, 64, 32);
    GSolidBrush Brush(0xff204080);
    auto Short = [&]() {
        GPath p;
        p.Rectangle(2, 3, 40, 30);
        p.Fill(&Dc, Brush);
    };
    auto InUse = []() {
        struct mallinfo2 m = mallinfo2();
        return (long long)(m.uordblks + m.hblkhd);
    };
    Short();
    const long long Before = InUse();
    {
        GPath Long;
        Long.MoveTo(0, 0);
        for (int i = 1; i < 300000; i++)
            Long.LineTo(32 + 30 * cos(i * 1e-4), 32 + 30 * sin(i * 1e-4));
        Long.Close();
        Long.Fill(&Dc, Brush);
    }
    for (int i = 0; i < 600; i++)
        Short();
    EXPECT_LT(InUse() - Before, 1LL << 20);
}

// A path that only its own operations built must answer every IsClosed,
// append every Close and flatten exactly as a twin whose list is read after
// every operation, over random sequences of every operation, whatever the
// path knows of its own segments; the cursor ends where the twin's is.
TEST_F(Path, UntouchedSegmentsActAsWalkedOnes)
{
    std::mt19937 Rng(917);
    std::uniform_int_distribution<int> Op(0, 12), Coord(0, 6);
    for (int Iter = 0; Iter < 300; Iter++)
    {
        SCOPED_TRACE(Iter);
        GPath a, b;
        // Few distinct coordinates, so figures often end where they start.
        auto V = [&]() { return 10.0 * Coord(Rng); };
        const int Steps = 1 + Iter % 40;
        for (int Step = 0; Step < Steps; Step++)
        {
            int o = Op(Rng);
            double x = V(), y = V(), cx = V(), cy = V(), dx = V(), dy = V();
            for (GPath *p : {&a, &b})
            {
                GPointF P(x, y), C(cx, cy), D(dx, dy);
                switch (o)
                {
                    case 0: p->MoveTo(x, y); break;
                    case 1: p->MoveTo(P); break;
                    case 2:
                    case 3:
                    case 4: p->LineTo(x, y); break;
                    case 5: p->QuadBezierTo(cx, cy, x, y); break;
                    case 6: p->CubicBezierTo(C, D, P); break;
                    case 7:
                    case 8: p->Close(); break;
                    case 9: p->Rectangle(x, y, cx + 1, cy + 1); break;
                    case 10: p->Circle(x, y, 5); break;
                    case 11: p->DeleteSeg((int)(dx / 10)); break;
                    default: if (Step % 7 == 6) p->Empty(); break;
                }
            }
            b.Segs.Current();
            ASSERT_EQ(a.IsClosed(), b.IsClosed()) << "step " << Step << " op " << o;
            b.Segs.Current();
        }
        ASSERT_EQ(a.Flatten(), b.Flatten());
        b.Segs.Current();
        ASSERT_EQ(a.Points, b.Points);
        for (int i = 0; i < a.Points; i++)
        {
            ASSERT_EQ(a.Point[i].x, b.Point[i].x) << i;
            ASSERT_EQ(a.Point[i].y, b.Point[i].y) << i;
        }
        EXPECT_EQ(a.Vecs.GetItems(), b.Vecs.GetItems());
        a.Close();
        b.Close();
        GSeg *ca = a.Segs.Current(), *cb = b.Segs.Current();
        ASSERT_EQ(ca == nullptr, cb == nullptr);
        EXPECT_EQ(a.Segs.IndexOf(ca), b.Segs.IndexOf(cb));
        EXPECT_TRUE(SameSegs(SegsOf(b), SegsOf(a)));
    }
}

// Every way a client can reach a segment through Segs, or change the list,
// is seen by the path: no record of what it appended stands in for the
// walk. Each case below does it on a path whose last move is not where a
// walk would find the figure's start afterwards, and Close must then close
// the figure a walk finds, as on a twin that walks throughout. (The path's own IsClosed leaves the cursor on the last
// segment without reaching anything.)
TEST_F(Path, EveryWayIntoSegsEndsTheUntouchedShortcut)
{
    struct Case
    {
        const char *Name;
        bool EndsInMove;   // base M(0,0) L(10,0) M(5,5); else also L(10,10) L(0,10)
        std::function<void(List<GSeg> &)> Reach;
    } Cases[] = {
        {"Last", false, [](List<GSeg> &l) { l.Last()->Type = SegMove; }},
        {"First and Next", false,
         [](List<GSeg> &l) {
             GSeg *s = l.First();
             while (GSeg *n = l.Next())
                 s = n;
             s->Type = SegMove;
         }},
        // The first segment decides no figure here, but a client may give
        // it an array that destruction must release (the sanitizer build
        // reports it otherwise).
        {"First", false,
         [](List<GSeg> &l) {
             GSeg *s = l.First();
             GPointF *Mine = new GPointF[1];
             Mine[0] = s->Point[0];
             s->Point = Mine;
         }},
        {"ItemAt", false, [](List<GSeg> &l) { l.ItemAt(4)->Type = SegMove; }},
        {"operator[]", false, [](List<GSeg> &l) { l[4]->Type = SegMove; }},
        {"Current", false, [](List<GSeg> &l) { l.Current()->Type = SegMove; }},
        {"Prev", false, [](List<GSeg> &l) { l.Prev()->Type = SegMove; }},
        {"Insert appended", false,
         [](List<GSeg> &l) {
             GSeg *m = new GSeg(SegMove);
             m->Point[0].Set(20, 20);
             l.Insert(m);
         }},
        {"Insert at a position", false,
         [](List<GSeg> &l) {
             GSeg *m = new GSeg(SegMove);
             m->Point[0].Set(7, 7);
             l.Insert(m, 4);
         }},
        {"Delete at a position", false, [](List<GSeg> &l) { l.Delete(2); }},
        {"Delete at the cursor", true, [](List<GSeg> &l) { l.Delete(); }},
        {"Empty", false, [](List<GSeg> &l) { l.Empty(); }},
        {"DeleteObjects", false, [](List<GSeg> &l) { l.DeleteObjects(); }},
        {"Sort", false,
         [](List<GSeg> &l) {
             l.Sort([](GSeg *x, GSeg *y, int) { return x->Last()->y < y->Last()->y ? 1 : -1; }, 0);
         }},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GPath a, b;
        // b walks throughout (read in more than one way, so that the case
        // that reads a in one of them still has a twin that walks).
        b.Segs.First();
        b.Segs.Current();
        for (GPath *p : {&a, &b})
        {
            p->MoveTo(0, 0);
            p->LineTo(10, 0);
            GPointF Second(5, 5);
            p->MoveTo(Second);
            if (!c.EndsInMove)
            {
                p->LineTo(10, 10);
                p->LineTo(0, 10);
            }
            EXPECT_EQ(p->IsClosed(), c.EndsInMove);
        }
        c.Reach(a.Segs);
        c.Reach(b.Segs);
        a.Close();
        b.Close();
        std::vector<SegRec> Want = SegsOf(b);
        EXPECT_TRUE(SameSegs(Want, SegsOf(a))) << "walked:\n" << Show(Want) << "got:\n" << Show(SegsOf(a));
    }
}

// A segment's record says whether it owns its points: only the points a
// path lent it are not its own. Segments outside any path (on the stack,
// inside another object, made with new, a path's own taken out) with their
// own arrays, arrays a client gave them, and none: each array is released
// once and nothing else (the sanitizer build checks both).
TEST_F(Path, SegmentsReleaseExactlyTheirArrays)
{
    struct Holder
    {
        int Before;
        GSeg Seg;
        Holder(GSegType t) : Before(0), Seg(t) {}
    };
    for (GSegType t : {SegMove, SegLine, SegQuad, SegCubic})
    {
        SCOPED_TRACE(t);
        const int n = t == SegQuad ? 2 : t == SegCubic ? 3 : 1;
        {
            GSeg Stack(t);
            EXPECT_EQ(Stack.Points, n);
            EXPECT_NE(Stack.Point, nullptr);
            Holder *h = new Holder(t);
            EXPECT_NE(h->Seg.Point, nullptr);
            delete[] h->Seg.Point;
            h->Seg.Point = new GPointF[4];
            delete h;
            GSeg *Heap = new GSeg(t);
            delete[] Heap->Point;
            Heap->Point = 0;
            delete Heap;
        }
        GPath p;
        p.MoveTo(1, 1);
        p.CubicBezierTo(2, 2, 3, 3, 4, 4);
        GSeg *Made = p.Segs.Last();
        ASSERT_TRUE(p.Segs.Delete(Made));
        delete Made;   // its points stay with the path
        p.LineTo(5, 5);
        GSeg *Given = p.Segs.Last();
        Given->Point = new GPointF[2];
        GSeg *Mine = new GSeg(t);
        ASSERT_TRUE(p.Segs.Insert(Mine, 0));
        EXPECT_EQ(p.Segments(), 3);
    }
}

// The point array of a long flattening goes back to its thread and is
// handed to the next long one. Long paths flattened side by side and one
// after another (spare array taken, too small, fresh), one of them given a
// client's array in Point, must each hold exactly their own points.
TEST_F(Path, LongFlatteningsHoldTheirOwnPoints)
{
    auto Build = [](GPath &p, int n, double Shift) {
        p.MoveTo(Shift, 0);
        for (int i = 1; i < n; i++)
            p.LineTo(Shift + (i & 1), i * 0.01);
    };
    auto Check = [](GPath &p, int n, double Shift) {
        ASSERT_EQ(p.Points, n + 1);
        for (int i = 0; i < n; i++)
        {
            ASSERT_EQ(p.Point[i].x, Shift + (i & 1)) << i;
            ASSERT_EQ(p.Point[i].y, i * 0.01) << i;
        }
        ASSERT_EQ(p.Point[n].x, Shift);
        ASSERT_EQ(p.Point[n].y, 0);
    };
    const int kLong = 70000, kLonger = 90000;   // 16 bytes a point: past 1 MiB
    {
        GPath a;
        Build(a, kLong, 1);
        ASSERT_TRUE(a.Flatten());
        Check(a, kLong, 1);
    }
    GPath b, c, d;
    Build(b, kLonger, 2);   // the spare is too small for it
    Build(c, kLong, 3);
    Build(d, kLong, 4);
    ASSERT_TRUE(b.Flatten());
    ASSERT_TRUE(c.Flatten());
    ASSERT_TRUE(d.Flatten());
    Check(b, kLonger, 2);
    Check(c, kLong, 3);
    Check(d, kLong, 4);
    // A client's array in Point replaces the path's; both are released.
    GPointF *Mine = new GPointF[c.Points];
    std::copy(c.Point, c.Point + c.Points, Mine);
    c.Point = Mine;
    b.Unflatten();
    c.Unflatten();
    ASSERT_TRUE(c.Flatten());
    ASSERT_TRUE(b.Flatten());
    Check(c, kLong, 3);
    Check(b, kLonger, 2);
    Check(d, kLong, 4);
}

// A long flattening (past 1 MiB of points, so in the thread's reused array)
// of random lines, curves and moves, some paths starting without a move,
// equals that of a twin whose Segs were walked (the general walk): every
// point, figure end and chain. The first path of each pair leaves other
// points in the reused array, so a point not written would show.
TEST_F(Path, LongMixedFlatteningsEqualWalkedTwins)
{
    std::mt19937 Rng(4411);
    std::uniform_real_distribution<double> C(0, 30);
    std::uniform_int_distribution<int> Kind(0, 19);
    for (int Iter = 0; Iter < 3; Iter++)
    {
        SCOPED_TRACE(Iter);
        {
            GPath Stale;
            Stale.MoveTo(-5, -5);
            for (int i = 1; i < 90000; i++)
                Stale.LineTo(i & 1, i * 0.01);
            ASSERT_TRUE(Stale.Flatten());
        }
        GPath a, b;
        b.Segs.First();
        if (Iter != 1)
            for (GPath *p : {&a, &b})
                p->MoveTo(10, 10);
        for (int i = 0; i < 10000; i++)
        {
            const int k = Kind(Rng);
            double x = C(Rng), y = C(Rng), cx = C(Rng), cy = C(Rng), dx = C(Rng), dy = C(Rng);
            for (GPath *p : {&a, &b})
            {
                if (k == 0)
                    p->MoveTo(x, y);
                else if (k < 4)
                    p->QuadBezierTo(cx, cy, x, y);
                else if (k < 7)
                    p->CubicBezierTo(cx, cy, dx, dy, x, y);
                else if (k == 7)
                    p->Close();
                else
                    p->LineTo(x, y);
            }
        }
        ASSERT_TRUE(a.Flatten());
        b.Segs.Current();
        ASSERT_TRUE(b.Flatten());
        ASSERT_GT(a.Points * sizeof(GPointF), (size_t)1 << 20);
        ASSERT_EQ(a.Points, b.Points);
        ASSERT_EQ(0, memcmp(a.Point, b.Point, sizeof(GPointF) * (size_t)a.Points));
        int Moves = 0;
        for (GSeg *s = b.Segs.First(); s; s = b.Segs.Next())
            Moves += s->Type == SegMove;
        for (int k = 0; k <= Moves + 2; k++)
        {
            ASSERT_EQ(a.Outline[k], b.Outline[k]) << "outline entry " << k;
            if (a.Outline[k] == a.Points)
                break;
        }
        ASSERT_EQ(a.Vecs.GetItems(), b.Vecs.GetItems());
        for (GVector *u = a.Vecs.First(), *v = b.Vecs.First(); u && v; u = a.Vecs.Next(), v = b.Vecs.Next())
        {
            ASSERT_EQ(u->Point - a.Point, v->Point - b.Point);
            ASSERT_EQ(u->Points, v->Points);
        }
        EXPECT_EQ(a.Bounds.x1, b.Bounds.x1);
        EXPECT_EQ(a.Bounds.y2, b.Bounds.y2);
    }
}
