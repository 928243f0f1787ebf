// Pieces shared by the sweep scenarios: a guarded canvas and the checks of
// what a failed run may leave on it.
#ifndef TESTS_SWEEP_SUPPORT_H
#define TESTS_SWEEP_SUPPORT_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

#include "alloc_sweep.h"
#include "fuzz/GuardSurface.h"

// A 32-bit guard surface with row padding, flush against a no-access page,
// filled with a fixed pattern. Made before Arm: mapping it allocates only
// pages, but attaching it may allocate.
class SweepCanvas
{
public:
    GuardSurface G;

    SweepCanvas(int w, int h)
    {
        Ok = G.Make(w, h, 32, 12, GuardSurface::FlushEnd);
        if (Ok)
            G.Fill(0x5EED);
    }
    bool Ok = false;
    GSurface *Surface() { return G.Surface(); }

    // The pixels as 0xAARRGGBB, row by row.
    std::vector<uint32_t> Pixels() const
    {
        std::vector<uint32_t> p((size_t)G.Width() * (size_t)G.Height());
        for (int y = 0; y < G.Height(); y++)
            memcpy(&p[(size_t)y * G.Width()], G.Row(y), (size_t)G.Width() * 4);
        return p;
    }

    // After the operations: the padding must be intact, and with Box given
    // (inclusive pixel edges) no pixel outside it may have changed. Stores
    // the pixels in the run.
    void Finish(SweepRun &r, const int *Box = 0)
    {
        r.Check(Ok, "the guard surface could not be made");
        r.Check(G.PaddingIntact(), "wrote into the surface's row padding");
        r.Pixels = Pixels();
        if (!Box)
            return;
        SweepCanvas Clean(G.Width(), G.Height());
        std::vector<uint32_t> Before = Clean.Pixels();
        for (int y = 0; y < G.Height(); y++)
            for (int x = 0; x < G.Width(); x++)
            {
                size_t i = (size_t)y * G.Width() + x;
                bool Inside = x >= Box[0] && y >= Box[1] && x <= Box[2] && y <= Box[3];
                if (!Inside && r.Pixels[i] != Before[i])
                {
                    r.Problem("changed pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                              ") outside the shape's box");
                    return;
                }
            }
    }
};

// A named scenario of a sweep table.
struct SweepCase
{
    std::string Name;
    SweepScenario Run;
};

// Sweeps one case of a table, on the warm thread or on fresh ones, and
// reports its allocation count (the n of the sweep).
inline void SweepCaseAndReport(const SweepCase &c, bool Fresh)
{
    long long n = Sweep(c.Run, Fresh);
    EXPECT_GT(n, 0) << "the scenario allocates nothing";
    ::testing::Test::RecordProperty("allocations", std::to_string(n));
    printf("%s: %lld allocations, %lld failing runs\n", c.Name.c_str(), n, 2 * n);
}

// Test names of a table swept on both threads: Warm<Name>, Fresh<Name>.
// Table is a function returning the table.
template <const std::vector<SweepCase> &(*Table)()>
std::string SweepCaseTestName(const ::testing::TestParamInfo<std::tuple<int, bool>> &i)
{
    return std::string(std::get<1>(i.param) ? "Fresh" : "Warm") + Table()[(size_t)std::get<0>(i.param)].Name;
}

#endif
