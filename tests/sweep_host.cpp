// Allocation-failure sweeps of the stand-in host: lists, off-screen
// surfaces, the application object with real fonts, text layout and
// drawing; and the graphics device made while memory is short.
//
// What a failed run may do: an Insert that fails returns false and leaves
// the list as it was, a Sort without memory still sorts; a surface whose
// memory failed is empty (Create false); a text without memory for its
// layout is 0 x 0; an application object without memory for a font has
// none. No exception leaves the host, nothing is written outside a surface.
#include <algorithm>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/TestHooks.h"
#include "sweep_support.h"

namespace
{

int CompareInts(int *a, int *b, int)
{
    int x = *a, y = *b;
    return x < y ? -1 : x > y ? 1 : 0;
}

// A long list (full chunks, the thread's spare ones once warm), inserts in
// the middle, deletes and a sort. The picture is the final order.
void ListScenario(SweepRun &r)
{
    static int Values[3000];
    for (int i = 0; i < 3000; i++)
        Values[i] = (i * 7919) % 3001;
    static bool Took[3000 + 40];
    int Expected = 0;
    List<int> L;
    r.Arm();
    for (int i = 0; i < 3000; i++)
        Took[i] = L.Insert(&Values[i], -1);
    for (int i = 0; i < 40; i++)
        Took[3000 + i] = L.Insert(&Values[i], L.GetItems() / 2);
    for (int i = 0; i < 3000; i += 3)
        L.Delete(&Values[i]);
    L.Sort(CompareInts, 0);
    r.Disarm();
    for (int i = 0; i < 3040; i++)
        Expected += Took[i] ? 1 : 0;
    // Every third value was deleted once (the first of its copies).
    std::vector<int> Order;
    for (int *p = L.First(); p; p = L.Next())
        Order.push_back(*p);
    int Deleted = 0;
    for (int i = 0; i < 3000; i += 3)
    {
        bool In = Took[i] || (i < 40 && Took[3000 + i]);
        Deleted += In ? 1 : 0;
    }
    r.Check((int)Order.size() == Expected - Deleted, "the list does not hold the items whose Insert succeeded");
    r.Check(std::is_sorted(Order.begin(), Order.end()), "the list is not sorted");
    r.Pixels.assign(Order.begin(), Order.end());
}

// An off-screen surface, filled, lined and copied onto a guarded target.
// The memory the thread kept from the run before is freed first: the
// surface's Create allocates on the warm thread too.
void SurfaceScenario(SweepRun &r)
{
    SweepCanvas c(40, 30);
    TestHook_DropSpareSurface();
    r.Arm();
    bool Made;
    {
        GMemDC m(0, 0, 0);
        r.Watch((size_t)32 * 20 * 4);
        Made = m.Create(32, 20, 32, 0, false);
        m.Colour(0xFF336699, 32);
        m.Rectangle(0);
        m.Colour(0xFFFFFFFF, 32);
        m.Line(0, 0, 31, 19);
        c.Surface()->Blit(4, 5, &m, 0);
    }
    r.Disarm();
    r.Check(Made || r.WatchedFailed, "Create false, yet its memory did not fail");
    c.Finish(r);
}

// Texts laid out and drawn in box and real fonts, and a list header's
// content (the host's own layout of its name).
void TextScenario(SweepRun &r)
{
    static GFont *Box = new GFont(13, false, true);
    static GFont *Real = new GFont(15, true, false);
    SweepCanvas c(120, 40);
    Box->Colour(0x102030, 0xFFFFFF);
    Real->Colour(0x204060, 0xFFFFFF);
    Real->Transparent(true);
    r.Arm();
    {
        GDisplayString A(Box, "Öffnen");
        GDisplayString B(Real, "Schließen ✓");
        A.Draw(c.Surface(), 2, 2, 0);
        GRegion Clip(0, 0, 100, 39);
        B.Draw(c.Surface(), 3, 18, &Clip);
        GListColumn Col("Größe", Real);
        GRegion R(60, 0, 119, 16);
        Col.OnPaint_Content(c.Surface(), R, false);
    }
    r.Disarm();
    TestHook_ClearDraws();
    c.Finish(r);
}

// The application object with real fonts, made and destroyed.
void AppScenario(SweepRun &r)
{
    GApp *Before = GApp::ObjInstance();
    bool Fonts;
    r.Arm();
    {
        GApp App(false);
        Fonts = App.NormalFont && App.BoldFont;
    }
    r.Disarm();
    r.Check(Fonts || r.Failed > 0, "an application object without fonts, with memory");
    r.Check(GApp::ObjInstance() == Before, "the application object outlived its destruction");
    r.Pixels.assign(1, Fonts ? 1 : 0);
}

const SweepCase kCases[] = {
    {"List", ListScenario},
    {"Surface", SurfaceScenario},
    {"Text", TextScenario},
    {"App", AppScenario},
};

class HostSweep : public ::testing::TestWithParam<std::tuple<int, bool>>
{
};

TEST_P(HostSweep, SurvivesEveryFailedAllocation)
{
    const SweepCase &c = kCases[std::get<0>(GetParam())];
    TestHook_QuietAsserts(true);
    long long n = Sweep(c.Run, std::get<1>(GetParam()));
    EXPECT_GT(n, 0) << "the scenario allocates nothing";
    for (const GAssertRecord &a : TestHook_Asserts())
        ADD_FAILURE() << "reported: " << a.Test << " " << a.File << ":" << a.Line;
    TestHook_ClearAsserts();
    printf("Host%s: %lld allocations, %lld failing runs\n", c.Name.c_str(), n, 2 * n);
}

INSTANTIATE_TEST_SUITE_P(, HostSweep,
                         ::testing::Combine(::testing::Range(0, (int)(sizeof kCases / sizeof kCases[0])),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>> &i) {
                             return std::string(std::get<1>(i.param) ? "Fresh" : "Warm") +
                                    kCases[std::get<0>(i.param)].Name;
                         });

} // namespace

// The graphics device's first use in a process, while memory is short:
// there once memory is back (missing before only if something failed).
// Runs in a child process, whose device nothing made before when the test
// runs alone (as CTest runs it).
TEST(HostFirstUse, DeviceIsThereOnceMemoryIsBack)
{
    std::string Got = sweep_detail::TrialInChild([] {
        long long Failed;
        GdcDevice *During;
        {
            AllocFailScope s(1, true);
            During = GdcDevice::GetInst();
            Failed = s.Failed();
        }
        GdcDevice *After = GdcDevice::GetInst();
        std::string r;
        if (!During && Failed == 0)
            r += "no device, yet nothing failed; ";
        if (!After || !After->GetDiv255())
            r += "no device once memory is back; ";
        else if (After->GetDiv255()[255 * 255] != 255 || After->GetDiv255()[254] != 0 ||
                 After->GetDiv255()[255] != 1)
            r += "a wrong table; ";
        return r;
    });
    EXPECT_EQ(Got, "");
}
