// Allocation-failure sweeps of the skin: CreateSkinEngine, and each painter
// in each state with box text and with real (FreeType) text, the host's
// layout of that text included. Each scenario runs once per allocation it
// makes with that allocation failing (alloc_sweep.h), on a warm thread and
// on threads that have never drawn.
//
// What a failed run may do: CreateSkinEngine gives null; the button and
// combo box painters fill the target with magenta exactly when their
// off-screen surface could not be made, and otherwise paint what they can;
// the list column header, whose off-screen surface is used unchecked,
// leaves the target untouched when that surface failed. No exception leaves
// the plug-in or the host, nothing is written outside the target.
#include <string>
#include <vector>

#include "GelSkin.h"
#include "skin_support.h"
#include "sweep_support.h"

namespace
{

const int kW = 75, kH = 23;

enum Control
{
    kButton,
    kCombo,
    kColumn
};

struct PaintState
{
    const char *Name;
    Control What;
    bool Down, Default, Disabled, Focus;
};

const PaintState kStates[] = {
    {"Button", kButton, false, false, false, false},
    {"ButtonPressed", kButton, true, false, false, true},
    {"ButtonDefault", kButton, false, true, false, false},
    {"ButtonDisabled", kButton, false, false, true, false},
    {"ButtonFocus", kButton, false, false, false, true},
    {"Combo", kCombo, false, false, false, true},
    {"ComboDisabled", kCombo, false, false, true, false},
    {"Column", kColumn, false, false, false, false},
    {"ColumnDown", kColumn, true, false, false, false},
};

// Fonts of the texts: box text, and a real face (box text again where the
// system has no face). Made once, outside any failing run.
GFont *TextFont(bool Real)
{
    static GFont *Box = new GFont(13, false, true);
    static GFont *Face = new GFont(13, false, false);
    return Real ? Face : Box;
}

GSkinEngine *Engine()
{
    static GSkinEngine *e = CreateSkinEngine(SkinApp());
    return e;
}

bool AllRgb(const std::vector<uint32_t> &p, uint32_t Rgb)
{
    for (uint32_t v : p)
        if ((v & 0xFFFFFF) != Rgb)
            return false;
    return true;
}

SweepScenario PaintScenario(const PaintState &s, bool Real)
{
    return [s, Real](SweepRun &r) {
        GApp *App = SkinApp();
        GSkinEngine *e = Engine();
        GFont *Font = TextFont(Real);
        SweepCanvas c(kW, kH);
        SweepCanvas Untouched(kW, kH);
        GButton Btn;
        GCombo Cbo;
        GView *View = s.What == kButton ? (GView *)&Btn : (GView *)&Cbo;
        View->SetPos(GRegion(0, 0, kW - 1, kH - 1));
        View->SetFont(App->NormalFont);
        View->Value(s.Down ? 1 : 0);
        View->Enabled(!s.Disabled);
        View->Focus(s.Focus);
        Btn.Default(s.Default);
        TestHook_ClearDraws();

        r.Arm();
        // The off-screen surface's pixel memory: W x H words.
        r.Watch((size_t)kW * kH * 4);
        if (s.What == kColumn)
        {
            GListColumn Col(Real ? "Größe" : "Name", Font);
            Col.Value(s.Down ? 1 : 0);
            GSkinState State;
            State.Surface = c.Surface();
            State.Rect = GRegion(0, 0, kW - 1, kH - 1);
            e->OnPaint_GListColumn(&Col, &State);
        }
        else
        {
            GDisplayString Text(Font, Real ? "Übernehmen" : "Apply");
            GDisplayString *Texts[1] = {&Text};
            GSkinState State;
            State.Surface = c.Surface();
            State.Text = Texts;
            if (s.What == kButton)
                e->OnPaint_GButton(&Btn, &State);
            else
                e->OnPaint_GCombo(&Cbo, &State);
        }
        r.Disarm();
        TestHook_ClearDraws();

        c.Finish(r);
        bool Magenta = AllRgb(r.Pixels, 0xFF00FF);
        if (s.What == kColumn)
        {
            if (r.WatchedFailed)
                r.Check(r.Pixels == Untouched.Pixels(), "the header's surface failed, yet the target changed");
            r.Check(!Magenta, "a list header painted magenta");
        }
        else if (r.WatchedFailed)
            r.Check(Magenta, "the off-screen surface failed, yet the target is not magenta");
        else
            r.Check(!Magenta, "magenta, yet the off-screen surface was made");
    };
}

// The plug-in's entry: an engine that works, or null.
void CreateScenario(SweepRun &r)
{
    GApp *App = SkinApp();
    r.Arm();
    GSkinEngine *e = CreateSkinEngine(App);
    r.Disarm();
    if (!e)
    {
        r.Check(r.Failed > 0, "CreateSkinEngine null with memory");
        r.Pixels.assign(1, 0);
        return;
    }
    r.Check(e->GetFeatures() == 0x1083, "an engine with the wrong features");
    // The engine's picture of a button, made with memory.
    SweepCanvas c(kW, kH);
    GButton Btn;
    Btn.SetPos(GRegion(0, 0, kW - 1, kH - 1));
    GSkinState State;
    State.Surface = c.Surface();
    e->OnPaint_GButton(&Btn, &State);
    delete e;
    c.Finish(r);
    // A run whose engine could not be made has no picture; the clean one
    // has. Only the runs with memory are compared, so a null engine marks
    // its picture apart.
    r.Pixels.insert(r.Pixels.begin(), 1);
}

std::vector<SweepCase> SkinCases()
{
    std::vector<SweepCase> v;
    v.push_back({"CreateSkinEngine", CreateScenario});
    for (const PaintState &s : kStates)
        for (int Real = 0; Real <= 1; Real++)
            v.push_back({std::string(s.Name) + (Real ? "FreeType" : "Box"), PaintScenario(s, Real != 0)});
    return v;
}

const std::vector<SweepCase> &Cases()
{
    static const std::vector<SweepCase> c = SkinCases();
    return c;
}

class SkinSweep : public ::testing::TestWithParam<std::tuple<int, bool>>
{
protected:
    void SetUp() override
    {
        TestHook_QuietAsserts(true);
        TestHook_ClearAsserts();
    }
    void TearDown() override
    {
        for (const GAssertRecord &a : TestHook_Asserts())
            ADD_FAILURE() << "reported: " << a.Test << " " << a.File << ":" << a.Line;
        TestHook_ClearAsserts();
        TestHook_QuietAsserts(false);
    }
};

TEST_P(SkinSweep, SurvivesEveryFailedAllocation)
{
    const SweepCase &c = Cases()[(size_t)std::get<0>(GetParam())];
    bool Fresh = std::get<1>(GetParam());
    SweepCaseAndReport(c, Fresh);
}

INSTANTIATE_TEST_SUITE_P(, SkinSweep,
                         ::testing::Combine(::testing::Range(0, (int)Cases().size()), ::testing::Bool()),
                         SweepCaseTestName<Cases>);

} // namespace
