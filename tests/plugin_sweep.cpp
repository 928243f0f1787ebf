// Allocation-failure sweep of the plug-in as a host loads it: dlopen, the
// factory, and the gallery's render of one control (the text laid out in
// the control's font with real fonts, painted, laid out and painted again
// after the painter switched the font to bold). This binary does not link
// the plug-in, so that the plug-in's thread-local storage is the dynamic
// kind a loaded library gets, which glibc may allocate on a thread's first
// use of it.
#include <dlfcn.h>

#include <new>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/TestHooks.h"
#include "sweep_support.h"

namespace
{

const int kW = 90, kH = 24;

GSkinEngine *LoadedEngine()
{
    static GApp *App = new GApp(false);
    static GSkinEngine *e = [] {
        void *Lib = dlopen(PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!Lib)
            return (GSkinEngine *)0;
        CreateSkinEngineFn Create = (CreateSkinEngineFn)dlsym(Lib, "CreateSkinEngine");
        return Create ? Create(App) : (GSkinEngine *)0;
    }();
    (void)App;
    return e;
}

bool AllRgb(const std::vector<uint32_t> &p, uint32_t Rgb)
{
    for (uint32_t v : p)
        if ((v & 0xFFFFFF) != Rgb)
            return false;
    return true;
}

void GalleryButton(SweepRun &r)
{
    GSkinEngine *e = LoadedEngine();
    if (!e)
    {
        r.Problem(std::string("cannot load the plug-in: ") + PLUGIN_PATH);
        return;
    }
    SweepCanvas Out(kW, kH);
    GButton Btn;
    Btn.SetPos(GRegion(0, 0, kW - 1, kH - 1));
    Btn.SetFont(GApp::ObjInstance()->NormalFont);
    Btn.Focus(true);
    Btn.Default(true);
    TestHook_ClearDraws();

    r.Arm();
    r.Watch((size_t)kW * kH * 4);
    for (int Pass = 0; Pass < 2; Pass++)
    {
        GFont *Font = Btn.GetFont();
        GDisplayString *Str = new (std::nothrow) GDisplayString(Font, "Anwenden");
        GDisplayString *Strings[] = {Str};
        GSkinState State;
        State.Surface = Out.Surface();
        State.Text = Str ? Strings : 0;
        e->OnPaint_GButton(&Btn, &State);
        delete Str;
        if (Btn.GetFont() == Font)
            break;
    }
    r.Disarm();
    TestHook_ClearDraws();

    Out.Finish(r);
    bool Magenta = AllRgb(r.Pixels, 0xFF00FF);
    if (r.WatchedFailed)
        r.Check(Magenta, "the off-screen surface failed, yet the target is not magenta");
    else
        r.Check(!Magenta, "magenta, yet the off-screen surface was made");
}

class PluginSweep : public ::testing::TestWithParam<bool>
{
};

TEST_P(PluginSweep, GalleryButtonSurvivesEveryFailedAllocation)
{
    bool Fresh = GetParam();
    TestHook_QuietAsserts(true);
    long long n = Sweep(GalleryButton, Fresh);
    EXPECT_GT(n, 0) << "the scenario allocates nothing";
    for (const GAssertRecord &a : TestHook_Asserts())
        ADD_FAILURE() << "reported: " << a.Test << " " << a.File << ":" << a.Line;
    TestHook_ClearAsserts();
    printf("GalleryButton: %lld allocations, %lld failing runs\n", n, 2 * n);
}

INSTANTIATE_TEST_SUITE_P(, PluginSweep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Fresh" : "Warm"; });

} // namespace
