// Loading the plug-in as a host does: dlopen, the factory by its plain name,
// and every call through the returned engine's virtual table.
#include <dlfcn.h>
#include <stdio.h>

#include <string>

#include "GelSkin.h"
#include "skin_support.h"

namespace
{

// The plug-in opened with RTLD_NOW and its factory resolved by name.
class LoadedPlugin : public ::testing::Test
{
protected:
    void *Lib = 0;
    CreateSkinEngineFn Create = 0;

    void SetUp() override
    {
        SkinApp();
        Lib = dlopen(PLUGIN_PATH, RTLD_NOW);
        ASSERT_NE(Lib, nullptr) << dlerror();
        Create = (CreateSkinEngineFn)dlsym(Lib, "CreateSkinEngine");
        ASSERT_NE(Create, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (Lib)
            dlclose(Lib);
    }
};

TEST_F(LoadedPlugin, FactoryGivesGelEngine)
{
    GSkinEngine *Engine = Create(SkinApp());
    ASSERT_NE(Engine, nullptr);
    EXPECT_EQ(Engine->GetFeatures(), 0x1083u);
    EXPECT_EQ(Engine->GetColour(1), 0x585858u);
    EXPECT_EQ(Engine->GetColour(13), 0x4A59A5u);
    EXPECT_EQ(Engine->GetColour(21), 0u);
    EXPECT_EQ(Engine->GetColour(-1), 0u);
    delete Engine;
}

// A paint request through the loaded engine's table gives the same picture
// and the same text request as the engine called directly, and an override
// the engine does not claim still paints nothing.
TEST_F(LoadedPlugin, PaintsThroughVirtualTable)
{
    GSkinEngine *Engine = Create(SkinApp());
    ASSERT_NE(Engine, nullptr);
    GelSkin Direct(SkinApp());

    GFont Font(13, false, true);
    GDisplayString Text(&Font, "OK", 40, 13);
    GDisplayString *Strings[] = {&Text};
    GButton Btn;
    Btn.SetPos(GRegion(0, 0, 74, 22));
    Btn.Focus(true);

    GMemDC ViaTable(75, 23, 32), ViaDirect(75, 23, 32);
    GSkinState State;
    State.Text = Strings;

    TestHook_ClearDraws();
    State.Surface = &ViaTable;
    Engine->OnPaint_GButton(&Btn, &State);
    ASSERT_EQ(TestHook_Draws().size(), 1u);
    EXPECT_EQ(TestHook_Draws()[0].x, 17);
    EXPECT_EQ(TestHook_Draws()[0].y, 5);

    State.Surface = &ViaDirect;
    Direct.OnPaint_GButton(&Btn, &State);
    EXPECT_TRUE(SkinPixels(ViaTable) == SkinPixels(ViaDirect));
    EXPECT_EQ(ViaTable.Get(37, 0) & 0xFFFFFF, 0x727272u) << "outline ring";

    GMemDC Untouched(20, 20, 32);
    SkinFill(Untouched, 0xFF123456);
    State.Surface = &Untouched;
    GEdit Edit;
    Edit.SetPos(GRegion(0, 0, 19, 19));
    Engine->OnPaint_GEdit(&Edit, &State);
    EXPECT_EQ(Untouched.Get(10, 10), 0xFF123456u);
    delete Engine;
}

// The factory is exported under its plain, undecorated name.
TEST(PluginSymbols, FactoryIsUndecorated)
{
    if (system("command -v nm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nm not found";
    FILE *p = popen("nm -D --defined-only '" PLUGIN_PATH "' 2>/dev/null", "r");
    if (!p)
        GTEST_SKIP() << "cannot run nm";
    bool Found = false;
    char Line[512];
    while (fgets(Line, sizeof(Line), p))
    {
        std::string s(Line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (s.size() >= 18 && s.compare(s.size() - 18, 18, "T CreateSkinEngine") == 0)
            Found = true;
    }
    int Status = pclose(p);
    ASSERT_EQ(Status, 0) << "nm failed on " PLUGIN_PATH;
    EXPECT_TRUE(Found) << "no \"T CreateSkinEngine\" in nm -D output of " PLUGIN_PATH;
}

} // namespace
