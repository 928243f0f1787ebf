// Hostile input: regression rows for what the fuzzers found. Each row is
// named after the fault, with one line on what its input provokes. Targets
// are guard surfaces (fuzz/GuardSurface.h): pixel memory flush against an
// inaccessible page, row padding checked after every call.
#include <gtest/gtest.h>

#include <vector>

#include "GPath.h"
#include "fuzz/GuardSurface.h"
#include "host/Host.h"

namespace
{

// Counts the rows handed over with any coverage.
class CoverCount : public GBrush
{
public:
    int CoveredRows = 0;
    void Rop(GRopArgs &a) override
    {
        for (int i = 0; i < a.Length; i++)
            if (a.Cover[i])
            {
                CoveredRows++;
                return;
            }
    }
};

typedef void (*BuildFn)(GPath &p);

struct PathRow
{
    const char *Name;
    BuildFn Build;
};

// A closed zigzag of n teeth, each h pixels tall and 2 * dx wide: 2n chains
// of about h rows.
void Teeth(GPath &p, int n, double h, double dx = 0.5)
{
    p.MoveTo(0, 0);
    for (int i = 1; i <= 2 * n; i++)
        p.LineTo(i * dx, i & 1 ? h : 0.0);
    p.Close();
}

// Crossing tables hold 4 doubles per pixel row of every chain, so a path's
// storage grows with its chains' heights: these need 1 GiB or more, far
// beyond the engine's budget. What is beyond the budget fails as a failed
// allocation does, for the whole path or for the chain: no chain keeps a
// table, and a fill covers nothing.
TEST(HostileBudget, PathsBeyondTheTableBudgetAreRefused)
{
    static const PathRow kRows[] = {
        // two chains across the whole coordinate range, 2^24 rows each
        {"range-tall chains sized their tables by the full path height",
         [](GPath &p) {
             p.MoveTo(0, -8388608.0);
             p.LineTo(1, 8388608.0);
             p.LineTo(2, -8388608.0);
         }},
        // 128 chains of 2^20 rows
        {"many tall teeth summed past the budget", [](GPath &p) { Teeth(p, 64, 1048576.0); }},
        // 2^18 chains of 300 rows
        {"short teeth by the hundred thousand", [](GPath &p) { Teeth(p, 131072, 300.0); }},
    };
    for (const PathRow &r : kRows)
    {
        SCOPED_TRACE(r.Name);
        GPath p(true);
        r.Build(p);
        p.Flatten();
        int Tables = 0;
        for (GVector *v = p.Vecs.First(); v; v = p.Vecs.Next())
            Tables += v->aax != 0;
        EXPECT_EQ(0, Tables);

        GuardSurface g;
        ASSERT_TRUE(g.Make(16, 16, 32, 4, GuardSurface::FlushEnd));
        g.Fill(1);
        CoverCount b;
        p.Fill(g.Surface(), b);
        EXPECT_EQ(0, b.CoveredRows);
        EXPECT_TRUE(g.PaddingIntact());
    }
}

// Paths of the sizes a GUI paints, up to 16384 x 16384 pixels, stay within
// the budget: they flatten and fill as before. The translation brings a
// point inside each shape (Inside, path pixels) to surface pixel (8, 8).
TEST(HostileBudget, GuiSizedPathsAreUnaffected)
{
    struct Row
    {
        const char *Name;
        BuildFn Build;
        double InsideX, InsideY;
    };
    static const Row kRows[] = {
        {"square", [](GPath &p) { p.Rectangle(0, 0, 16384, 16384); }, 8192, 8192},
        {"circle", [](GPath &p) { p.Circle(8192, 8192, 8192); }, 8192, 8192},
        {"rounded rectangle",
         [](GPath &p) {
             GRectF r(0, 0, 16384, 16384);
             p.RoundRect(r, 2000);
         },
         8192, 100},
        {"star",
         [](GPath &p) {
             static const double kStar[][2] = {{8192, 0}, {13000, 16384}, {0, 6000}, {16384, 6000}, {3400, 16384}};
             p.MoveTo(kStar[0][0], kStar[0][1]);
             for (int i = 1; i < 5; i++)
                 p.LineTo(kStar[i][0], kStar[i][1]);
             p.Close();
         },
         8192, 8192},
        {"sixteen full-height teeth", [](GPath &p) { Teeth(p, 16, 16384.0, 512.0); }, 5632, 8192},
    };
    for (const Row &r : kRows)
    {
        SCOPED_TRACE(r.Name);
        GPath p(true);
        r.Build(p);
        p.FillRule = 1;
        ASSERT_TRUE(p.Flatten());
        EXPECT_GT(p.Vecs.GetItems(), 0);

        GMatrix m;
        m.m[0] = 8 - r.InsideX;
        m.m[1] = 8 - r.InsideY;
        p.Transform(m);
        GuardSurface g;
        ASSERT_TRUE(g.Make(16, 16, 32, 4, GuardSurface::FlushEnd));
        g.Fill(1);
        GSolidBrush b(0xFF102030);
        p.Fill(g.Surface(), b);
        EXPECT_EQ(0xFF102030u, g.Surface()->Get(8, 8));
        EXPECT_TRUE(g.PaddingIntact());
    }
}

}  // namespace
