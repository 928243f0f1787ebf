// The fill, observed at its seam with the brushes: a recording brush keeps
// every Start and Rop record (rows, x, Length, where Pixel points, the
// coverage counts), so the cases below compare spans written as strings.
// Besides the hand-made tables:
// - a plain transcription of the scan over the chains' tables (host-like
//   lists, row flags, insertion into a crossing list, a coverage row of the
//   path's width) is compared with the fill on seeded random paths;
// - for random polygons and the round shapes, every pixel's count / 16 is
//   compared with the exact covered area from a polygon clipper, within a
//   bound derived from the 4 x 4 grid;
// - fills into surfaces embedded in larger buffers leave every guard byte
//   alone.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "GPath.h"
#include "host/TestHooks.h"

namespace
{

int QuarterOf(double v)
{
    return (int)((v + 0.125 + 1e-8) * 4.0);
}

// Counts as text: "16 8 0", with runs of three or more written "16*10".
std::string CountText(const uint8_t *c, int n)
{
    std::string s;
    char Buf[32];
    for (int i = 0; i < n;)
    {
        int j = i;
        while (j < n && c[j] == c[i])
            j++;
        if (j - i >= 3)
            snprintf(Buf, sizeof(Buf), "%d*%d", c[i], j - i);
        else
            snprintf(Buf, sizeof(Buf), j - i == 2 ? "%d %d" : "%d", c[i], c[i]);
        if (!s.empty())
            s += ' ';
        s += Buf;
        i = j;
    }
    return s;
}

std::string CountText(const std::vector<uint8_t> &c)
{
    return CountText(c.data(), (int)c.size());
}

struct RopRecord
{
    int y, x, Length, Bits;
    int SurfRow, SurfCol;   // where Pixel points; -1 when outside the surface
    std::vector<uint8_t> Cover;
};

// Keeps every record it is handed. Surface lets it tell where Pixel points.
class RecordingBrush : public GBrush
{
public:
    GSurface *Surface = nullptr;
    bool StartResult = true;
    std::vector<GRopArgs> Starts;
    std::vector<RopRecord> Rops;
    std::function<void(GRopArgs &)> OnRop;

    bool Start(GRopArgs &a) override
    {
        Starts.push_back(a);
        return StartResult;
    }

    void Rop(GRopArgs &a) override
    {
        RopRecord r;
        r.y = a.y;
        r.x = a.x;
        r.Length = a.Length;
        r.Bits = a.Bits;
        r.SurfRow = r.SurfCol = -1;
        if (Surface && a.Length > 0)
        {
            int Bpp = std::max(a.Bits / 8, 1);
            for (int Row = 0; Row < Surface->Y(); Row++)
            {
                uint8_t *Addr = (*Surface)[Row];
                if (a.Pixel >= Addr && a.Pixel < Addr + (size_t)Surface->X() * Bpp)
                {
                    r.SurfRow = Row;
                    r.SurfCol = (int)((a.Pixel - Addr) / Bpp);
                }
            }
        }
        if (a.Length > 0)
            r.Cover.assign(a.Cover, a.Cover + a.Length);
        Rops.push_back(r);
        if (OnRop)
            OnRop(a);
    }
};

// Resets every debug switch when it goes out of scope.
struct SwitchGuard
{
    ~SwitchGuard()
    {
        _Disable_ActiveList = _Disable_XSort = _Disable_Alpha = _Disable_Rops = 0;
    }
};

// Collects the failed checks reported while it lives.
struct AssertLog
{
    AssertLog()
    {
        TestHook_QuietAsserts(true);
        TestHook_ClearAsserts();
    }
    ~AssertLog()
    {
        TestHook_ClearAsserts();
        TestHook_QuietAsserts(false);
    }
    int Count(const char *Text, int Line) const
    {
        int n = 0;
        for (const GAssertRecord &r : TestHook_Asserts())
            n += r.Test == Text && r.Line == Line && r.File == "src/common/Gdc2/Path/GPath";
        return n;
    }
    size_t Total() const { return TestHook_Asserts().size(); }
};

typedef std::vector<std::vector<GPointF>> Figures;

void AddFigures(GPath &p, const Figures &f)
{
    for (const std::vector<GPointF> &Fig : f)
    {
        p.MoveTo(Fig[0].x, Fig[0].y);
        for (size_t i = 1; i < Fig.size(); i++)
            p.LineTo(Fig[i].x, Fig[i].y);
        p.Close();
    }
}

std::vector<GPointF> Box(double x1, double y1, double x2, double y2)
{
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

// The same box drawn the other way round.
std::vector<GPointF> BoxBack(double x1, double y1, double x2, double y2)
{
    return {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}};
}

struct RowText
{
    int y;
    std::string Cover;
};

std::string Describe(const std::vector<RopRecord> &Rops)
{
    std::string s;
    for (const RopRecord &r : Rops)
        s += "  y " + std::to_string(r.y) + " x " + std::to_string(r.x) + " len " + std::to_string(r.Length) +
             " at (" + std::to_string(r.SurfCol) + ", " + std::to_string(r.SurfRow) + "): " + CountText(r.Cover) +
             "\n";
    return s;
}

// The fill's record g equals the reference's w in row, column, length and
// counts; on a difference, both records described.
testing::AssertionResult SameRecord(const RopRecord &g, const RopRecord &w)
{
    if (g.y == w.y && g.x == w.x && g.Length == w.Length && g.Cover == w.Cover)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\nfill:\n" << Describe({g}) << "reference:\n" << Describe({w});
}

// One fill observed through the recording brush.
struct SeamCase
{
    const char *Name;
    Figures Figs;
    bool Aa;
    int Rule;
    int W, H;
    double Dx, Dy;
    int x, Length;
    int SurfColOfX;   // surface column of pixel 0 (rows with Length > 0)
    int SurfRowOfY;   // surface row - y
    std::vector<RowText> Rows;
};

void RunSeam(const SeamCase &c)
{
    SCOPED_TRACE(c.Name);
    GMemDC Dc(c.W, c.H, 32);
    GPath p(c.Aa);
    AddFigures(p, c.Figs);
    p.FillRule = c.Rule;
    p.Mat.m[0] = c.Dx;
    p.Mat.m[1] = c.Dy;
    RecordingBrush b;
    b.Surface = &Dc;
    p.Fill(&Dc, b);
    ASSERT_EQ(b.Starts.size(), 1u);
    EXPECT_EQ(b.Starts[0].x, c.x);
    EXPECT_EQ(b.Starts[0].Length, c.Length);
    ASSERT_EQ(b.Rops.size(), c.Rows.size()) << Describe(b.Rops);
    for (size_t i = 0; i < c.Rows.size(); i++)
    {
        const RopRecord &r = b.Rops[i];
        EXPECT_EQ(r.y, c.Rows[i].y) << "record " << i << "\n" << Describe(b.Rops);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.Length, c.Length);
        EXPECT_EQ(CountText(r.Cover), c.Rows[i].Cover) << "row " << r.y << "\n" << Describe(b.Rops);
        if (c.Length > 0)
        {
            EXPECT_EQ(r.SurfCol, c.SurfColOfX) << "row " << r.y;
            EXPECT_EQ(r.SurfRow, r.y + c.SurfRowOfY) << "row " << r.y;
        }
    }
}

TEST(FillSeam, AntiAliasedSpans)
{
    const SeamCase Cases[] = {
        {"square 0..10", {Box(0, 0, 10, 10)}, true, 0, 20, 20, 0, 0, 0, 10, 0, 0,
         {{0, "16*10"}, {1, "16*10"}, {2, "16*10"}, {3, "16*10"}, {4, "16*10"}, {5, "16*10"},
          {6, "16*10"}, {7, "16*10"}, {8, "16*10"}, {9, "16*10"}, {10, "0*10"}}},
        // The right-most column, a quarter to a half covered, is handed over.
        {"half-pixel square keeps its right column", {Box(0.5, 0.5, 2.5, 2.5)}, true, 0, 20, 20, 0, 0, 0, 3, 0, 0,
         {{0, "4 8 4"}, {1, "8 16 8"}, {2, "4 8 4"}}},
        // A path covering the surface hands over column W - 1.
        {"surface-sized rectangle keeps column W - 1", {Box(0, 0, 5, 3)}, true, 0, 5, 3, 0, 0, 0, 5, 0, 0,
         {{0, "16*5"}, {1, "16*5"}, {2, "16*5"}}},
        // Left edge at -0.5: the coverage row starts at column -1, yet
        // Cover[0] is column 0's count.
        {"left edge at -0.5 keeps its column", {Box(-0.5, 0, 2, 1)}, true, 0, 10, 4, 0, 0, 0, 2, 0, 0,
         {{0, "16 16"}, {1, "0 0"}}},
        // Negative coordinates moved onto the surface: x is the path column
        // of the first pixel (surface column 2 shows path column -3).
        {"offset path at negative x reports pixel 0's column", {Box(-2.5, 0, -0.5, 1)}, true, 0, 10, 4, 5, 0, -3, 3, 2,
         0, {{0, "4 16 12"}, {1, "0*3"}}},
        // Quarter indices truncate toward zero: an edge at x = -1 counts one
        // quarter in column -1, which is handed over too.
        {"right edge at a negative whole column keeps its quarter", {Box(-3, 0, -1, 1)}, true, 0, 10, 4, 5, 0, -3, 3,
         2, 0, {{0, "12 16 4"}, {1, "0*3"}}},
        {"offset (3, 2) moves the pixels, not x and y", {Box(0, 0, 2, 2)}, true, 0, 10, 10, 3, 2, 0, 2, 3, 2,
         {{0, "16 16"}, {1, "16 16"}, {2, "0 0"}}},
        {"bottom at 10.5", {Box(0, 0, 2, 10.5)}, true, 0, 4, 12, 0, 0, 0, 2, 0, 0,
         {{0, "16 16"}, {1, "16 16"}, {2, "16 16"}, {3, "16 16"}, {4, "16 16"}, {5, "16 16"},
          {6, "16 16"}, {7, "16 16"}, {8, "16 16"}, {9, "16 16"}, {10, "8 8"}}},
        {"wholly above the surface", {Box(0, -10, 5, -5)}, true, 0, 10, 10, 0, 0, 0, 5, 0, 0, {}},
        {"wholly below the surface", {Box(0, 20, 5, 25)}, true, 0, 10, 10, 0, 0, 0, 5, 0, 0, {}},
        {"wholly left of the surface", {Box(-10, 0, -5, 2)}, true, 0, 10, 4, 0, 0, 0, -4, 0, 0,
         {{0, ""}, {1, ""}, {2, ""}}},
        {"wholly right of the surface", {Box(12, 0, 15, 1)}, true, 0, 10, 4, 0, 0, 12, -2, 0, 0, {{0, ""}, {1, ""}}},
        {"moved above the surface by the offset", {Box(0, 0, 2, 2)}, true, 0, 10, 10, 0, -12, 0, 2, 0, 0, {}},
        {"rows above the surface are skipped", {Box(0, -5, 2, 1.5)}, true, 0, 4, 4, 0, 0, 0, 2, 0, 0,
         {{0, "16 16"}, {1, "8 8"}}},
        {"nested squares, same direction, even-odd", {Box(0, 0, 4, 4), Box(1, 1, 3, 3)}, true, 0, 6, 6, 0, 0, 0, 4,
         0, 0, {{0, "16*4"}, {1, "16 0 0 16"}, {2, "16 0 0 16"}, {3, "16*4"}, {4, "0*4"}}},
        {"nested squares, same direction, non-zero", {Box(0, 0, 4, 4), Box(1, 1, 3, 3)}, true, 1, 6, 6, 0, 0, 0, 4, 0,
         0, {{0, "16*4"}, {1, "16*4"}, {2, "16*4"}, {3, "16*4"}, {4, "0*4"}}},
        {"nested squares, opposite directions, even-odd", {Box(0, 0, 4, 4), BoxBack(1, 1, 3, 3)}, true, 0, 6, 6, 0, 0,
         0, 4, 0, 0, {{0, "16*4"}, {1, "16 0 0 16"}, {2, "16 0 0 16"}, {3, "16*4"}, {4, "0*4"}}},
        {"nested squares, opposite directions, non-zero", {Box(0, 0, 4, 4), BoxBack(1, 1, 3, 3)}, true, 1, 6, 6, 0, 0,
         0, 4, 0, 0, {{0, "16*4"}, {1, "16 0 0 16"}, {2, "16 0 0 16"}, {3, "16*4"}, {4, "0*4"}}},
        // Apex on sub-scanline 0: equal crossings there give no count.
        {"triangle apex", {{{1, 0}, {2, 1}, {0, 1}}}, true, 0, 4, 4, 0, 0, 0, 2, 0, 0, {{0, "6 6"}, {1, "0 0"}}},
    };
    for (const SeamCase &c : Cases)
        RunSeam(c);
}

TEST(FillSeam, WholePixelSpans)
{
    const SeamCase Cases[] = {
        // Entries 0 to 10 are set; Length 10 hands over columns 0 to 9. Row
        // 10 has no crossings and is not handed over.
        {"square 0..10", {Box(0, 0, 10, 10)}, false, 0, 20, 20, 0, 0, 0, 10, 0, 0,
         {{0, "16*10"}, {1, "16*10"}, {2, "16*10"}, {3, "16*10"}, {4, "16*10"}, {5, "16*10"},
          {6, "16*10"}, {7, "16*10"}, {8, "16*10"}, {9, "16*10"}}},
        {"no row centre crossed", {{{0, 0.6}, {3, 1.4}, {0, 1.4}}}, false, 0, 10, 10, 0, 0, 0, 3, 0, 0, {}},
        // Both chains meet at the row centre 1.5: a one-pixel span.
        {"equal crossings", {{{0, 0}, {4, 0}, {2, 1.5}}}, false, 0, 10, 10, 0, 0, 0, 4, 0, 0,
         {{0, "0 16*3"}, {1, "0 0 16 0"}}},
        {"offset (3, 2) moves rows and columns", {Box(0, 0, 2, 2)}, false, 0, 10, 10, 3, 2, 0, 2, 3, 2,
         {{0, "16 16"}, {1, "16 16"}}},
        {"left edge at -0.5", {Box(-0.5, 0, 2.5, 1)}, false, 0, 10, 4, 0, 0, 0, 2, 0, 0, {{0, "16 16"}}},
        {"rows above the surface are skipped", {Box(0, -5, 2, 1.5)}, false, 0, 4, 4, 0, 0, 0, 2, 0, 0,
         {{0, "16 16"}, {1, "16 16"}}},
        {"moved below the surface by the offset", {Box(0, 0, 2, 2)}, false, 0, 4, 4, 0, 9, 0, 2, 0, 0, {}},
        // Pairs only, whatever the rule, and each pair includes its right
        // pixel: the inner square's left column stays covered.
        {"nested squares, even-odd", {Box(0, 0, 5, 5), Box(1, 1, 4, 4)}, false, 0, 8, 8, 0, 0, 0, 5, 0, 0,
         {{0, "16*5"}, {1, "16 16 0 0 16"}, {2, "16 16 0 0 16"}, {3, "16 16 0 0 16"}, {4, "16*5"}}},
        {"nested squares, non-zero", {Box(0, 0, 5, 5), Box(1, 1, 4, 4)}, false, 1, 8, 8, 0, 0, 0, 5, 0, 0,
         {{0, "16*5"}, {1, "16 16 0 0 16"}, {2, "16 16 0 0 16"}, {3, "16 16 0 0 16"}, {4, "16*5"}}},
        // The span runs through the last column whose centre lies inside the
        // bounds, cut at column W - 1.
        {"surface-sized rectangle fills column W - 1", {Box(0, 0, 5, 3)}, false, 0, 5, 3, 0, 0, 0, 5, 0, 0,
         {{0, "16*5"}, {1, "16*5"}, {2, "16*5"}}},
        {"past the right edge fills column W - 1", {Box(0, 0, 30, 1)}, false, 0, 10, 2, 0, 0, 0, 10, 0, 0,
         {{0, "16*10"}}},
        {"fractional left edge, past the right edge, fills W - 2 and W - 1", {Box(2.3, 0, 30, 1)}, false, 0, 10, 2,
         0, 0, 2, 8, 2, 0, {{0, "16*8"}}},
        {"right bound 3.7 keeps column 3, whose centre it covers", {Box(0, 0, 3.7, 1)}, false, 0, 10, 2, 0, 0, 0, 4,
         0, 0, {{0, "16*4"}}},
        {"right bound 3.5 leaves column 3, centred on it", {Box(0, 0, 3.5, 1)}, false, 0, 10, 2, 0, 0, 0, 3, 0, 0,
         {{0, "16*3"}}},
        {"ending 0.7 inside the left edge keeps column 0", {Box(-10, 0, 0.7, 1)}, false, 0, 10, 2, 0, 0, 0, 1, 0, 0,
         {{0, "16"}}},
        {"moved past the left edge keeps the columns whose centres stay inside", {Box(0, 0, 5.7, 1)}, false, 0, 10,
         2, -3, 0, 3, 3, 0, 0, {{0, "16*3"}}},
        // A fractional offset moves the pixels by a whole number of columns
        // (here 1, floor(0.6 + 0.5) - 0), and the span's end moves with them:
        // path column 9, inside the bounds, stays (surface column 10).
        {"fractional offset moves the span's end with the pixels", {Box(0.6, 0, 10, 1)}, false, 0, 20, 2, 0.5, 0, 0,
         10, 1, 0, {{0, "0 16*9"}}},
    };
    for (const SeamCase &c : Cases)
        RunSeam(c);
}

// An unpaired last crossing is ignored: a path left with three chains.
TEST(FillSeam, UnpairedCrossingIsIgnored)
{
    for (bool Aa : {true, false})
    {
        SCOPED_TRACE(Aa ? "anti-aliased" : "whole-pixel");
        GMemDC Dc(10, 4, 32);
        GPath p(Aa);
        AddFigures(p, {Box(0, 0, 2, 2), Box(4, 0, 6, 2)});
        ASSERT_TRUE(p.Flatten());
        GVector *Right = nullptr;
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
            if (!Right || v->Bounds.x1 > Right->Bounds.x1)
                Right = v;
        ASSERT_TRUE(p.Vecs.Delete(Right));
        delete Right;
        RecordingBrush b;
        p.Fill(&Dc, b);
        ASSERT_FALSE(b.Rops.empty());
        // Crossings 0, 2, 4: only [0, 2) counts (whole-pixel: entries 0..2).
        EXPECT_EQ(CountText(b.Rops[0].Cover), Aa ? "16 16 0*4" : "16*3 0*3");
    }
}

TEST(FillProtocol, StartRecord)
{
    struct Case
    {
        const char *Name;
        int W, H, Bits;
    } Cases[] = {
        {"32-bit", 7, 5, 32},
        {"24-bit", 7, 5, 24},
        {"16-bit", 7, 5, 16},
        {"8-bit", 7, 5, 8},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC Dc(c.W, c.H, c.Bits);
        GPath p;
        p.Rectangle(1, 1, 4, 3);
        RecordingBrush b;
        b.Surface = &Dc;
        p.Fill(&Dc, b);
        ASSERT_EQ(b.Starts.size(), 1u);
        const GBrush::GRopArgs &a = b.Starts[0];
        EXPECT_EQ(a.Pixel, nullptr);
        EXPECT_EQ(a.Cover, nullptr);
        EXPECT_EQ(a.Bits, c.Bits);
        EXPECT_EQ(a.Length, 3);
        EXPECT_EQ(a.x, 1);
        EXPECT_EQ(a.MemEnd, Dc[c.H - 1] + c.W * c.Bits / 8);
        // Rows 1 and 2 covered, row 3 handed over empty; pixel 0 is (1, y).
        ASSERT_EQ(b.Rops.size(), 3u) << Describe(b.Rops);
        EXPECT_EQ(CountText(b.Rops[0].Cover), "16*3");
        EXPECT_EQ(CountText(b.Rops[2].Cover), "0*3");
        EXPECT_EQ(b.Rops[0].SurfCol, 1);
        EXPECT_EQ(b.Rops[0].SurfRow, 1);
        EXPECT_EQ(b.Rops[0].Bits, c.Bits);
    }
}

// What makes a fill draw nothing, and whether the brush hears of it.
TEST(FillProtocol, Refusals)
{
    const double NaN = NAN, Inf = INFINITY;
    struct Case
    {
        const char *Name;
        double Dx, Dy;
        double PointX;   // x of one corner
        bool StartResult;
        bool NullSurface;
        int Starts, Rops;
    } Cases[] = {
        {"ordinary", 0, 0, 3, true, false, 1, 4},
        {"Start returns false", 0, 0, 3, false, false, 1, 0},
        {"no surface", 0, 0, 3, true, true, 0, 0},
        {"NaN x offset", NaN, 0, 3, true, false, 0, 0},
        {"infinite y offset", 0, -Inf, 3, true, false, 0, 0},
        {"offset beyond the coordinate range", 1e300, 0, 3, true, false, 0, 0},
        {"offset just beyond the range", 0, kMaxCoord * 1.0000001, 3, true, false, 0, 0},
        {"offset at the range's edge, far off the surface", -kMaxCoord, kMaxCoord, 3, true, false, 1, 0},
        {"point that cannot be flattened", 0, 0, NaN, true, false, 0, 0},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC Dc(8, 8, 32);
        GPath p;
        AddFigures(p, {{{0, 0}, {c.PointX, 0}, {3, 3}, {0, 3}}});
        p.Mat.m[0] = c.Dx;
        p.Mat.m[1] = c.Dy;
        RecordingBrush b;
        b.StartResult = c.StartResult;
        p.Fill(c.NullSurface ? nullptr : &Dc, b);
        EXPECT_EQ((int)b.Starts.size(), c.Starts);
        EXPECT_EQ((int)b.Rops.size(), c.Rops);
    }
}

TEST(FillProtocol, SurfacesWithoutRows)
{
    GMemDC Empty;
    GSurface Bare;
    for (GSurface *s : {(GSurface *)&Empty, &Bare})
    {
        GPath p;
        p.Rectangle(0, 0, 4, 4);
        RecordingBrush b;
        p.Fill(s, b);
        ASSERT_EQ(b.Starts.size(), 1u);
        EXPECT_EQ(b.Starts[0].MemEnd, nullptr);
        EXPECT_LE(b.Starts[0].Length, 0);
        EXPECT_TRUE(b.Rops.empty());
    }
}

TEST(FillProtocol, NoDeviceIsReported)
{
    AssertLog Log;
    GMemDC Dc(8, 8, 32);
    GPath p;
    p.Rectangle(0, 0, 4, 4);
    RecordingBrush b;
    TestHook_NoDevice(true);
    p.Fill(&Dc, b);
    TestHook_NoDevice(false);
    EXPECT_EQ(Log.Count("0", 1184), 1);
    EXPECT_TRUE(b.Starts.empty());
}

TEST(FillProtocol, DebugSwitches)
{
    struct Case
    {
        const char *Name;
        char *Switch;
        bool Rops;
    } Cases[] = {
        {"_Disable_ActiveList", &_Disable_ActiveList, true},
        {"_Disable_XSort", &_Disable_XSort, true},
        {"_Disable_Alpha", &_Disable_Alpha, true},
        {"_Disable_Rops", &_Disable_Rops, false},
    };
    for (const Case &c : Cases)
    {
        for (int Rule : {0, 1})
        {
            SCOPED_TRACE(std::string(c.Name) + (Rule ? ", non-zero" : ", even-odd"));
            SwitchGuard Guard;
            GMemDC Dc(4, 4, 32);
            GPath p;
            p.FillRule = Rule;
            p.Rectangle(0, 0, 2, 2);
            *c.Switch = 1;
            RecordingBrush b;
            p.Fill(&Dc, b);
            EXPECT_EQ(b.Starts.size(), 1u);
            if (!c.Rops)
            {
                EXPECT_TRUE(b.Rops.empty());
                continue;
            }
            ASSERT_EQ(b.Rops.size(), 3u);
            for (const RopRecord &r : b.Rops)
                EXPECT_EQ(CountText(r.Cover), "0 0") << "row " << r.y;
        }
    }
    // The whole-pixel scan does not consult them.
    SwitchGuard Guard;
    _Disable_XSort = _Disable_Rops = 1;
    GMemDC Dc(4, 4, 32);
    GPath p(false);
    p.Rectangle(0, 0, 2, 2);
    RecordingBrush b;
    p.Fill(&Dc, b);
    ASSERT_EQ(b.Rops.size(), 2u);
    EXPECT_EQ(CountText(b.Rops[0].Cover), "16 16");
}

// The reported checks, provoked through chains edited after flattening. A
// failed check is reported, and the fill stays inside its buffers.
TEST(FillProtocol, ReportedChecks)
{
    struct Case
    {
        const char *Name;
        std::function<void(GVector *)> Edit;   // applied to the lower square's right chain
        const char *Text;
        int Line;
    } Cases[] = {
        {"start above the path", [](GVector *v) { v->aay1 = -40; }, "Aay1 >= 0 AND Aay1 < Height", 1274},
        {"start below the path", [](GVector *v) { v->aay1 = 400; }, "Aay1 >= 0 AND Aay1 < Height", 1274},
        {"stop below the path", [](GVector *v) { v->aay2 = 400; }, "Aay2 >= 0 AND Aay2 < Height", 1275},
        {"stop before its start", [](GVector *v) { v->aay2 = v->aay1 - 4; }, "Old->aay2 >= y", 1315},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        AssertLog Log;
        GMemDC Dc(8, 12, 32);
        GPath p;
        AddFigures(p, {Box(0, 0, 2, 2), Box(0, 4, 2, 6)});
        ASSERT_TRUE(p.Flatten());
        GVector *Target = nullptr;
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
            if (v->Bounds.y1 == 4 && !v->Up)
                Target = v;
        ASSERT_NE(Target, nullptr);
        c.Edit(Target);
        RecordingBrush b;
        p.Fill(&Dc, b);
        EXPECT_GE(Log.Count(c.Text, c.Line), 1);
        EXPECT_EQ(Log.Count(c.Text, c.Line), (int)Log.Total());
        // The upper square is untouched by the edit.
        ASSERT_GE(b.Rops.size(), 2u);
        EXPECT_EQ(CountText(b.Rops[0].Cover), "16 16");
    }

    // Whole-pixel: a chain whose rows are changed while it is active (by the
    // brush) is reported on every later row and not read.
    AssertLog Log;
    GMemDC Dc(8, 8, 32);
    GPath p(false);
    p.Rectangle(0, 0, 4, 4);
    ASSERT_TRUE(p.Flatten());
    GVector *First = p.Vecs.First();
    RecordingBrush b;
    b.OnRop = [&](GBrush::GRopArgs &a) {
        if (a.y == 0)
            First->y2 = -1;
    };
    p.Fill(&Dc, b);
    EXPECT_EQ(Log.Count("0", 1538), 4);   // rows 1 .. 4
    EXPECT_EQ(b.Rops.size(), 1u);
}

// Fills through GSolidBrush: opaque white over transparent black, so every
// byte of a pixel is its count's alpha, count * 255 / 16.
TEST(FillPixels, SolidBrush)
{
    struct Case
    {
        const char *Name;
        Figures Figs;
        int Rule;
        double Dx, Dy;
        int W, H;
        std::vector<std::string> Counts;   // per surface row, every column
    } Cases[] = {
        {"half-pixel square", {Box(0.5, 0.5, 2.5, 2.5)}, 0, 0, 0, 4, 4,
         {"4 8 4 0", "8 16 8 0", "4 8 4 0", "0*4"}},
        {"surface-sized rectangle", {Box(0, 0, 3, 2)}, 0, 0, 0, 3, 2, {"16*3", "16*3"}},
        {"offset (1, 2)", {Box(0, 0, 2, 1)}, 0, 1, 2, 4, 4, {"0*4", "0*4", "0 16 16 0", "0*4"}},
        {"left of the surface by half a pixel", {Box(-1.5, 0, 1.5, 1)}, 0, 0, 0, 3, 2, {"16 8 0", "0*3"}},
        {"nested, non-zero", {Box(0, 0, 4, 3), Box(1, 1, 3, 2)}, 1, 0, 0, 4, 3, {"16*4", "16*4", "16*4"}},
        {"nested, even-odd", {Box(0, 0, 4, 3), Box(1, 1, 3, 2)}, 0, 0, 0, 4, 3, {"16*4", "16 0 0 16", "16*4"}},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC Dc(c.W, c.H, 32);
        GPath p;
        AddFigures(p, c.Figs);
        p.FillRule = c.Rule;
        p.Mat.m[0] = c.Dx;
        p.Mat.m[1] = c.Dy;
        GSolidBrush White(0xFFFFFFFF);
        p.Fill(&Dc, White);
        for (int y = 0; y < c.H; y++)
        {
            std::vector<uint8_t> Row;
            for (int x = 0; x < c.W; x++)
            {
                uint32_t Px = Dc.Get(x, y);
                int k = Px & 0xFF;
                int Count = (k * 16 + 254) / 255;   // inverse of count * 255 / 16
                EXPECT_EQ(Px, 0x01010101u * (uint32_t)k) << "pixel " << x << ", " << y;
                Row.push_back((uint8_t)Count);
            }
            EXPECT_EQ(CountText(Row), c.Counts[y]) << "row " << y;
        }
    }
}

// Surfaces that are not 32 bits per pixel are scanned; the solid brush
// leaves them alone.
TEST(FillPixels, OtherDepthsAreLeftAlone)
{
    for (int Bits : {8, 16, 24})
    {
        SCOPED_TRACE(Bits);
        GMemDC Dc(6, 6, Bits);
        Dc.Colour(0x123456, 24);
        Dc.Rectangle(0);
        std::vector<uint8_t> Before(Dc[0], Dc[5] + 6 * Bits / 8);
        GPath p;
        p.Rectangle(0.5, 0.5, 4.5, 4.5);
        GSolidBrush Red(0xFFFF0000);
        p.Fill(&Dc, Red);
        std::vector<uint8_t> After(Dc[0], Dc[5] + 6 * Bits / 8);
        EXPECT_EQ(Before, After);
    }
}

// --- Reference scan -----------------------------------------------------------

// The scan written out plainly over the chains' tables, one step per line of
// the algorithm: waiting and active lists with list-order walks, row flags,
// a crossing list built by insertion, a coverage row of the path's width.
// Crossings are clamped to the path's columns X0 .. X2 before quantizing.
std::vector<RopRecord> ReferenceFill(GPath &p, int W, int H, bool SetCurX)
{
    std::vector<RopRecord> Out;
    const double m0 = p.Mat.m[0], m1 = p.Mat.m[1];
    const int X0 = (int)floor(p.Bounds.x1), X2 = (int)ceil(p.Bounds.x2);
    const int Width = X2 - X0 + 1;
    const double ObX1 = p.Bounds.x1 + m0;
    const double ClipX1 = std::max(ObX1, 0.0);
    const int First = (int)ClipX1;
    const int Shift = (int)floor(ObX1) - X0;
    const int S = First - Shift - X0;
    const int x = First - Shift;
    int Length;
    if (p.Aa)
        Length = std::min(X0 + ((QuarterOf(X2) - 4 * X0 - 1) >> 2) + Shift, W - 1) - First + 1;
    else
        Length = std::min((int)ceil(p.Bounds.x2 - 0.5) - 1 + Shift, W - 1) - First + 1;

    std::vector<GVector *> Waiting, Active;
    for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
        if (p.Aa ? v->aax != nullptr : v->x != nullptr)
            Waiting.push_back(v);
    std::vector<uint8_t> Cov(Width);
    auto Clamp = [&](double v) { return std::min(std::max(v, (double)X0), (double)X2); };
    auto Insert = [](std::vector<double> &List, double v) {
        size_t i = 0;
        if (List.empty() || !(v < List.back()))
            i = List.size();
        else
            while (!(List[i] > v))
                i++;
        List.insert(List.begin() + i, v);
    };
    auto HandOff = [&](int R) {
        int SurfRow = (int)(R + m1);
        if (SurfRow < 0 || SurfRow >= H)
            return;
        RopRecord r;
        r.y = (int)(SurfRow - m1);
        r.x = x;
        r.Length = Length;
        r.Bits = 32;
        r.SurfRow = SurfRow;
        r.SurfCol = Length > 0 ? First : -1;
        if (Length > 0)
            r.Cover.assign(Cov.begin() + S, Cov.begin() + S + Length);
        Out.push_back(r);
    };

    if (!p.Aa)
    {
        for (int y = (int)floor(p.Bounds.y1); y <= (int)ceil(p.Bounds.y2); y++)
        {
            std::fill(Cov.begin(), Cov.end(), 0);
            while (!Waiting.empty() && Waiting.front()->y1 == y)
            {
                if (Waiting.front()->y2 >= y)
                    Active.push_back(Waiting.front());
                Waiting.erase(Waiting.begin());
            }
            std::vector<double> Xs;
            for (GVector *v : Active)
                Insert(Xs, Clamp(v->x[y - v->y1]));
            for (size_t k = 0; k + 1 < Xs.size(); k += 2)
            {
                int a = (int)(Xs[k] + 0.5 - X0), b = (int)(Xs[k + 1] + 0.5 - X0);
                for (int j = a; j <= b; j++)
                    Cov[j] = 16;
            }
            if (Xs.size() >= 2)
                HandOff(y);
            for (size_t k = 0; k < Active.size();)
                if (Active[k]->y2 == y)
                    Active.erase(Active.begin() + k);
                else
                    k++;
        }
        return Out;
    }

    const int Aay1 = QuarterOf(p.Bounds.y1), Aay2 = QuarterOf(p.Bounds.y2);
    const int Height = (Aay2 >> 2) - (Aay1 >> 2) + 1;
    std::vector<uint8_t> Flags(Height);
    for (GVector *v : Waiting)
    {
        Flags[(v->aay1 - Aay1) >> 2] |= 1;
        Flags[(v->aay2 - Aay1) >> 2] |= 2;
    }
    int y = Aay1;
    while (y <= Aay2)
    {
        int R = y >> 2;
        std::fill(Cov.begin(), Cov.end(), 0);
        for (; y <= std::min(4 * R + 3, Aay2); y++)
        {
            int g = (y - Aay1) >> 2;
            if (Flags[g] & 1)
            {
                for (size_t k = 0; k < Waiting.size();)
                {
                    if (Waiting[k]->aay1 != y)
                    {
                        k++;
                        continue;
                    }
                    Active.push_back(Waiting[k]);
                    Waiting.erase(Waiting.begin() + k);
                }
            }
            if (Flags[g] & 2)
            {
                for (size_t k = 0; k < Active.size();)
                {
                    if (Active[k]->aay2 == y)
                        Active.erase(Active.begin() + k);
                    else
                        k++;
                }
            }
            std::vector<double> Xs;
            auto At = [&](GVector *v) { return v->aax[((y >> 2) - v->y1) * 4 + (y & 3)]; };
            if (p.FillRule != 1)
            {
                for (GVector *v : Active)
                    Insert(Xs, At(v));
            }
            else
            {
                std::vector<GVector *> Ord;
                for (GVector *v : Active)
                {
                    if (SetCurX)
                        v->CurX = At(v);
                    double c = At(v);
                    size_t i = 0;
                    if (Ord.empty() || !(c < At(Ord.back())))
                        i = Ord.size();
                    else
                        while (!(At(Ord[i]) > c))
                            i++;
                    Ord.insert(Ord.begin() + i, v);
                }
                int w = 0;
                for (GVector *v : Ord)
                {
                    if (w == 0)
                        Xs.push_back(At(v));
                    w += v->Up ? -1 : 1;
                    if (w == 0)
                        Xs.push_back(At(v));
                }
            }
            for (size_t k = 0; k + 1 < Xs.size(); k += 2)
            {
                int a = QuarterOf(Clamp(Xs[k])) - 4 * X0, b = QuarterOf(Clamp(Xs[k + 1])) - 4 * X0;
                for (int q = a; q < b; q++)
                    Cov[q >> 2]++;
            }
        }
        HandOff(R);
    }
    return Out;
}

// Fills p into Dc with a recording brush: the spans must be those of the
// reference scan, record for record.
void ExpectReferenceSpans(GPath &p, GMemDC &Dc, bool SetCurX)
{
    std::vector<RopRecord> Want = ReferenceFill(p, Dc.X(), Dc.Y(), SetCurX);
    RecordingBrush b;
    p.Fill(&Dc, b);
    ASSERT_EQ(Want.size(), b.Rops.size());
    for (size_t i = 0; i < Want.size(); i++)
        ASSERT_TRUE(SameRecord(b.Rops[i], Want[i])) << "record " << i;
}

// A random path: up to three polygons, now and then with a curve, on a
// coarse or fine grid so that equal crossings and edges on quarter steps
// come up.
void RandomPath(std::mt19937 &Rng, GPath &p, std::string &Repro)
{
    std::uniform_int_distribution<int> Figs(1, 3), Verts(3, 7), Kind(0, 9), Grid(0, 3);
    std::uniform_real_distribution<double> Coord(-6, 26);
    const double Steps[] = {1.0, 0.25, 0.5, 0};
    double Step = Steps[Grid(Rng)];
    auto Pick = [&]() {
        double v = Coord(Rng);
        return Step > 0 ? floor(v / Step) * Step : v;
    };
    char Buf[256];
    int n = Figs(Rng);
    for (int f = 0; f < n; f++)
    {
        double x = Pick(), y = Pick();
        p.MoveTo(x, y);
        snprintf(Buf, sizeof(Buf), "p.MoveTo(%.17g, %.17g);\n", x, y);
        Repro += Buf;
        int m = Verts(Rng);
        for (int k = 1; k < m; k++)
        {
            double a = Pick(), b = Pick();
            int K = Kind(Rng);
            if (K == 0)
            {
                double c = Pick(), d = Pick();
                p.QuadBezierTo(c, d, a, b);
                snprintf(Buf, sizeof(Buf), "p.QuadBezierTo(%.17g, %.17g, %.17g, %.17g);\n", c, d, a, b);
            }
            else if (K == 1)
            {
                double c = Pick(), d = Pick(), e = Pick(), g = Pick();
                p.CubicBezierTo(c, d, e, g, a, b);
                snprintf(Buf, sizeof(Buf), "p.CubicBezierTo(%.17g, %.17g, %.17g, %.17g, %.17g, %.17g);\n", c, d,
                         e, g, a, b);
            }
            else
            {
                p.LineTo(a, b);
                snprintf(Buf, sizeof(Buf), "p.LineTo(%.17g, %.17g);\n", a, b);
            }
            Repro += Buf;
        }
    }
}

TEST(FillReference, MatchesPlainScanOnRandomPaths)
{
    std::mt19937 Rng(20261222);
    std::uniform_int_distribution<int> Size(0, 28), Off(-8, 8), Frac(0, 7);
    int Compared = 0;
    for (int Iter = 0; Iter < 1500; Iter++)
    {
        bool Aa = Iter % 4 != 3;
        GPath p(Aa);
        std::string Repro;
        RandomPath(Rng, p, Repro);
        p.FillRule = Iter % 2;
        p.Mat.m[0] = Off(Rng) + (Frac(Rng) == 0 ? 0.5 : 0.0);
        p.Mat.m[1] = Off(Rng) + (Frac(Rng) == 0 ? 0.25 : 0.0);
        int W = Size(Rng), H = Size(Rng);
        if (!p.Flatten())
            continue;
        GMemDC Dc(W, H, 32);
        std::vector<RopRecord> Want = ReferenceFill(p, Dc.X(), Dc.Y(), true);
        std::vector<double> CurX;
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
        {
            CurX.push_back(v->CurX);
            v->CurX = -12345;
        }
        RecordingBrush b;
        b.Surface = &Dc;
        p.Fill(&Dc, b);
        char Head[200];
        snprintf(Head, sizeof(Head), "iteration %d: GPath p(%s); FillRule %d, Mat (%g, %g), surface %d x %d\n", Iter,
                 Aa ? "true" : "false", p.FillRule, p.Mat.m[0], p.Mat.m[1], W, H);
        std::string Trace = Head + Repro;
        ASSERT_EQ(b.Rops.size(), Want.size()) << Trace << "fill:\n"
                                              << Describe(b.Rops) << "reference:\n"
                                              << Describe(Want);
        for (size_t i = 0; i < Want.size(); i++)
        {
            const RopRecord &g = b.Rops[i], &w = Want[i];
            ASSERT_TRUE(g.y == w.y && g.x == w.x && g.Length == w.Length && g.Cover == w.Cover &&
                        (w.Length <= 0 || (g.SurfRow == w.SurfRow && g.SurfCol == w.SurfCol)))
                << Trace << "record " << i << "\nfill:\n"
                << Describe(b.Rops) << "reference:\n"
                << Describe(Want);
        }
        if (Aa && p.FillRule == 1)
        {
            size_t k = 0;
            for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next(), k++)
            {
                double Expect = CurX[k];
                if (v->aay1 == v->aay2)
                    Expect = -12345;   // never active: left alone
                ASSERT_EQ(v->CurX, Expect) << Trace << "chain " << k;
            }
        }
        Compared++;
    }
    EXPECT_GT(Compared, 1000);
}

// Crossings just beside the edges of quarter pixels, where the quarter
// index's 1e-8 decides (x = k / 4 - 0.125 + d): rows of boxes side by side,
// so that many chains are active and the row's crossings are quantized
// together, against the plain scan.
TEST(FillReference, CrossingsBesideQuarterEdges)
{
    const double Beside[] = {-2e-8, -9e-9, -1e-9, 0.0, 1e-9, 9e-9};
    int Compared = 0;
    for (int Rule = 0; Rule < 2; Rule++)
    {
        for (double d : Beside)
        {
            GPath p;
            Figures f;
            for (int k = 0; k < 6; k++)
            {
                double x1 = 1 + 3 * k + (k % 4) / 4.0 - 0.125 + d, x2 = x1 + 1.25 + k / 4.0;
                f.push_back(k % 2 ? Box(x1, 1 + d, x2, 7.5) : BoxBack(x1, 1, x2, 7.5 + d));
            }
            AddFigures(p, f);
            p.FillRule = Rule;
            ASSERT_TRUE(p.Flatten());
            GMemDC Dc(24, 10, 32);
            std::vector<RopRecord> Want = ReferenceFill(p, Dc.X(), Dc.Y(), false);
            RecordingBrush b;
            p.Fill(&Dc, b);
            ASSERT_EQ(Want.size(), b.Rops.size());
            for (size_t i = 0; i < Want.size(); i++)
            {
                ASSERT_TRUE(SameRecord(b.Rops[i], Want[i])) << "rule " << Rule << " d " << d << " record " << i;
            }
            Compared++;
        }
    }
    EXPECT_EQ(12, Compared);
}

// Shapes with many chains active at once and many span ends in a pixel: a
// comb of teeth narrower than a pixel (more than 2000 chains on every
// sub-scanline) and a spiky star; and shapes whose chains cross many others
// between two samples (stacked curves, teeth in scrambled order, teeth
// thinner than a quarter), where the ordering of the crossings gives up on
// insertion and sorts.
TEST(FillReference, MatchesPlainScanOnManyChains)
{
    struct Case
    {
        const char *Name;
        bool Aa;
        int W, H;
        std::function<void(GPath &)> Build;
    };
    auto Stacked = [](GPath &p) {
        p.MoveTo(10, 10);
        for (int i = 1; i <= 400; i++)
            p.CubicBezierTo(30, -10, -10, 50, 10 + (i & 3) * 0.5, 30);
    };
    auto Scrambled = [](GPath &p) {
        p.MoveTo(10, 10);
        for (int i = 1; i <= 1500; i++)
            p.LineTo((i * 7919) % 64 + 0.25 * (i % 3), i & 1 ? 40 : 0);
    };
    const Case Cases[] = {
        {"stacked curves", true, 64, 48, Stacked},
        {"stacked curves, whole pixels", false, 64, 48, Stacked},
        {"scrambled teeth", true, 64, 48, Scrambled},
        {"scrambled teeth, whole pixels", false, 64, 48, Scrambled},
        {"teeth 0.001 px apart", true, 64, 48,
         [](GPath &p) {
             p.MoveTo(10, 10);
             for (int i = 1; i <= 2000; i++)
                 p.LineTo(10 + i * 0.001, i & 1 ? 30 : 10);
         }},
        {"comb of 1100 teeth 0.65 px apart", true, 730, 8,
         [](GPath &p) {
             p.MoveTo(1, 7.5);
             for (int k = 0; k < 1100; k++)
             {
                 p.LineTo(1 + 0.65 * k + 0.3, 0.2 + 0.01 * (k % 7));
                 p.LineTo(1 + 0.65 * k + 0.65, 7.5);
             }
         }},
        {"star of 1000 vertices", true, 132, 132,
         [](GPath &p) {
             for (int i = 0; i < 1000; i++)
             {
                 double a = 2 * M_PI * i / 1000, r = (i & 1) ? 30 : 64;
                 if (i == 0)
                     p.MoveTo(66 + r * cos(a), 66 + r * sin(a));
                 else
                     p.LineTo(66 + r * cos(a), 66 + r * sin(a));
             }
         }},
        // Chains that start and stop on every sub-scanline of their rows,
        // many in one row, most rows with chains beginning or ending.
        {"random star of 400 vertices", true, 72, 72,
         [](GPath &p) {
             std::mt19937 Rng(7);
             std::uniform_real_distribution<double> Radius(3, 34), Jitter(-0.4, 0.4);
             for (int i = 0; i < 400; i++)
             {
                 double a = 2 * M_PI * (i + 0.5 + Jitter(Rng)) / 400, r = Radius(Rng);
                 if (i == 0)
                     p.MoveTo(36 + r * cos(a), 36 + r * sin(a));
                 else
                     p.LineTo(36 + r * cos(a), 36 + r * sin(a));
             }
         }},
        {"scribble of 300 random points, two figures", true, 48, 48,
         [](GPath &p) {
             std::mt19937 Rng(11);
             std::uniform_real_distribution<double> Coord(-2, 50);
             for (int i = 0; i < 300; i++)
             {
                 if (i % 150 == 0)
                     p.MoveTo(Coord(Rng), Coord(Rng));
                 else
                     p.LineTo(Coord(Rng), Coord(Rng));
             }
         }},
    };
    for (const Case &c : Cases)
    {
        for (int Rule : {0, 1})
        {
            SCOPED_TRACE(std::string(c.Name) + (Rule ? ", non-zero" : ", even-odd"));
            GPath p(c.Aa);
            c.Build(p);
            p.FillRule = Rule;
            ASSERT_TRUE(p.Flatten());
            GMemDC Dc(c.W, c.H, 32);
            ExpectReferenceSpans(p, Dc, true);
        }
    }
}

// Non-zero rows counted through the crossing planes: spans up to
// kWindPlaneSpan pixels count the four sub-scanlines of a row in one plane,
// wider ones one plane per sub-scanline. Two overlapping combs of slanted
// teeth (windings of 2 where they overlap, teeth thinner than a pixel and
// wider) at the left of spans just inside and beyond that width (a small
// square at the right end sets the span), against the plain scan.
TEST(FillReference, NonZeroPlanesOnEitherSideOfTheWideSpan)
{
    for (int W : {kWindPlaneSpan - 3, kWindPlaneSpan, kWindPlaneSpan + 2, kWindPlaneSpan + 61})
    {
        SCOPED_TRACE(W);
        GPath p(true);
        p.FillRule = 1;
        for (int Comb = 0; Comb < 2; Comb++)
        {
            const double Pitch = 2.75 + Comb * 0.5, Top = 2.3 + Comb * 1.6;
            p.MoveTo(0.5, 13.5);
            for (int k = 0; k < 110; k++)
            {
                p.LineTo(1 + Pitch * k + 0.4 * (k % 5), Top + 0.05 * (k % 7));
                p.LineTo(1 + Pitch * (k + 1), 13.5 - 0.3 * (k % 3));
            }
            p.Close();
        }
        p.MoveTo(W - 2.5, 0.25);
        p.LineTo(W - 0.25, 0.25);
        p.LineTo(W - 0.25, 1.5);
        p.LineTo(W - 2.5, 1.5);
        p.Close();
        ASSERT_TRUE(p.Flatten());
        GMemDC Dc(W, 15, 32);
        ExpectReferenceSpans(p, Dc, true);
    }
}

// Paths with many chains whose crossings meet on the same sub-scanlines
// (wobbly stars and zigzags on coarse and fine grids), filled as made and
// with chains edited by hand: a table removed, a chain started later or
// stopped earlier inside its table, its direction flipped, crossings
// overwritten (also beyond the path's columns). Under even-odd the edits
// leave sub-scanlines with an odd number of crossings next to balanced ones
// in the same row. Under non-zero only crossings are overwritten: on a
// sub-scanline whose windings do not sum to 0 the ordered walk's result
// depends on the order of crossings on the same quarter position, which
// the scan takes by quarter and this reference by exact value.
TEST(FillReference, MatchesPlainScanOnEditedManyChainPaths)
{
    std::mt19937 Rng(20261224);
    std::uniform_int_distribution<int> Verts(8, 60), Edits(0, 3), Kind(0, 4), Grid(0, 2), Rule(0, 1);
    std::uniform_real_distribution<double> Unit(0, 1);
    int Edited = 0;
    for (int Iter = 0; Iter < 600; Iter++)
    {
        GPath p;
        const double Steps[] = {0.25, 0.5, 0};
        double Step = Steps[Grid(Rng)];
        auto Snap = [&](double v) { return Step > 0 ? floor(v / Step) * Step : v; };
        int n = Verts(Rng);
        double Cx = 20 + 10 * Unit(Rng), Cy = 20 + 10 * Unit(Rng);
        for (int f = 0; f < 1 + (Iter % 3 == 0); f++)
        {
            for (int i = 0; i < n; i++)
            {
                double a = 2 * M_PI * i / n, r = 4 + 18 * Unit(Rng);
                double x = Snap(Cx + r * cos(a)), y = Snap(Cy + (Iter & 1 ? r * sin(a) : 12 * (i & 1)));
                if (i == 0)
                    p.MoveTo(x, y);
                else
                    p.LineTo(x, y);
            }
        }
        p.FillRule = Rule(Rng);
        ASSERT_TRUE(p.Flatten());
        std::vector<GVector *> Chains;
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
            Chains.push_back(v);
        std::string What;
        for (int e = Edits(Rng); e > 0; e--)
        {
            GVector *v = Chains[std::uniform_int_distribution<size_t>(0, Chains.size() - 1)(Rng)];
            if (!v->aax || v->aay2 - v->aay1 < 2)
                continue;
            int Span = v->aay2 - v->aay1;
            switch (p.FillRule == 1 ? 4 : Kind(Rng))
            {
            case 0:
                v->aax = nullptr; // the table stays in the path's block
                What += "table removed; ";
                break;
            case 1:
                v->aay1 += 1 + (int)(Unit(Rng) * (Span - 1));
                What += "started later; ";
                break;
            case 2:
                v->aay2 -= 1 + (int)(Unit(Rng) * (Span - 1));
                What += "stopped earlier; ";
                break;
            case 3:
                v->Up = !v->Up;
                What += "flipped; ";
                break;
            default:
                for (int i = v->aay1; i < v->aay2; i++)
                    if (Unit(Rng) < 0.3)
                        v->aax[((i >> 2) - v->y1) * 4 + (i & 3)] = Snap(Cx - 30 + 60 * Unit(Rng));
                What += "crossings overwritten; ";
                break;
            }
        }
        Edited += !What.empty();
        SCOPED_TRACE("iteration " + std::to_string(Iter) + ", rule " + std::to_string(p.FillRule) + ": " + What);
        GMemDC Dc(56, 56, 32);
        ExpectReferenceSpans(p, Dc, false);
    }
    EXPECT_GT(Edited, 300);
}

// Non-zero rows with sub-scanlines whose windings do not sum to 0 (chains
// stopped earlier or started later inside their tables, tables removed)
// beside balanced ones, among enough chains for the crossing planes: the
// unbalanced sub-scanlines take the ordered form. The teeth are trapezoids
// at least a pixel apart with flat tops, so no two crossings of a
// sub-scanline share a quarter position and the order the scan takes among
// such ties cannot matter.
TEST(FillReference, NonZeroUnbalancedSubScanlinesAmongManyChains)
{
    std::mt19937 Rng(4242);
    std::uniform_real_distribution<double> Unit(0, 1);
    for (int Iter = 0; Iter < 200; Iter++)
    {
        GPath p;
        p.FillRule = 1;
        const double Top = 0.3 + 2 * Unit(Rng), Bottom = 14 + 1.5 * Unit(Rng);
        p.MoveTo(1, Bottom);
        for (int k = 0; k < 12; k++)
        {
            const double x = 2 + 5 * k + Unit(Rng) * 0.5;
            p.LineTo(x, Bottom);
            p.LineTo(x + 1 + 0.25 * Unit(Rng), Top + 0.2 * k);
            p.LineTo(x + 2 + 0.25 * Unit(Rng), Top + 0.2 * k);
            p.LineTo(x + 3, Bottom);
        }
        p.Close();
        ASSERT_TRUE(p.Flatten());
        std::vector<GVector *> Chains;
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
        {
            if (v->aax && v->aay2 - v->aay1 >= 2)
                Chains.push_back(v);
        }
        ASSERT_GE(Chains.size(), 20u);
        std::string What;
        for (int e = 1 + Iter % 3; e > 0; e--)
        {
            GVector *v = Chains[std::uniform_int_distribution<size_t>(0, Chains.size() - 1)(Rng)];
            const int Span = v->aay2 - v->aay1;
            if (!v->aax || Span < 2)
                continue;
            switch (Rng() % 3)
            {
            case 0:
                v->aay2 -= 1 + (int)(Unit(Rng) * (Span - 1));
                What += "stopped earlier; ";
                break;
            case 1:
                v->aay1 += 1 + (int)(Unit(Rng) * (Span - 1));
                What += "started later; ";
                break;
            default:
                v->aax = nullptr;
                What += "table removed; ";
            }
        }
        SCOPED_TRACE("iteration " + std::to_string(Iter) + ": " + What);
        GMemDC Dc(64, 18, 32);
        ExpectReferenceSpans(p, Dc, false);
    }
}

// Fills p into a W x H surface of varied pixels with Brush, and again by
// hand: the spans the fill hands over are recorded and given to the same
// brush through a record of its own (so the whole span is walked). The
// pixels must be the same. Returns the number of spans painted by hand.
int PaintAsOverTheWholeSpan(GPath &p, int W, int H, GBrush &Brush, std::mt19937 &Rng)
{
    std::uniform_int_distribution<int> Byte(0, 255);
    GMemDC Filled(W, H, 32), ByHand(W, H, 32);
    for (int y = 0; y < H; y++)
    {
        for (int i = 0; i < 4 * W; i++)
            Filled[y][i] = ByHand[y][i] = (uint8_t)Byte(Rng);
    }
    p.Fill(&Filled, Brush);
    RecordingBrush Rec;
    Rec.Surface = &ByHand;
    p.Fill(&ByHand, Rec);
    EXPECT_EQ(1u, Rec.Starts.size());
    if (Rec.Starts.size() != 1 || !Brush.Start(Rec.Starts[0]))
    {
        ADD_FAILURE() << "no Start";
        return 0;
    }
    int Painted = 0;
    for (RopRecord &r : Rec.Rops)
    {
        if (r.Length <= 0 || r.SurfRow < 0)
            continue;
        GBrush::GRopArgs a = Rec.Starts[0];
        a.Pixel = ByHand[r.SurfRow] + 4 * r.SurfCol;
        a.Cover = r.Cover.data();
        a.y = r.y;
        a.Surface = &ByHand;
        Brush.Rop(a);
        Painted++;
    }
    for (int y = 0; y < H; y++)
    {
        if (memcmp(Filled[y], ByHand[y], 4 * (size_t)W) != 0)
        {
            ADD_FAILURE() << "row " << y;
            break;
        }
    }
    return Painted;
}

// The engine's brushes walk only the covered window of each span the fill
// hands them. The same brushes handed the same spans by hand (a record of
// their own, so the whole span is walked) must paint the same pixels:
// random paths and offsets, a solid colour with alpha, linear and radial
// gradients placed at random, over a background of varied pixels.
TEST(FillWindow, EngineBrushesPaintAsOverTheWholeSpan)
{
    std::mt19937 Rng(20261225);
    std::uniform_int_distribution<int> Size(1, 40), Off(-6, 6);
    std::uniform_real_distribution<double> Coord(-10, 40);
    GBlendStop Stops[] = {{0.0, 0xFF2040C0}, {0.45, 0x80E0A030}, {1.0, 0xFF10F0F0}};
    int Painted = 0;
    for (int Iter = 0; Iter < 450; Iter++)
    {
        GPath p;
        std::string Repro;
        RandomPath(Rng, p, Repro);
        p.FillRule = Iter % 2;
        p.Mat.m[0] = Off(Rng);
        p.Mat.m[1] = Off(Rng);
        if (!p.Flatten())
            continue;
        const int W = Size(Rng), H = Size(Rng);
        GPointF A(Coord(Rng), Coord(Rng)), B(Coord(Rng), Coord(Rng));
        GSolidBrush Solid(0x9030C050u ^ (uint32_t)Iter);
        GLinearBlendBrush Linear(A, B, 3, Stops);
        GRadialBlendBrush Radial(A, B, 3, Stops);
        GBrush *Brushes[] = {&Solid, &Linear, &Radial};
        for (GBrush *Brush : Brushes)
        {
            SCOPED_TRACE("iteration " + std::to_string(Iter) + "\n" + Repro);
            Painted += PaintAsOverTheWholeSpan(p, W, H, *Brush, Rng);
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(Painted, 3000);
}

// Inside the covered window the fill names a run of fully covered pixels,
// which the solid brush stores without reading its counts when it is long
// (a few hundred pixels) and the linear brush when its colour is one. Wide
// shapes give such runs: boxes on fractional edges, ellipse-like circles,
// rounded rectangles, nested boxes drawn both ways (two spans a
// sub-scanline), boxes side by side and overlapping, under both rules, at
// fractional and whole offsets, cut by the surface's edges, with opaque and
// translucent colours. Pixels as over the whole span.
TEST(FillWindow, FullRunsPaintAsOverTheWholeSpan)
{
    struct Shape
    {
        const char *Name;
        std::function<void(GPath &)> Build;
    };
    const Shape Shapes[] = {
        {"box", [](GPath &p) { p.Rectangle(3, 2, 300, 40); }},
        {"box on quarters", [](GPath &p) { p.Rectangle(2.25, 1.75, 290.5, 33.25); }},
        {"box off the grid", [](GPath &p) { p.Rectangle(1.37, 0.61, 301.93, 29.1); }},
        {"box just wide enough", [](GPath &p) { p.Rectangle(5.6, 1, 263.3, 30); }},
        {"circle", [](GPath &p) { p.Circle(150.3, 150.7, 145.9); }},
        {"rounded box",
         [](GPath &p) {
             GRectF r(1.5, 2.5, 305.5, 44.5);
             p.RoundRect(r, 9);
         }},
        {"nested boxes", [](GPath &p) { AddFigures(p, {Box(2, 2, 310, 44), Box(20.5, 10.5, 40.25, 30.75)}); }},
        {"nested boxes drawn both ways",
         [](GPath &p) { AddFigures(p, {Box(2, 2, 310, 44), BoxBack(280.5, 10.5, 300.25, 30.75)}); }},
        {"two boxes side by side", [](GPath &p) { AddFigures(p, {Box(1, 1, 30.5, 40), Box(41.25, 3, 318, 41)}); }},
        {"overlapping boxes", [](GPath &p) { AddFigures(p, {Box(1, 1, 160.5, 40), Box(20.25, 3, 318, 41)}); }},
    };
    const double Offsets[][2] = {{0, 0}, {0.5, 0.25}, {-12, -7}, {37, 5}, {-3.75, 20.5}};
    const uint32_t Colours[] = {0xFF3070A0u, 0x8040C020u, 0x00FFFFFFu};
    GBlendStop Stops[] = {{0.0, 0xFF2040C0}, {1.0, 0xFF10F0F0}};
    std::mt19937 Rng(20261226);
    int Painted = 0;
    for (const Shape &Sh : Shapes)
    {
        for (int Rule = 0; Rule < 2; Rule++)
        {
            for (const auto &Off : Offsets)
            {
                SCOPED_TRACE(std::string(Sh.Name) + " rule " + std::to_string(Rule) + " offset " +
                             std::to_string(Off[0]) + ", " + std::to_string(Off[1]));
                GPath p;
                Sh.Build(p);
                p.FillRule = Rule;
                p.Mat.m[0] = Off[0];
                p.Mat.m[1] = Off[1];
                for (uint32_t c : Colours)
                {
                    GSolidBrush Solid(c);
                    Painted += PaintAsOverTheWholeSpan(p, 320, 60, Solid, Rng);
                }
                // One colour per row (a vertical gradient), opaque and not.
                GPointF A(0, 0), B(0, 60);
                GLinearBlendBrush Linear(A, B, 2, Stops);
                Painted += PaintAsOverTheWholeSpan(p, 320, 60, Linear, Rng);
                Stops[1].Colour = 0x7010F0F0;
                GLinearBlendBrush Translucent(A, B, 2, Stops);
                Stops[1].Colour = 0xFF10F0F0;
                Painted += PaintAsOverTheWholeSpan(p, 320, 60, Translucent, Rng);
                if (HasFailure())
                    return;
            }
        }
    }
    EXPECT_GT(Painted, 5000);
}

// Rows with two chains and full pixels on every sub-scanline (circles,
// ellipses, rounded boxes, slanted quadrilaterals) that the fill colours
// itself have their edge counts built from the crossings and blended in
// groups of eight, not through the coverage row; and the rows between
// vertical sides repeat the row before as one block, which ends where a
// side moves (boxes, staircases whose sides step at random rows). Random
// such shapes of
// every width (runs shorter and longer than the brush's stored runs),
// placed at random and cut by the surface's edges, under both rules, with
// opaque, translucent and one-colour gradient brushes: pixels as over the
// whole span with the counts the fill hands a brush of its own.
TEST(FillWindow, TwoSpanRowsPaintAsOverTheWholeSpan)
{
    std::mt19937 Rng(20270102);
    std::uniform_real_distribution<double> Unit(0, 1);
    std::uniform_int_distribution<int> Pick(0, 3), Kinds(0, 5);
    GBlendStop Stops[] = {{0.0, 0xFF2040C0}, {1.0, 0x9010F0F0}};
    int Painted = 0;
    for (int Iter = 0; Iter < 300; Iter++)
    {
        const int W = 40 + (int)(Unit(Rng) * 380), H = 20 + (int)(Unit(Rng) * 120);
        const double cx = -20 + Unit(Rng) * (W + 40), cy = -10 + Unit(Rng) * (H + 20);
        const double rx = 4 + Unit(Rng) * W * 0.7, ry = 4 + Unit(Rng) * H * 0.7;
        GPath p;
        const int Kind = Kinds(Rng);
        char Repro[160];
        snprintf(Repro, sizeof(Repro), "kind %d centre %.17g, %.17g radii %.17g, %.17g surface %d x %d", Kind, cx,
                 cy, rx, ry, W, H);
        if (Kind == 0)
        {
            p.Circle(cx, cy, rx);
        }
        else if (Kind == 1)
        {
            p.Ellipse(cx, cy, rx, ry);
        }
        else if (Kind == 2)
        {
            GRectF r(cx - rx, cy - ry, cx + rx, cy + ry);
            p.RoundRect(r, std::min(rx, ry) * Unit(Rng));
        }
        else if (Kind == 4)
        {
            p.Rectangle(cx - rx, cy - ry, cx + rx, cy + ry);
        }
        else if (Kind == 5)
        {
            // Left side stepping right, right side stepping left and back.
            const double y1 = cy - ry, y2 = cy + ry, ya = y1 + Unit(Rng) * ry, yb = ya + Unit(Rng) * ry;
            const double d = Unit(Rng) * rx * 0.5;
            GPointF Pts[] = {{cx - rx, y1}, {cx + rx, y1}, {cx + rx, ya}, {cx + rx - d, ya},
                             {cx + rx - d, yb}, {cx + rx, yb}, {cx + rx, y2}, {cx - rx + d, y2},
                             {cx - rx + d, ya}, {cx - rx, ya}};
            p.MoveTo(Pts[0]);
            for (GPointF &q : Pts)
                p.LineTo(q);
            p.Close();
        }
        else
        {
            const double s = (Unit(Rng) - 0.5) * rx;
            GPointF Pts[] = {{cx - rx + s, cy - ry}, {cx + rx + s, cy - ry}, {cx + rx - s, cy + ry},
                             {cx - rx - s, cy + ry}};
            p.MoveTo(Pts[0]);
            for (int k = 1; k < 4; k++)
                p.LineTo(Pts[k]);
            p.Close();
        }
        p.FillRule = Iter % 2;
        p.Mat.m[0] = Pick(Rng) == 0 ? 0 : (Unit(Rng) - 0.5) * 8;
        p.Mat.m[1] = Pick(Rng) == 0 ? 0 : (Unit(Rng) - 0.5) * 8;
        SCOPED_TRACE(std::string("iteration ") + std::to_string(Iter) + ": " + Repro);
        GSolidBrush Opaque(0xFF000000u | (uint32_t)Rng()), Translucent(0x60000000u | (uint32_t)(Rng() & 0xFFFFFF));
        GPointF A(0, 0), B(0, H);
        GLinearBlendBrush Linear(A, B, 2, Stops);
        GBrush *Brushes[] = {&Opaque, &Translucent, &Linear};
        for (GBrush *Brush : Brushes)
            Painted += PaintAsOverTheWholeSpan(p, W, H, *Brush, Rng);
        if (HasFailure())
            return;
    }
    EXPECT_GT(Painted, 10000);
}

// Runs of two-chain rows coloured in one loop end where a row stops being
// of their kind, and the row loop goes on from the state the run left:
// a waist narrower than the stored run's shortest, sides that turn
// vertical (a block of repeated rows) and slant again, sides crossing
// (out of order), a side that stops halfway (a waiting chain starts),
// edges with many partial pixels on one side and few on the other, a right
// side at or past the surface's right edge, rows cut at the top and the
// bottom. Opaque and translucent colours, both rules, whole and fractional
// offsets: pixels as over the whole span.
TEST(FillWindow, TwoChainRunsHandOverToTheRowLoop)
{
    struct Shape
    {
        const char *Name;
        Figures Figs;
    };
    std::vector<Shape> Shapes = {
        {"hourglass", {{{10, 2}, {300, 2}, {160.3, 30}, {300, 58}, {10, 58}, {152.6, 30}}}},
        {"slant, vertical, slant", {{{40, 1}, {200, 1}, {230, 20}, {230, 40}, {200.5, 59}, {40.5, 59}, {12.25, 40}, {12.25, 20}}}},
        {"crossing sides", {{{10, 2}, {120, 2}, {300, 58}, {190, 58}}}},
        {"a side in two pieces", {{{10, 2}, {250, 2}, {280, 30}, {251, 58}, {12, 58}, {40, 30.5}}}},
        {"flat left, steep right", {{{5, 10}, {200, 3}, {204, 57}, {180, 50}}}},
        {"past the right edge", {{{30, 3}, {330, 8}, {318.6, 55}, {40, 57}}}},
        {"right edge on the span's end", {{{30, 3}, {320, 3}, {320, 57}, {25.5, 50}}}},
        {"cut at top and bottom", {{{100, -30}, {250, -10}, {310, 90}, {20, 80}}}},
        // The narrow rows after the wide ones have the crossings of the
        // narrow rows before them: they are counted afresh only if the
        // wide rows' crossings were kept.
        {"necks around a wide middle",
         {{{100, 2}, {105, 2}, {105, 19.7}, {250, 19.8}, {250, 39.7}, {105, 39.8}, {105, 58}, {100, 58}}}},
    };
    // A left side zigzagging between x = 10 and 30 every half row, each
    // point a hair right of the one a row before: rows of many partial
    // pixels whose crossings repeat the row before but not their tables.
    std::vector<GPointF> Zigzag = {{250, 2}, {250, 58}};
    for (int k = 112; k >= 4; k--)
        Zigzag.push_back({(k & 1 ? 30 : 10) + k * 1e-7, k * 0.5});
    Shapes.push_back({"zigzag left side", {Zigzag}});
    const double Offsets[][2] = {{0, 0}, {0.5, 0.25}, {-0.5, -0.75}, {3, 7.5}};
    const uint32_t Colours[] = {0xFF3070A0u, 0x8040C020u};
    std::mt19937 Rng(20270103);
    int Painted = 0;
    for (const Shape &Sh : Shapes)
    {
        for (int Rule = 0; Rule < 2; Rule++)
        {
            for (const auto &Off : Offsets)
            {
                SCOPED_TRACE(std::string(Sh.Name) + " rule " + std::to_string(Rule) + " offset " +
                             std::to_string(Off[0]) + ", " + std::to_string(Off[1]));
                GPath p;
                AddFigures(p, Sh.Figs);
                p.FillRule = Rule;
                p.Mat.m[0] = Off[0];
                p.Mat.m[1] = Off[1];
                for (uint32_t c : Colours)
                {
                    GSolidBrush Solid(c);
                    Painted += PaintAsOverTheWholeSpan(p, 320, 60, Solid, Rng);
                }
                if (HasFailure())
                    return;
            }
        }
    }
    EXPECT_GT(Painted, 3000);
}

// --- Exact area ---------------------------------------------------------------

typedef std::vector<GPointF> Poly;

// Sutherland-Hodgman: the part of a polygon on the side k * (v - c) >= 0 of
// an axis line.
Poly ClipAxis(const Poly &In, bool XAxis, double c, double k)
{
    Poly Out;
    size_t n = In.size();
    for (size_t i = 0; i < n; i++)
    {
        const GPointF &a = In[i], &b = In[(i + 1) % n];
        double da = k * ((XAxis ? a.x : a.y) - c), db = k * ((XAxis ? b.x : b.y) - c);
        if (da >= 0)
            Out.push_back(a);
        if ((da >= 0) != (db >= 0))
        {
            double t = da / (da - db);
            Out.push_back(GPointF(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
        }
    }
    return Out;
}

double Area(const Poly &P)
{
    double s = 0;
    for (size_t i = 0; i < P.size(); i++)
    {
        const GPointF &a = P[i], &b = P[(i + 1) % P.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return fabs(s) / 2;
}

// Area of a simple polygon inside pixel (c, r).
double PixelArea(const Poly &P, int c, int r)
{
    Poly q = ClipAxis(P, true, c, 1);
    q = ClipAxis(q, true, c + 1, -1);
    q = ClipAxis(q, false, r, 1);
    q = ClipAxis(q, false, r + 1, -1);
    return q.size() < 3 ? 0 : Area(q);
}

// Error bound of the 4 x 4 grid for one polygon.
//
// Sub-scanline i samples the band y_i = i/4 .. y_i + 1/4 at its top: a span
// end is the crossing of some edge's line at y_i, quantized to the nearest
// quarter (1/8 at most), where the line may be evaluated up to 1/8 beyond the
// edge's ends (the table's and the activation's rounding in y). So within a
// band the sampled and the true inside differ only at x in some J: the
// x-range of an edge's line over the band grown by 1/8 in y each way, within
// 1/8 in y of the edge, widened by 1/8 on both sides (a horizontal edge: its
// own x-range, when it lies within 1/8 of the band). Growing the band makes
// the J's of two edges meet at their vertex when the crossing on y_i comes
// from one edge's extension past a vertex just above the band and the true
// boundary from the other. Elsewhere a band is exactly in or out. Per
// pixel and band the error is at most 1/4 times the length of the pixel's
// columns met by J's, and at most the band's 1/4.
struct GridBound
{
    int Sub0, Subs, Col0, Cols;
    std::vector<double> Met;   // [sub][col]: length met by J's, pixels

    GridBound(const Poly &P, int sub0, int subs, int col0, int cols)
        : Sub0(sub0), Subs(subs), Col0(col0), Cols(cols), Met((size_t)subs * cols)
    {
        const double Eps = 1e-7;
        for (size_t e = 0; e < P.size(); e++)
        {
            GPointF a = P[e], b = P[(e + 1) % P.size()];
            if (a.y > b.y)
                std::swap(a, b);
            for (int s = 0; s < Subs; s++)
            {
                double y0 = (Sub0 + s) / 4.0, y1 = y0 + 0.25;
                double lo, hi;
                if (b.y - a.y < 1e-12)
                {
                    if (a.y < y0 - 0.125 - Eps || a.y > y1 + 0.125 + Eps)
                        continue;
                    lo = std::min(a.x, b.x);
                    hi = std::max(a.x, b.x);
                }
                else
                {
                    double ya = std::max(y0 - 0.125, a.y - 0.125 - Eps), yb = std::min(y1 + 0.125, b.y + 0.125 + Eps);
                    if (ya > yb)
                        continue;
                    double xa = a.x + (ya - a.y) / (b.y - a.y) * (b.x - a.x);
                    double xb = a.x + (yb - a.y) / (b.y - a.y) * (b.x - a.x);
                    lo = std::min(xa, xb);
                    hi = std::max(xa, xb);
                }
                lo -= 0.125 + Eps;
                hi += 0.125 + Eps;
                for (int c = std::max((int)floor(lo), Col0); c <= std::min((int)floor(hi), Col0 + Cols - 1); c++)
                    Met[(size_t)s * Cols + (c - Col0)] += std::min(hi, c + 1.0) - std::max(lo, (double)c);
            }
        }
    }

    double Pixel(int c, int r) const
    {
        double b = 0;
        for (int k = 0; k < 4; k++)
        {
            int s = 4 * r + k - Sub0;
            if (s >= 0 && s < Subs && c >= Col0 && c < Col0 + Cols)
                b += 0.25 * std::min(1.0, Met[(size_t)s * Cols + (c - Col0)]);
        }
        return b + 1e-9;
    }
};

// Bound of the total: per span end and band, 1/8 for the quantization, half
// the edge's travel across the band for sampling at its top (summed over the
// bands: |dx| / 8 per edge), and at either end of the edge one band with a
// crossing up to 1/8 * |dx/dy| off, on the line beyond the end; a horizontal
// edge moves by 1/8 at most in y. Where an end's band mixes two edges, the
// sampled crossing may differ from the band's mean by the full travel of
// both, which the end terms allow for too. Clamping keeps every crossing
// within the path's width, Wide.
double TotalBound(const Poly &P, double Wide)
{
    double t = 0;
    for (size_t e = 0; e < P.size(); e++)
    {
        const GPointF &a = P[e], &b = P[(e + 1) % P.size()];
        double dx = fabs(b.x - a.x), dy = fabs(b.y - a.y);
        if (dy < 1e-12)
        {
            t += dx / 8;
            continue;
        }
        double Bands = 4 * dy + 2;
        t += 0.25 * Bands * 0.125 + dx / 8 + 2 * 0.25 * (std::min(0.25 * dx / dy, Wide) + 0.25);
    }
    return t;
}

// The flattened outline of a one-figure path, without the closing copy.
Poly Outline(GPath &p)
{
    Poly P(p.Point, p.Point + p.Points);
    if (P.size() > 1 && P.front() == P.back())
        P.pop_back();
    return P;
}

void CheckArea(GPath &p, const std::string &Name)
{
    SCOPED_TRACE(Name);
    ASSERT_TRUE(p.Flatten());
    Poly P = Outline(p);
    const int W = (int)ceil(p.Bounds.x2) + 2, H = (int)ceil(p.Bounds.y2) + 2;
    GMemDC Dc(W, H, 32);
    RecordingBrush b;
    p.Fill(&Dc, b);
    ASSERT_FALSE(b.Rops.empty());
    std::vector<int> Count((size_t)W * H, 0);
    for (const RopRecord &r : b.Rops)
        for (int i = 0; i < r.Length; i++)
            Count[(size_t)r.y * W + r.x + i] = r.Cover[i];

    GridBound Bound(P, 0, 4 * H, 0, W);
    double Got = 0, Exact = 0;
    int Bad = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
        {
            double A = PixelArea(P, x, y), C = Count[(size_t)y * W + x] / 16.0;
            Got += C;
            Exact += A;
            if (fabs(C - A) > Bound.Pixel(x, y) && Bad++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): count " << C * 16 << ", area " << A * 16
                              << " sixteenths, bound " << Bound.Pixel(x, y) * 16;
        }
    EXPECT_EQ(Bad, 0);
    EXPECT_NEAR(Exact, Area(P), 1e-6);
    EXPECT_LE(fabs(Got - Exact), TotalBound(P, p.Bounds.X() + 1)) << "total count " << Got << ", area " << Exact;
}

TEST(FillReference, CoverageIsTheAreaWithinTheGridError)
{
    {
        GPath p;
        GRectF r(1.3, 2.6, 21.7, 15.2);
        p.RoundRect(r, 5.5);
        CheckArea(p, "rounded rectangle");
    }
    {
        GPath p;
        p.Circle(13.4, 12.7, 10.6);
        CheckArea(p, "circle");
    }
    {
        GPath p;
        p.Ellipse(16.2, 9.9, 14.1, 6.3);
        CheckArea(p, "ellipse");
    }
    std::mt19937 Rng(7);
    std::uniform_real_distribution<double> Angle(0, 2 * M_PI), Radius(1, 12);
    std::uniform_int_distribution<int> Verts(3, 12);
    for (int Iter = 0; Iter < 200; Iter++)
    {
        // Star-shaped about (14, 14), hence simple: vertices by ascending angle,
        // no gap of half a turn.
        int n = Verts(Rng);
        std::vector<double> A(n);
        for (double &a : A)
            a = Angle(Rng);
        std::sort(A.begin(), A.end());
        double Gap = A[0] + 2 * M_PI - A[n - 1];
        for (int k = 1; k < n; k++)
            Gap = std::max(Gap, A[k] - A[k - 1]);
        if (Gap >= M_PI)
            continue;   // the centre would lie outside: not surely simple
        GPath p;
        p.FillRule = Iter % 2;
        std::string Repro;
        char Buf[80];
        for (int k = 0; k < n; k++)
        {
            double R = Radius(Rng);
            double x = 14 + R * cos(A[k]), y = 14 + R * sin(A[k]);
            if (k == 0)
                p.MoveTo(x, y);
            else
                p.LineTo(x, y);
            snprintf(Buf, sizeof(Buf), "(%.17g, %.17g) ", x, y);
            Repro += Buf;
        }
        p.Close();
        CheckArea(p, "polygon " + std::to_string(Iter) + ": " + Repro);
        if (HasFailure())
            break;
    }
}

// --- Guard bytes --------------------------------------------------------------

// Writes 0xAB into every byte of every pixel of its span, after checking that
// the counts lie in 0 .. 16.
class WritingBrush : public GBrush
{
public:
    int BadCounts = 0;
    void Rop(GRopArgs &a) override
    {
        int Bpp = a.Bits / 8;
        for (int i = 0; i < a.Length; i++)
        {
            BadCounts += a.Cover[i] > 16;
            memset(a.Pixel + (size_t)i * Bpp, 0xAB, (size_t)Bpp);
        }
    }
};

TEST(FillGuard, NothingOutsideTheSurfaceChanges)
{
    const int G = 16;   // guard pixels on every side
    const uint8_t kGuard = 0x5C;
    std::mt19937 Rng(99);
    std::uniform_int_distribution<int> Size(1, 20), Off(-30, 30), Pick(0, 5);
    std::uniform_real_distribution<double> Coord(-40, 60);
    for (int Iter = 0; Iter < 400; Iter++)
    {
        const int Depths[] = {32, 24, 16, 8};
        int Bits = Depths[Iter % 4], Bpp = Bits / 8;
        int W = Size(Rng), H = Size(Rng);
        int Stride = (W + 2 * G) * Bpp;
        std::vector<uint8_t> Buf((size_t)Stride * (H + 2 * G), kGuard);
        GSurface s;
        ASSERT_TRUE(s.Attach(Buf.data() + (size_t)G * Stride + G * Bpp, W, H, Bits, Stride));
        for (int y = 0; y < H; y++)
            memset(s[y], 0, (size_t)W * Bpp);

        GPath p(Iter % 5 != 4);
        p.FillRule = Iter % 2;
        int Shape = Pick(Rng);
        double x1 = Coord(Rng), y1 = Coord(Rng), x2 = Coord(Rng), y2 = Coord(Rng);
        if (Shape == 0)
            p.Circle(x1, y1, fabs(x2 - x1) / 2 + 0.3);
        else if (Shape == 1)
        {
            GRectF r(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
            p.RoundRect(r, 3.5);
        }
        else
        {
            p.MoveTo(x1, y1);
            p.LineTo(x2, y1 + 0.3);
            p.LineTo(x2 - 0.7, y2);
            p.LineTo(Coord(Rng), Coord(Rng));
            p.Close();
        }
        p.Mat.m[0] = Off(Rng) + (Pick(Rng) == 0 ? 0.5 : 0);
        p.Mat.m[1] = Off(Rng);
        WritingBrush Writer;
        GSolidBrush Solid(0xFF102030);
        p.Fill(&s, Writer);
        p.Fill(&s, Solid);
        EXPECT_EQ(Writer.BadCounts, 0);

        size_t Changed = 0;
        for (int y = 0; y < H + 2 * G; y++)
            for (int x = 0; x < Stride; x++)
            {
                bool Inside = y >= G && y < G + H && x >= G * Bpp && x < (G + W) * Bpp;
                Changed += !Inside && Buf[(size_t)y * Stride + x] != kGuard;
            }
        ASSERT_EQ(Changed, 0u) << "iteration " << Iter << ": " << W << " x " << H << " at " << Bits
                               << " bits, offset (" << p.Mat.m[0] << ", " << p.Mat.m[1] << "), shape " << Shape;
    }
}

// A brush that fills another path from inside its Rop gets a correct
// nested fill, and the outer fill goes on unharmed.
TEST(FillGuard, FillFromInsideARop)
{
    GMemDC Dc(8, 8, 32);
    GPath Outer, Inner;
    Outer.Rectangle(0, 0, 3, 2);
    Inner.Rectangle(0.5, 0.5, 2.5, 2.5);
    RecordingBrush InnerBrush, OuterBrush;
    OuterBrush.OnRop = [&](GBrush::GRopArgs &) { Inner.Fill(&Dc, InnerBrush); };
    Outer.Fill(&Dc, OuterBrush);
    ASSERT_EQ(OuterBrush.Rops.size(), 3u);
    EXPECT_EQ(CountText(OuterBrush.Rops[1].Cover), "16*3");
    ASSERT_EQ(InnerBrush.Rops.size(), 9u);
    EXPECT_EQ(CountText(InnerBrush.Rops[4].Cover), "8 16 8");
}

}  // namespace
