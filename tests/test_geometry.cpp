// Geometry values: Round, point equality and rotation, rectangle arithmetic
// and its Defined flag, Describe's bounded text, the zero transform record.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <functional>
#include <random>
#include <vector>
#include <string>

#include "GPath.h"

namespace
{

const double kNaN = NAN;
const double kInf = INFINITY;

// Round works in place and snaps only when the nearest integer is less than 1e-07 away and fits an
// int. 2.99999995 is 5e-08 from 3 and becomes 3, while 7.0000002 is 2e-07 from 7 and stays. For
// 2147483647.5 the nearest integer is 2147483648, one past the int maximum, so the value is kept.
TEST(Geometry, RoundSnapsOnlyNoiseNearIntegers)
{
    struct Case
    {
        const char *Name;
        double In;
        double Out;
    };
    const Case Cases[] = {
        {"just below 3", 2.99999995, 3.0},
        {"just beyond -1", -1.00000002, -1.0},
        {"tiny negative snaps to 0", -1e-8, 0.0},
        {"fraction kept", 3.4, 3.4},
        {"half kept", 0.5, 0.5},
        {"2e-07 away kept", 7.0000002, 7.0000002},
        {"beyond int kept", 3e9, 3e9},
        {"1e-8 above 41", 41.00000001, 41.0},
        {"-0.5 kept", -0.5, -0.5},
        {"nearest is 2^31, kept", 2147483647.5, 2147483647.5},
        {"+inf kept", kInf, kInf},
        {"-inf kept", -kInf, -kInf},
        {"huge negative kept", -1e300, -1e300},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        double v = c.In;
        Round(v);
        EXPECT_EQ(c.Out, v);
    }
    // NaN compares unequal even to itself, so it cannot be a row of the table above, whose check
    // is EXPECT_EQ.
    double n = kNaN;
    Round(n);
    EXPECT_TRUE(isnan(n));
}

// Round finds the nearest integer without the library's floor; it must
// leave every value as the plain form (floor(v + 0.5), kept unless that fits
// an int and lies within 1e-07) does, bit for bit: around every half and
// whole step, near the int limits, for signed zeros, tiny and huge values.
TEST(Geometry, RoundEqualsThePlainFloorForm)
{
    // Reference form: 2.99999995 + 0.5 floors to 3, the gap of 5e-08 is under 1e-07, so 3.0 is
    // returned. The trip through int also drops the sign of zero, so -0.0 and -1e-8 both give
    // +0.0.
    auto Plain = [](double v) {
        double n = floor(v + 0.5);
        // The range test must precede the cast, because converting an out-of-range double to int
        // is undefined. Writing it negated also sends NaN, which fails both comparisons, back
        // unchanged.
        if (!(n >= -2147483648.0 && n <= 2147483647.0))
            return v;
        int i = (int)n;
        return fabs(i - v) < 1e-07 ? (double)i : v;
    };
    std::vector<double> Values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2147483647.5, 2147483647.4999999,
                                  -2147483648.5, -2147483648.4999999, 2147483648.0, -2147483649.0,
                                  4503599627370496.0, -4503599627370497.0, 1e300, -1e300, 5e-324, -5e-324,
                                  INFINITY, -INFINITY};
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 Rng(5150);
    std::uniform_int_distribution<int> Whole(-3000, 3000);
    // Near spans three times the 1e-07 tolerance on either side, so samples around a whole number
    // fall both inside and outside the snapping range.
    std::uniform_real_distribution<double> Near(-3e-7, 3e-7), Any(-3e9, 3e9);
    for (int k = 0; k < 20000; k++)
    {
        // Even k gives a whole base, odd k a half, where floor(v + 0.5) switches from one integer
        // to the next.
        double Base = k & 1 ? Whole(Rng) + 0.5 : Whole(Rng);
        // Every seventh base is replaced by an int limit: bit 2 of k picks the upper or lower one,
        // bit 4 adds a half. k = 7 gives 2147483647.5, k = 21 gives -2147483647.5.
        if (k % 7 == 0)
            Base = (k & 2 ? 2147483647.0 : -2147483648.0) + (k & 4 ? 0.5 : 0.0);
        Values.push_back(Base + Near(Rng));
        // The double directly beside the base, above or below it by bit 8 of k, catches errors of
        // a single rounding step that a random offset would rarely hit.
        Values.push_back(nextafter(Base, k & 8 ? INFINITY : -INFINITY));
        Values.push_back(Any(Rng));
    }
    for (double In : Values)
    {
        double Got = In, Want = Plain(In);
        Round(Got);
        // Comparing bytes tells -0.0 from +0.0, which == treats as equal. The input is printed in
        // hexfloat so that its exact value can be recovered.
        ASSERT_EQ(0, memcmp(&Got, &Want, sizeof Got)) << std::hexfloat << In;
    }
    double n = NAN;
    Round(n);
    EXPECT_TRUE(isnan(n));
}

TEST(Geometry, PointEqualityIsASquareToleranceAndNaNEqualsNothing)
{
    struct Case
    {
        const char *Name;
        GPointF a, b;
        double Threshold;
        bool Equal;
    };
    // Each coordinate is compared on its own, and the difference must be strictly below the
    // threshold: 0.5 against 0.5 is unequal. Two equal infinities are unequal too, since inf - inf
    // is NaN and fails the comparison.
    const Case Cases[] = {
        {"within in both", {1, 1}, {1.000000005, 0.999999995}, 1e-8, true},
        {"2e-8 off in x", {1, 1}, {1.00000002, 1}, 1e-8, false},
        {"2e-8 off in y", {1, 1}, {1, 1.00000002}, 1e-8, false},
        {"exactly the threshold is not equal", {0, 0}, {0.5, 0}, 0.5, false},
        {"threshold read at each comparison", {1, 1}, {1.001, 0.999}, 1e-2, true},
        {"NaN x equals nothing, itself included", {kNaN, 0}, {kNaN, 0}, 1e-8, false},
        {"NaN y", {0, kNaN}, {0, 0}, 1e-8, false},
        {"inf vs inf is not within", {kInf, 0}, {kInf, 0}, 1e-8, false},
    };
    // Threshold is shared by all points, so it has to be put back after the loop; otherwise later
    // comparisons in this process would run with the last row's value.
    const double Saved = GPointF::Threshold;
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GPointF a = c.a, b = c.b;
        GPointF::Threshold = c.Threshold;
        EXPECT_EQ(c.Equal, a == b);
        EXPECT_EQ(!c.Equal, a != b);
        EXPECT_EQ(c.Equal, b == a);
    }
    GPointF::Threshold = Saved;
    EXPECT_EQ(1e-08, GPointF::Threshold);
}

TEST(Geometry, RotateTurnsFromXTowardsY)
{
    struct Case
    {
        const char *Name;
        GPointF In;
        double Angle;
        GPointF Out;
    };
    const double Pi = 3.14159265358979323846;
    // Pi as a double falls slightly short of the real value, so cos(Pi / 2) is about 6.1e-17
    // rather than 0. Turning (3,4) by Pi gives x = -3 - 4 * 1.2e-16, an error near 5e-16, which
    // the 1e-15 tolerance below admits.
    const Case Cases[] = {
        {"(1,0) by +pi/2", {1, 0}, Pi / 2, {6.123233995736766e-17, 1}},
        {"(1,0) by -pi/2", {1, 0}, -Pi / 2, {6.123233995736766e-17, -1}},
        {"(0,1) by +pi/2", {0, 1}, Pi / 2, {-1, 6.123233995736766e-17}},
        {"(3,4) by pi", {3, 4}, Pi, {-3, -4}},
        {"(2,-1) by 0", {2, -1}, 0, {2, -1}},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GPointF p = c.In;
        GPointF &r = p.Rotate(c.Angle);
        EXPECT_EQ(&p, &r);
        EXPECT_NEAR(c.Out.x, p.x, 1e-15);
        EXPECT_NEAR(c.Out.y, p.y, 1e-15);
    }
    GPointF t(1, 2);
    // Translate chains like Rotate: (1,2) goes to (1.5,-1), then (2.5,0). These values are exact
    // in binary, so plain equality is enough.
    t.Translate(0.5, -3).Translate(1, 1);
    EXPECT_EQ(2.5, t.x);
    EXPECT_EQ(0.0, t.y);
}

void ExpectRect(const GRectF &r, double x1, double y1, double x2, double y2, bool Defined)
{
    EXPECT_EQ(x1, r.x1);
    EXPECT_EQ(y1, r.y1);
    EXPECT_EQ(x2, r.x2);
    EXPECT_EQ(y2, r.y2);
    EXPECT_EQ(Defined, r.Defined);
}

TEST(Geometry, RectangleOperations)
{
    struct Case
    {
        const char *Name;
        std::function<GRectF()> Make;
        double x1, y1, x2, y2;
        bool Defined;
    };
    // Intersect takes the larger low edge and the smaller high edge, so disjoint squares give
    // 20,20,10,10, still Defined. Union orders an inverted argument first: 5,5,1,1 counts as
    // 1,1,5,5, which stretches 0,0,2,2 to 0,0,5,5; unordered, it would have added nothing.
    const Case Cases[] = {
        {"union of a point defines", [] { GRectF r; GPointF p(3, 4); r.Union(p); return r; }, 3, 4, 3, 4, true},
        {"union grows", [] { GRectF r; GPointF p(3, 4), q(1, 6); r.Union(p); r.Union(q); return r; }, 1, 4, 3, 6, true},
        {"intersect of undefined does nothing",
         [] { GRectF r; r.x1 = 1; r.y1 = 2; r.x2 = 3; r.y2 = 4; GRectF o(0, 0, 2, 2); r.Intersect(o); return r; },
         1, 2, 3, 4, false},
        {"disjoint intersect stays inverted",
         [] { GRectF r(0, 0, 10, 10), o(20, 20, 30, 30); r.Intersect(o); return r; }, 20, 20, 10, 10, true},
        {"intersect clips each edge",
         [] { GRectF r(0, 0, 10, 10), o(2, -5, 8, 7); r.Intersect(o); return r; }, 2, 0, 8, 7, true},
        {"union with inverted rect",
         [] { GRectF r(0, 0, 2, 2), o(5, 5, 1, 1); r.Union(o); return r; }, 0, 0, 5, 5, true},
        {"undefined takes the rect unchanged",
         [] { GRectF r, o(5, 5, 1, 1); r.Union(o); return r; }, 5, 5, 1, 1, true},
        {"normalize snaps then orders",
         [] { GRectF r(10.00000001, 5, 2, 1); r.Normalize(); return r; }, 2, 1, 10, 5, true},
        {"normalize keeps Defined false",
         [] { GRectF r; r.x1 = 4; r.y1 = 3; r.x2 = 2; r.y2 = 1; r.Normalize(); return r; }, 2, 1, 4, 3, false},
        {"size insets", [] { GRectF r(0, 0, 10, 10); r.Size(2, 1); return r; }, 2, 1, 8, 9, true},
        {"negative size grows", [] { GRectF r(0, 0, 10, 10); r.Size(-1, -2); return r; }, -1, -2, 11, 12, true},
        {"offset", [] { GRectF r(0, 0, 10, 10); r.Offset(1, -1); return r; }, 1, -1, 11, 9, true},
        {"from region, no +1", [] { GRegion g(0, 0, 9, 9); return GRectF(g); }, 0, 0, 9, 9, true},
        {"assign a point", [] { GRectF r; GPointF p(7, -2); r = p; return r; }, 7, -2, 7, -2, true},
        {"assign from undefined defines",
         [] { GRectF u; u.x1 = 1; u.y1 = 2; u.x2 = 3; u.y2 = 4; GRectF r; r = u; return r; }, 1, 2, 3, 4, true},
        {"copy of undefined stays undefined",
         [] { GRectF u; u.x1 = 1; u.y1 = 2; u.x2 = 3; u.y2 = 4; GRectF r(u); return r; }, 1, 2, 3, 4, false},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        // Initialise here rather than assign: assignment marks its target Defined, which would
        // spoil the rows that expect false.
        GRectF r = c.Make();
        ExpectRect(r, c.x1, c.y1, c.x2, c.y2, c.Defined);
    }

    // A region counts both end cells, so 0 to 9 is 10 wide; the rectangle made from it measures 9
    // - 0 = 9.
    GRegion g(0, 0, 9, 9);
    GRectF fr(g);
    EXPECT_EQ(9.0, fr.X());
    EXPECT_EQ(10, g.X());
    GRectF w(1, 2, 4, 8);
    EXPECT_EQ(3.0, w.X());
    EXPECT_EQ(6.0, w.Y());
}

TEST(Geometry, UnionNormalisesItsArgumentOnlyWhenDefined)
{
    // Union reorders the caller's own object, so o is changed after the call.
    GRectF r(0, 0, 2, 2), o(5, 5, 1, 1);
    r.Union(o);
    ExpectRect(o, 1, 1, 5, 5, true);

    // An undefined target just takes the edges over: o2 is neither reordered nor snapped, and
    // 1.00000001 survives.
    GRectF u, o2(5, 5, 1.00000001, 1);
    u.Union(o2);
    ExpectRect(o2, 5, 5, 1.00000001, 1, true);
}

TEST(Geometry, OverlapIsInclusive)
{
    struct Case
    {
        const char *Name;
        GRectF r, o;
        bool Overlap;
    };
    // Touching edges count as overlap. A NaN edge fails its comparison, so the answer is false.
    const Case Rects[] = {
        {"shared corner", {0, 0, 10, 10}, {10, 10, 20, 20}, true},
        {"shared edge", {0, 0, 10, 10}, {10, 0, 20, 10}, true},
        {"gap in x", {0, 0, 10, 10}, {10.5, 0, 20, 10}, false},
        {"gap in y", {0, 0, 10, 10}, {0, -5, 10, -0.5}, false},
        {"contained", {0, 0, 10, 10}, {2, 3, 4, 5}, true},
        {"NaN edge", {0, 0, 10, 10}, {kNaN, 0, 5, 5}, false},
    };
    for (const Case &c : Rects)
    {
        SCOPED_TRACE(c.Name);
        GRectF r = c.r, o = c.o;
        EXPECT_EQ(c.Overlap, r.Overlap(o));
    }

    struct PointCase
    {
        const char *Name;
        GPointF p;
        bool Overlap;
    };
    const PointCase Points[] = {
        {"on the right edge", {10, 5}, true},
        {"on a corner", {0, 10}, true},
        {"outside left", {-0.001, 5}, false},
        {"outside below", {5, 10.001}, false},
        {"NaN", {kNaN, 5}, false},
    };
    GRectF r(0, 0, 10, 10);
    for (const PointCase &c : Points)
    {
        SCOPED_TRACE(c.Name);
        GPointF p = c.p;
        EXPECT_EQ(c.Overlap, r.Overlap(p));
    }
}

// The first snprintf only measures, returning the length without the terminator. The string gets
// one extra character for that terminator, and resize then drops it.
std::string Format4(double a, double b, double c, double d)
{
    int n = snprintf(0, 0, "%f,%f,%f,%f", a, b, c, d);
    std::string s(n + 1, '\0');
    snprintf(&s[0], s.size(), "%f,%f,%f,%f", a, b, c, d);
    s.resize(n);
    return s;
}

TEST(Geometry, DescribeIsCompleteAndBounded)
{
    GRectF r(0, 0, 10, 5);
    EXPECT_STREQ("0.000000,0.000000,10.000000,5.000000", r.Describe());

    struct Case
    {
        const char *Name;
        GRectF r;
    };
    // Four times -DBL_MAX is the longest finite text: 317 characters each, with sign, 309 digits,
    // point and 6 decimals, plus three commas, 1271 in all.
    const Case Cases[] = {
        {"1e300", {1e300, -1e300, 1e300, 1e300}},
        {"four -DBL_MAX", {-DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX}},
        {"non-finite", {kNaN, kInf, -kInf, 0.25}},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GRectF q = c.r;
        std::string Want = Format4(q.x1, q.y1, q.x2, q.y2);
        EXPECT_EQ(Want, std::string(q.Describe()));
    }
    // One buffer for every rectangle: the next call overwrites the text.
    GRectF a(1, 2, 3, 4), b(5, 6, 7, 8);
    // Both pointers are kept and pa is read only after the second call, so it must show b's
    // numbers.
    char *pa = a.Describe();
    char *pb = b.Describe();
    EXPECT_EQ(pa, pb);
    EXPECT_STREQ("5.000000,6.000000,7.000000,8.000000", pa);
}

TEST(Geometry, MatrixStartsAllZero)
{
    // All six entries are zero, so a fresh GMatrix is not the identity transform.
    GMatrix m;
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(0.0, m.m[i]) << i;
}

}  // namespace
