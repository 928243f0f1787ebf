// Edge chains: bounds, table rows and the crossings stored on every sample
// row in both modes, the chain comparisons, chains that must be refused, and
// a seeded comparison of the one-pass table with a slow evaluation of the
// same rules, one sub-scanline at a time.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "GPath.h"
#include "host/TestHooks.h"
#include "engine_support.h"

namespace
{

const double kNaN = NAN;
const double kInf = INFINITY;

// Quarter index as the chains define it.
int QuarterOf(double v)
{
    return (int)((v + 0.125 + 1e-8) * 4.0);
}

// The crossing formula on the segment's line; vertical segments give the
// x of the point the mode names.
double Crossing(GPointF p, GPointF q, double Y, bool Aa)
{
    if (p.x == q.x)
        return Aa ? p.x : q.x;
    double m = (q.y - p.y) / (q.x - p.x);
    double b = q.y - m * q.x;
    return (Y - b) / m;
}

// A hand-made chain over points the test owns.
struct Chain
{
    std::vector<GPointF> Pts;
    GVector V;

    Chain(std::vector<GPointF> pts, bool Up) : Pts(pts)
    {
        V.Up = Up;
        V.Points = (int)Pts.size();
        V.Point = Pts.empty() ? nullptr : Pts.data();
    }
};

std::string Repro(const std::vector<GPointF> &Pts, bool Up)
{
    std::string s = Up ? "Up, {" : "Down, {";
    char Buf[96];
    for (const GPointF &p : Pts)
    {
        snprintf(Buf, sizeof(Buf), "{%.17g, %.17g}, ", p.x, p.y);
        s += Buf;
    }
    return s + "}";
}

class EdgeChain : public NoReportsTest
{
};

TEST_F(EdgeChain, AntiAliasedTables)
{
    struct Case
    {
        const char *Name;
        std::vector<GPointF> Pts;
        bool Up;
        GRectF Bounds;
        int y1, y2, aay1, aay2;
        int First, Last;  // sub-scanlines stored; every other entry stays 0.0
        std::function<double(int)> At;
    };
    const GPointF a(1, 0.1), b(2, 0.2), c(3, 1);
    const Case Cases[] = {
        {"vertical", {{5, 0}, {5, 2}}, false, {5, 0, 5, 2}, 0, 2, 0, 8, 0, 8, [](int) { return 5.0; }},
        {"slope 1/2", {{0, 0}, {4, 2}}, false, {0, 0, 4, 2}, 0, 2, 0, 8, 0, 8, [](int i) { return i / 2.0; }},
        {"slope 1/2 stored up", {{4, 2}, {0, 0}}, true, {0, 0, 4, 2}, 0, 2, 0, 8, 0, 8,
         [](int i) { return i / 2.0; }},
        {"too short to be active", {{0, 0.9}, {1, 1.05}}, false, {0, 0.9, 1, 1.05}, 0, 2, 4, 4, 0, -1,
         [](int) { return 0.0; }},
        {"top at 0.125 rounds up", {{7, 0.125}, {7, 2}}, false, {7, 0.125, 7, 2}, 0, 2, 1, 8, 1, 8,
         [](int) { return 7.0; }},
        {"top at 0.1249 rounds down", {{7, 0.1249}, {7, 2}}, false, {7, 0.1249, 7, 2}, 0, 2, 0, 8, 0, 8,
         [](int) { return 7.0; }},
        {"negative: Q(-1) = -3", {{-2, -1}, {2, 1}}, false, {-2, -1, 2, 1}, -1, 1, -3, 4, -3, 4,
         [](int i) { return i / 2.0; }},
        {"short segments hand their sub-scanlines on", {{0, 0}, a, b, c}, false, {0, 0, 3, 1}, 0, 1, 0, 4, 0, 4,
         [=](int i) { return i <= 1 ? Crossing(a, b, i / 4.0, true) : Crossing(b, c, i / 4.0, true); }},
        {"a segment ending on Cur assigns nothing", {{0, 1}, {1, 1.25}, {3, 1.5}}, false, {0, 1, 3, 1.5}, 1, 2,
         4, 6, 4, 5, [](int i) { return Crossing({0, 1}, {1, 1.25}, i / 4.0, true); }},
        {"walked from the last point when up", {{3, 1}, b, a, {0, 0}}, true, {0, 0, 3, 1}, 0, 1, 0, 4, 0, 4,
         [=](int i) { return i <= 1 ? Crossing(a, b, i / 4.0, true) : Crossing(b, c, i / 4.0, true); }},
    };
    for (const Case &k : Cases)
    {
        SCOPED_TRACE(k.Name);
        Chain ch(k.Pts, k.Up);
        GVector &v = ch.V;
        ASSERT_TRUE(v.Rasterize(true));
        EXPECT_EQ(nullptr, v.x);
        ASSERT_NE(nullptr, v.aax);
        EXPECT_TRUE(v.Bounds.Defined);
        EXPECT_EQ(k.Bounds.x1, v.Bounds.x1);
        EXPECT_EQ(k.Bounds.y1, v.Bounds.y1);
        EXPECT_EQ(k.Bounds.x2, v.Bounds.x2);
        EXPECT_EQ(k.Bounds.y2, v.Bounds.y2);
        EXPECT_EQ(k.y1, v.y1);
        EXPECT_EQ(k.y2, v.y2);
        EXPECT_EQ(k.aay1, v.aay1);
        EXPECT_EQ(k.aay2, v.aay2);
        int n = v.y2 - v.y1 + 10;
        for (int i = v.y1 * 4; i < (v.y1 + n) * 4; i++)
        {
            double Want = i >= k.First && i <= k.Last ? k.At(i) : 0.0;
            EXPECT_EQ(Want, v.aax[((i >> 2) - v.y1) * 4 + (i & 3)]) << "sub-scanline " << i;
        }
    }
}

TEST_F(EdgeChain, WholePixelTables)
{
    struct Case
    {
        const char *Name;
        std::vector<GPointF> Pts;
        bool Up;
        int y1, y2;
        std::vector<double> Want;  // rows y1 .. y2
    };
    const Case Cases[] = {
        {"slope 1/2", {{0, 0}, {4, 2}}, false, 0, 1, {1.0, 3.0}},
        {"slope 1/2 stored up", {{4, 2}, {0, 0}}, true, 0, 1, {1.0, 3.0}},
        {"crosses no row centre", {{0, 0.6}, {0, 1.4}}, false, 1, 0, {}},
        {"vertical", {{5, 0}, {5, 2}}, false, 0, 1, {5.0, 5.0}},
        {"bottom exactly on a row centre takes the last segment", {{0, 0}, {2, 1}, {4, 1.5}}, false, 0, 1,
         {1.0, 4.0}},
        {"the same stored up", {{4, 1.5}, {2, 1}, {0, 0}}, true, 0, 1, {1.0, 4.0}},
        {"walks onto a vertical segment", {{0, 0}, {1, 1}, {1, 3}}, false, 0, 2, {0.5, 1.0, 1.0}},
        {"top exactly on a row centre is left out", {{0, 0.5}, {2, 2.5}}, false, 1, 2, {1.0, 2.0}},
    };
    for (const Case &k : Cases)
    {
        SCOPED_TRACE(k.Name);
        Chain ch(k.Pts, k.Up);
        GVector &v = ch.V;
        ASSERT_TRUE(v.Rasterize(false));
        EXPECT_EQ(nullptr, v.aax);
        ASSERT_NE(nullptr, v.x);
        EXPECT_EQ(k.y1, v.y1);
        EXPECT_EQ(k.y2, v.y2);
        EXPECT_EQ(-1, v.aay1);
        EXPECT_EQ(-1, v.aay2);
        ASSERT_EQ((int)k.Want.size(), v.y2 - v.y1 + 1);
        for (size_t r = 0; r < k.Want.size(); r++)
            EXPECT_EQ(k.Want[r], v.x[r]) << "row " << v.y1 + (int)r;
    }
}

TEST_F(EdgeChain, Comparisons)
{
    Chain Slope({{0, 0}, {4, 2}}, false);      // x = i / 2
    Chain Vertical({{5, 0}, {5, 2}}, false);   // x = 5
    Chain Falling({{6, 0}, {4, 2}}, false);    // x = 6 - i / 4
    Chain Lower({{0, 1}, {0, 3}}, false);
    Chain Bare({{0, 0}, {0, 1}}, false);       // never rasterized: no table
    for (Chain *c : {&Slope, &Vertical, &Falling, &Lower})
        ASSERT_TRUE(c->V.Rasterize(true));

    struct Case
    {
        const char *Name;
        int (*Cmp)(GVector *, GVector *, int);
        GVector *a, *b;
        int Arg;
        int Want;
    };
    const Case Cases[] = {
        {"Y: higher top first", VectCompareY, &Slope.V, &Lower.V, 0, -1},
        {"Y: lower top after", VectCompareY, &Lower.V, &Slope.V, 0, 1},
        {"Y: equal tops, +1 one way", VectCompareY, &Slope.V, &Vertical.V, 0, 1},
        {"Y: equal tops, +1 the other", VectCompareY, &Vertical.V, &Slope.V, 0, 1},
        {"X: left of", VectCompareX, &Slope.V, &Vertical.V, 4, -1},
        {"X: right of", VectCompareX, &Vertical.V, &Slope.V, 4, 1},
        {"X: crossing order changes with the row", VectCompareX, &Vertical.V, &Falling.V, 0, -1},
        {"X: equal crossings, +1 one way", VectCompareX, &Vertical.V, &Falling.V, 4, 1},
        {"X: equal crossings, +1 the other", VectCompareX, &Falling.V, &Vertical.V, 4, 1},
        {"X: beyond the later table", VectCompareX, &Slope.V, &Falling.V, 4 * 40, 1},
        {"X: no table", VectCompareX, &Bare.V, &Slope.V, 2, 1},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Want, c.Cmp(c.a, c.b, c.Arg));
    }
}

TEST_F(EdgeChain, RefusedChainsAllocateNothing)
{
    struct Case
    {
        const char *Name;
        std::vector<GPointF> Pts;
    };
    const Case Cases[] = {
        {"NaN x of the first point", {{kNaN, 0}, {1, 2}}},
        {"NaN y in the middle", {{0, 0}, {1, kNaN}, {2, 2}}},
        {"+inf y at the end", {{0, 0}, {1, kInf}}},
        {"-inf x", {{-kInf, 0}, {1, 2}}},
        {"1e300", {{0, 0}, {1, 1e300}}},
        {"2^31", {{0, 0}, {2147483648.0, 3}}},
        {"just beyond 2^23", {{0, 0}, {0, 8388608.25}}},
        {"one point", {{1, 1}}},
        {"no points", {}},
    };
    for (const Case &c : Cases)
    {
        for (bool Aa : {true, false})
        {
            SCOPED_TRACE(std::string(c.Name) + (Aa ? ", anti-aliased" : ", whole-pixel"));
            Chain ch(c.Pts, false);
            EXPECT_FALSE(ch.V.Rasterize(Aa));
            EXPECT_EQ(nullptr, ch.V.aax);
            EXPECT_EQ(nullptr, ch.V.x);
            EXPECT_EQ(-1, ch.V.y1);
            EXPECT_EQ(-1, ch.V.y2);
            EXPECT_EQ(-1, ch.V.aay1);
            EXPECT_EQ(-1, ch.V.aay2);
        }
    }
}

// Chains long enough for the vector bounds (from six points; the lanes take
// points in pairs, an odd count leaves the last one alone): one coordinate
// outside the range, at every point and in either coordinate, refuses the
// chain as it does a short one; the same chain inside the range is taken.
TEST_F(EdgeChain, LongChainsWithOnePointOutsideTheRangeAreRefused)
{
    const double Bad[] = {kNaN, kInf, -kInf, 8388608.25, -1e300};
    for (int Points = 6; Points <= 13; Points++)
    {
        std::vector<GPointF> Pts;
        for (int k = 0; k < Points; k++)
            Pts.push_back(GPointF(3.0 + (k % 3) * 1.5, 2.0 + 1.25 * k));
        for (bool Aa : {true, false})
        {
            SCOPED_TRACE(std::to_string(Points) + " points" + (Aa ? ", anti-aliased" : ", whole-pixel"));
            Chain Whole(Pts, false);
            ASSERT_TRUE(Whole.V.Rasterize(Aa));
            for (int At = 0; At < Points; At++)
            {
                for (int Axis = 0; Axis < 2; Axis++)
                {
                    for (double b : Bad)
                    {
                        std::vector<GPointF> Q = Pts;
                        (Axis ? Q[(size_t)At].y : Q[(size_t)At].x) = b;
                        Chain ch(Q, false);
                        SCOPED_TRACE(Repro(Q, false));
                        EXPECT_FALSE(ch.V.Rasterize(Aa));
                        EXPECT_EQ(nullptr, ch.V.aax);
                        EXPECT_EQ(nullptr, ch.V.x);
                        EXPECT_EQ(-1, ch.V.y1);
                        EXPECT_FALSE(ch.V.Bounds.Defined);
                    }
                }
            }
        }
    }
}

// Slopes that underflow to 0 or overflow to inf: the formula would divide by
// zero or give NaN, which the fill would then convert to an int.
TEST_F(EdgeChain, DegenerateSlopesGiveFiniteCrossings)
{
    struct Case
    {
        const char *Name;
        std::vector<GPointF> Pts;
        bool Up;
        double Lo, Hi;  // every stored crossing lies in [Lo, Hi]
    };
    const Case Cases[] = {
        {"run of one denormal step", {{0, 0}, {5e-324, 1}}, false, 0, 5e-324},
        {"the same stored up", {{5e-324, 1}, {0, 0}}, true, 0, 5e-324},
        {"rise of one denormal step, zigzag", {{0, 1e-320}, {1e6, 2e-320}, {0, -1}}, false, -DBL_MAX, DBL_MAX},
        {"denormal slope: the quotient overflows", {{0, 1e-304}, {1e6, 2e-304}, {0, -1}}, false, -DBL_MAX,
         DBL_MAX},
        {"slope underflows to 0", {{0, 0}, {8e6, 5e-324}, {0, -1}}, false, -DBL_MAX, DBL_MAX},
        {"horizontal segment in a hand-made zigzag", {{0, 0}, {8e6, 0}, {0, -1}}, false, 0, 0},
    };
    for (const Case &c : Cases)
    {
        for (bool Aa : {true, false})
        {
            SCOPED_TRACE(std::string(c.Name) + (Aa ? ", anti-aliased" : ", whole-pixel"));
            Chain ch(c.Pts, c.Up);
            ASSERT_TRUE(ch.V.Rasterize(Aa));
            int Entries = Aa ? (ch.V.y2 - ch.V.y1 + 10) * 4 : ch.V.y2 - ch.V.y1 + 1;
            const double *T = Aa ? ch.V.aax : ch.V.x;
            for (int e = 0; e < Entries; e++)
            {
                EXPECT_TRUE(T[e] >= c.Lo && T[e] <= c.Hi) << "entry " << e << " = " << T[e];
            }
        }
    }
}

// Random chains ----------------------------------------------------------

// y values that sit on, just below and just above quarter-index steps, plus
// plain random ones; x values that repeat now and then (vertical segments).
double RandomY(std::mt19937 &Rng, double Base)
{
    std::uniform_int_distribution<int> Kind(0, 5);
    std::uniform_real_distribution<double> Step(0.0, 3.0);
    switch (Kind(Rng))
    {
        case 0:
            return Base + Step(Rng);
        case 1:
        {
            double s = floor((Base + 1) * 4) / 4 - 0.125 - 1e-8;  // a quarter-index step
            return s > Base ? s : Base + 0.25;
        }
        case 2:
            return Base + 1e-9;
        case 3:
            return ceil(Base * 8 + 1) / 8;  // eighths: exact centres and halves
        case 4:
            return Base + 0.25;
        default:
            return Base + Step(Rng) / 7;
    }
}

struct RandomChain
{
    std::vector<GPointF> Pts;
    bool Up;
    bool Monotone;
};

RandomChain MakeRandomChain(std::mt19937 &Rng)
{
    std::uniform_int_distribution<int> Count(2, 9);
    std::uniform_real_distribution<double> X(-40, 40), Y0(-6, 6);
    std::uniform_int_distribution<int> Coin(0, 3);
    RandomChain c;
    c.Monotone = Coin(Rng) != 0;
    c.Up = Coin(Rng) & 1;
    int n = Count(Rng);
    double y = Y0(Rng);
    double x = X(Rng);
    for (int i = 0; i < n; i++)
    {
        if (i > 0)
        {
            y = c.Monotone ? RandomY(Rng, y) : Y0(Rng);
            if (Coin(Rng) != 0)
                x = X(Rng);
        }
        c.Pts.push_back({x, y});
    }
    if (c.Monotone && c.Up)
        std::reverse(c.Pts.begin(), c.Pts.end());
    return c;
}

// Slow form of the anti-aliased rules: for sub-scanline i, replay the walk
// and find the one segment that assigns it; 0.0 when none does.
double SlowAaCrossing(const RandomChain &c, int i, int &Assigners)
{
    int n = (int)c.Pts.size();
    double Top = c.Pts[0].y;
    for (const GPointF &p : c.Pts)
        Top = std::min(Top, p.y);
    int Cur = QuarterOf(Top);
    double Result = 0.0;
    Assigners = 0;
    for (int k = 0; k + 1 < n; k++)
    {
        GPointF p = c.Up ? c.Pts[n - 1 - k] : c.Pts[k];
        GPointF q = c.Up ? c.Pts[n - 2 - k] : c.Pts[k + 1];
        int End = QuarterOf(q.y);
        if (End > Cur)
        {
            if (i >= Cur && i <= End)
            {
                Result = Crossing(p, q, i / 4.0, true);
                Assigners++;
            }
            Cur = End + 1;
        }
    }
    return Result;
}

// Slow form of the whole-pixel rule: the segment with p.y <= c < q.y, the
// last one when the centre is the chain's bottom.
double SlowRowCrossing(const RandomChain &c, double Centre)
{
    int n = (int)c.Pts.size();
    for (int k = 0; k + 1 < n; k++)
    {
        GPointF p = c.Up ? c.Pts[n - 1 - k] : c.Pts[k];
        GPointF q = c.Up ? c.Pts[n - 2 - k] : c.Pts[k + 1];
        if ((p.y <= Centre && Centre < q.y) || k + 2 == n)
            return Crossing(p, q, Centre, false);
    }
    return NAN;
}

// A quarter of the chains are not monotone at all, as a hand-made chain may
// be: their tables must still match the rules, stay inside their rows (the
// sanitizer build watches the writes) and report no failed check.
TEST_F(EdgeChain, OnePassTablesMatchTheSlowRules)
{
    std::mt19937 Rng(20240611);
    for (int Iter = 0; Iter < 3000; Iter++)
    {
        RandomChain c = MakeRandomChain(Rng);
        // Now and then signed zeros among the x values: an edge moves only
        // for a point strictly beyond it, so which zero it keeps matters.
        if (Iter % 8 == 0)
            for (size_t k = 0; k < c.Pts.size(); k++)
                if ((Iter / 8 + k) % 3 != 0)
                    c.Pts[k].x = (k & 1) ? -0.0 : 0.0;
        std::string Why = "iteration " + std::to_string(Iter) + ": " + Repro(c.Pts, c.Up);

        Chain Aa(c.Pts, c.Up);
        ASSERT_TRUE(Aa.V.Rasterize(true)) << Why;
        GVector &v = Aa.V;
        double Top = c.Pts[0].y, Bottom = Top;
        double Left = c.Pts[0].x, Right = Left;
        for (const GPointF &p : c.Pts)
        {
            Top = std::min(Top, p.y);
            Bottom = std::max(Bottom, p.y);
            if (p.x < Left)
                Left = p.x;
            if (p.x > Right)
                Right = p.x;
        }
        ASSERT_TRUE(v.Bounds.Defined) << Why;
        ASSERT_EQ(Left, v.Bounds.x1) << Why;
        ASSERT_EQ(std::signbit(Left), std::signbit(v.Bounds.x1)) << Why;
        ASSERT_EQ(Right, v.Bounds.x2) << Why;
        ASSERT_EQ(std::signbit(Right), std::signbit(v.Bounds.x2)) << Why;
        ASSERT_EQ(Top, v.Bounds.y1) << Why;
        ASSERT_EQ(Bottom, v.Bounds.y2) << Why;
        ASSERT_EQ((int)floor(Top), v.y1) << Why;
        ASSERT_EQ((int)ceil(Bottom), v.y2) << Why;
        ASSERT_EQ(QuarterOf(Top), v.aay1) << Why;
        ASSERT_EQ(QuarterOf(Bottom), v.aay2) << Why;
        int Rows = v.y2 - v.y1 + 10;
        for (int i = v.y1 * 4; i < (v.y1 + Rows) * 4; i++)
        {
            int Assigners = 0;
            double Want = SlowAaCrossing(c, i, Assigners);
            ASSERT_LE(Assigners, 1) << Why << " sub-scanline " << i;
            double Got = v.aax[((i >> 2) - v.y1) * 4 + (i & 3)];
            ASSERT_EQ(Want, Got) << Why << " sub-scanline " << i;
        }
        if (c.Monotone)
        {
            for (int i = v.aay1; i < v.aay2; i++)
            {
                int Assigners = 0;
                SlowAaCrossing(c, i, Assigners);
                ASSERT_EQ(1, Assigners) << Why << " active sub-scanline " << i << " unassigned";
            }
        }

        Chain Wp(c.Pts, c.Up);
        ASSERT_TRUE(Wp.V.Rasterize(false)) << Why;
        ASSERT_EQ((int)floor(Top + 0.5), Wp.V.y1) << Why;
        ASSERT_EQ((int)floor(Bottom - 0.5), Wp.V.y2) << Why;
        if (!c.Monotone)
            continue;  // the row walk only moves down a monotone chain
        for (int r = Wp.V.y1; r <= Wp.V.y2; r++)
            ASSERT_EQ(SlowRowCrossing(c, r + 0.5), Wp.V.x[r - Wp.V.y1]) << Why << " row " << r;
    }
}

// Long chains, whose bounds and tables the wider forms take in blocks of
// points: x values from a few that tie (0.0 and -0.0 among them, at any
// place in the chain), runs of every length. Bounds keep the first point
// that reaches each edge, signed zeros included, and the table matches the
// slow rules.
TEST_F(EdgeChain, LongChainsMatchTheSlowRules)
{
    std::mt19937 Rng(20261224);
    // Tied values: zeros at the left edge, at the right edge, or inside.
    const double Xs[3][4] = {{0.0, -0.0, 3.0, 0.5}, {0.0, -0.0, -3.0, -0.5}, {0.0, -0.0, 3.0, -3.0}};
    std::uniform_int_distribution<int> Count(2, 40), Pick(0, 3), Coin(0, 1), Kind(0, 3);
    std::uniform_real_distribution<double> X(-20, 20), Rise(0.0, 2.5);
    for (int Iter = 0; Iter < 1500; Iter++)
    {
        RandomChain c;
        c.Monotone = true;
        c.Up = Coin(Rng);
        const int Ties = Kind(Rng);  // 0: no tied values; else which set
        double y = X(Rng) / 4;
        for (int i = 0, n = Count(Rng); i < n; i++)
        {
            double x = Ties && Pick(Rng) != 0 ? Xs[Ties - 1][Pick(Rng)] : X(Rng);
            c.Pts.push_back({x, y});
            y = Kind(Rng) == 0 ? RandomY(Rng, y) : y + 0.01 + Rise(Rng);
        }
        if (c.Up)
            std::reverse(c.Pts.begin(), c.Pts.end());
        std::string Why = "iteration " + std::to_string(Iter) + ": " + Repro(c.Pts, c.Up);

        GPointF Lo = c.Pts[0], Hi = c.Pts[0];
        for (const GPointF &p : c.Pts)
        {
            if (p.x < Lo.x)
                Lo.x = p.x;
            if (p.y < Lo.y)
                Lo.y = p.y;
            if (p.x > Hi.x)
                Hi.x = p.x;
            if (p.y > Hi.y)
                Hi.y = p.y;
        }
        Chain Aa(c.Pts, c.Up);
        ASSERT_TRUE(Aa.V.Rasterize(true)) << Why;
        const GRectF &B = Aa.V.Bounds;
        const double Got[] = {B.x1, B.y1, B.x2, B.y2}, Want[] = {Lo.x, Lo.y, Hi.x, Hi.y};
        for (int e = 0; e < 4; e++)
        {
            ASSERT_EQ(Want[e], Got[e]) << Why << " edge " << e;
            ASSERT_EQ(std::signbit(Want[e]), std::signbit(Got[e])) << Why << " edge " << e;
        }
        for (int i = Aa.V.y1 * 4; i < (Aa.V.y2 + 10) * 4; i++)
        {
            int Assigners = 0;
            double Wanted = SlowAaCrossing(c, i, Assigners);
            ASSERT_EQ(Wanted, Aa.V.aax[((i >> 2) - Aa.V.y1) * 4 + (i & 3)]) << Why << " sub-scanline " << i;
        }
    }
}

// The chains of a flattened path stand in the order that sorting them by
// top (VectCompareY, the list's own sort) gives from the order they were
// cut in, which is that of their first points in the point array: for two
// chains with equal tops (a rounded rectangle, a circle, a zero-height
// corner), with the lower one first, already in order, and for more chains
// (a few, and hundreds with tied tops, which only the sort puts in order).
TEST_F(EdgeChain, FlattenedChainsStandInSortedOrder)
{
    struct Case
    {
        const char *Name;
        std::function<void(GPath &)> Make;
    };
    const Case Cases[] = {
        {"rounded rectangle", [](GPath &p) { GRectF r(0, 0, 74, 23); p.RoundRect(r, 6); }},
        {"circle", [](GPath &p) { p.Circle(50, 50, 20); }},
        {"lower chain cut first", [](GPath &p) { p.MoveTo(0, 10); p.LineTo(5, 20); p.LineTo(10, 0); }},
        {"higher chain cut first", [](GPath &p) { p.MoveTo(0, 0); p.LineTo(5, 20); p.LineTo(10, 5); }},
        {"two figures", [](GPath &p) { p.Circle(50, 50, 20); p.Circle(20, 30, 5); }},
        {"zigzag",
         [](GPath &p) {
             p.MoveTo(0, 0);
             for (int i = 1; i < 9; i++)
                 p.LineTo(i * 4, (i & 1) ? 10 + i : i % 3);
         }},
        {"many chains with tied tops",
         [](GPath &p) {
             p.MoveTo(0, 0);
             for (int i = 1; i < 301; i++)
                 p.LineTo(i, (i & 1) ? 20 + i % 7 : (i * 7) % 5);
         }},
        {"random polygon",
         [](GPath &p) {
             std::mt19937 Rng(7);
             std::uniform_int_distribution<int> Coord(0, 40);
             p.MoveTo(Coord(Rng), Coord(Rng));
             for (int i = 0; i < 400; i++)
                 p.LineTo(Coord(Rng), Coord(Rng) / 4.0);
         }},
    };
    for (const Case &c : Cases)
    {
        for (bool Aa : {true, false})
        {
            SCOPED_TRACE(std::string(c.Name) + (Aa ? ", anti-aliased" : ", whole-pixel"));
            GPath p(Aa);
            c.Make(p);
            ASSERT_TRUE(p.Flatten());
            std::vector<GVector *> Got;
            for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
                Got.push_back(v);
            EXPECT_EQ(nullptr, p.Vecs.Current());
            std::vector<GVector *> Cut = Got;
            std::sort(Cut.begin(), Cut.end(), [](GVector *a, GVector *b) { return a->Point < b->Point; });
            List<GVector> Want;
            for (GVector *v : Cut)
                Want.Insert(v);
            Want.Sort(VectCompareY, 0);
            std::vector<GVector *> Sorted;
            for (GVector *v = Want.First(); v; v = Want.Next())
                Sorted.push_back(v);
            EXPECT_EQ(Sorted, Got);
        }
    }
}

TEST_F(EdgeChain, RasterizeAgainReplacesTheTable)
{
    std::vector<GPointF> Pts = {{0, 0}, {4, 2}};
    GVector v;
    v.Points = 2;
    v.Point = Pts.data();
    ASSERT_TRUE(v.Rasterize(true));
    ASSERT_TRUE(v.Rasterize(false));
    EXPECT_EQ(nullptr, v.aax);
    EXPECT_EQ(-1, v.aay1);
    ASSERT_NE(nullptr, v.x);
    EXPECT_EQ(1.0, v.x[0]);
    EXPECT_EQ(0.0, v.Bounds.y1);
    EXPECT_EQ(2.0, v.Bounds.y2);
}

}  // namespace
