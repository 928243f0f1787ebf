// The skin contract: feature mask, colour table, channel arithmetic, gel
// colours, and the do-nothing defaults of the engine interface.
#include <limits.h>

#include <string>

#include "GelSkin.h"
#include "skin_support.h"

namespace
{

// Checks the gel engine beside the plain base engine: the base answers zero and paints nothing,
// while the gel engine has a fixed mask, a colour table and four colours computed when it is
// built. Each test builds its own engines on the application that SetUp makes sure exists. System
// colours are state shared by the whole process, so TearDown puts them back; otherwise a grey
// changed in one test would reach engines built in later ones.
class SkinContract : public ::testing::Test
{
protected:
    void SetUp() override { SkinApp(); }
    void TearDown() override { TestHook_ResetSysColours(); }
};

TEST_F(SkinContract, FeatureMaskOfGelAndDefaultEngines)
{
    GelSkin Gel(SkinApp());
    GSkinEngine Plain;
    EXPECT_EQ(Gel.GetFeatures(), 0x1083u);
    EXPECT_EQ(Plain.GetFeatures(), 0u);
}

// The valid indexes are 0 to 20. An index outside them gives 0, which is also the black stored at
// both ends of the table, so the result alone can't tell a caller that the index was bad.
TEST_F(SkinContract, ColourTable)
{
    struct Case
    {
        const char *Name;
        int Index;
        COLOUR Want;
    };
    const Case Cases[] = {
        {"first entry is black", 0, 0x000000},
        {"text grey", 1, 0x585858},
        {"base grey", 7, 0xD8D8D8},
        {"selection blue", 13, 0x4A59A5},
        {"dark blue", 15, 0x000080},
        {"last entry is black", 20, 0x000000},
        {"one past the end", 21, 0},
        {"negative", -1, 0},
        {"far past the end", 1000, 0},
        {"most negative", INT_MIN, 0},
    };
    GelSkin Gel(SkinApp());
    GSkinEngine Plain;
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Gel.GetColour(c.Index), c.Want);
        EXPECT_EQ(Plain.GetColour(c.Index), 0u);
    }
}

// The wanted values fit c + ((255 - c) * Amount >> 8) for lightening and c * Amount >> 8 for
// darkening, per channel and rounded down, with alpha left out. Lightening 0x34 by 128 adds 203 *
// 128 >> 8 = 101 and gives 0x99; darkening 0xFD by 230 gives 227, or 0xE3. Amounts outside 0 to
// 256 are not clamped, and their cases pin the exact bits that result.
TEST_F(SkinContract, LightenAndDarken)
{
    struct Case
    {
        const char *Name;
        bool Lighten;
        uint32_t In;
        int Amount;
        uint32_t Want;
    };
    const Case Cases[] = {
        {"lighten 256 saturates, alpha kept 0", true, 0x00000000, 256, 0x00FFFFFF},
        {"lighten black by 243", true, 0xFF000000, 243, 0xFFF2F2F2},
        {"lighten black by 134", true, 0xFF000000, 134, 0xFF858585},
        {"lighten 0 changes nothing", true, 0x80123456, 0, 0x80123456},
        {"lighten keeps channels apart", true, 0x12345678, 128, 0x1299AABB},
        {"lighten by -1 shifts down to -1", true, 0xFF000000, -1, 0xFFFFFFFF},
        {"lighten by a huge amount wraps in 32 bits", true, 0xFF000000, INT_MAX, 0xFFFFFFFF},
        {"darken 0 clears channels, alpha kept", false, 0x80FFFFFF, 0, 0x80000000},
        {"darken 256 changes nothing", false, 0x12345678, 256, 0x12345678},
        {"darken gel top by 230", false, 0xFFFDFDFD, 230, 0xFFE3E3E3},
        {"darken gel upper by 230", false, 0xFFECECEC, 230, 0xFFD4D4D4},
        {"darken gel base by 230", false, 0xFFD8D8D8, 230, 0xFFC2C2C2},
        {"darken white by 230", false, 0xFFFFFFFF, 230, 0xFFE5E5E5},
        {"darken keeps channels apart", false, 0x00204080, 128, 0x00102040},
        {"darken by -256 keeps the low byte", false, 0x00808080, -256, 0x00808080},
        {"darken by a huge amount wraps in 32 bits", false, 0x000000FF, INT_MAX, 0x000000FF},
    };
    GelSkin Gel(SkinApp());
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        uint32_t Got = c.Lighten ? Gel.KivLighten(c.In, c.Amount) : Gel.KivDarken(c.In, c.Amount);
        EXPECT_EQ(Got, c.Want) << std::hex << "got 0x" << Got << " want 0x" << c.Want;
    }
}

// Entries 0 and 1 are system colour 7 lightened by 243 and 134, entry 2 is that colour made
// opaque, and entry 3 is white whatever the colour. For slate blue, red 0x6E is 110: 110 + (145 *
// 243 >> 8) = 247, or 0xF7, and 110 + (145 * 134 >> 8) = 185, or 0xB9. Its unequal channels would
// expose a swap that greys hide.
TEST_F(SkinContract, GelColoursComeFromSystemColourSeven)
{
    struct Case
    {
        const char *Name;
        COLOUR System7;
        uint32_t Want[4];
    };
    const Case Cases[] = {
        {"default grey", 0xD8D8D8, {0xFFFDFDFD, 0xFFECECEC, 0xFFD8D8D8, 0xFFFFFFFF}},
        {"slate blue, channels differ", 0x6E7F91, {0xFFF7F8F9, 0xFFB9C2CA, 0xFF6E7F91, 0xFFFFFFFF}},
        {"black", 0x000000, {0xFFF2F2F2, 0xFF858585, 0xFF000000, 0xFFFFFFFF}},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        // The colour must be set before the engine is built, because the constructor is what reads
        // it.
        TestHook_SetSysColour(7, c.System7);
        GelSkin Gel(SkinApp());
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(Gel.GelColours[i], c.Want[i]) << "GelColours[" << i << "]";
    }
}

TEST_F(SkinContract, GelColoursAreFixedAtConstruction)
{
    GelSkin Gel(SkinApp());
    // Changed only after construction, so the default grey's values must stay; an engine that
    // looked the colour up again would give 0xFFB9C2CA and 0xFF6E7F91 below.
    TestHook_SetSysColour(7, 0x6E7F91);
    EXPECT_EQ(Gel.GelColours[1], 0xFFECECECu);
    EXPECT_EQ(Gel.GelColours[2], 0xFFD8D8D8u);
}

// The interface's own painters leave the control, the state and the surface
// alone and lay no text.
TEST_F(SkinContract, DefaultEnginePaintsNothing)
{
    GApp *App = SkinApp();
    GSkinEngine Plain;
    GMemDC Surface(40, 30, 32);
    SkinFill(Surface, 0xFF123456);
    std::vector<uint32_t> Before = SkinPixels(Surface);

    GFont Font(13, false, true);
    GDisplayString Text(&Font, "Text", 20, 10);
    GDisplayString *Strings[] = {&Text};
    GSkinState State;
    State.Surface = &Surface;
    State.Text = Strings;
    State.Rect = GRegion(1, 2, 30, 20);

    GButton Btn;
    GCombo Cbo;
    GText Txt;
    GEdit Edit;
    GCheckBox Check;
    GRadioGroup Group;
    GRadioButton Radio;
    GTabView Tabs;
    GSlider Slider;
    GBitmap Bitmap;
    GProgress Progress;
    GTree Tree;
    GList List;
    GView *Views[] = {&Btn, &Cbo, &Txt, &Edit, &Check, &Group, &Radio, &Tabs, &Slider, &Bitmap, &Progress, &Tree, &List};
    for (GView *v : Views)
    {
        // The region's far edges are inclusive, so 0 to 39 by 0 to 29 covers the whole 40 by 30
        // surface.
        v->SetPos(GRegion(0, 0, 39, 29));
        v->SetFont(App->NormalFont);
    }
    GListColumn Col("Name", &Font);

    // The record of text draws outlives a single test, so it is emptied here for the check below
    // to count only these calls.
    TestHook_ClearDraws();
    Plain.OnPaint_GText(&Txt, &State);
    Plain.OnPaint_GButton(&Btn, &State);
    Plain.OnPaint_GEdit(&Edit, &State);
    Plain.OnPaint_GCheckBox(&Check, &State);
    Plain.OnPaint_GRadioGroup(&Group, &State);
    Plain.OnPaint_GRadioButton(&Radio, &State);
    Plain.OnPaint_GTabView(&Tabs, &State);
    Plain.OnPaint_GSlider(&Slider, &State);
    Plain.OnPaint_GCombo(&Cbo, &State);
    Plain.OnPaint_GBitmap(&Bitmap, &State);
    Plain.OnPaint_GProgress(&Progress, &State);
    Plain.OnPaint_GTree(&Tree, &State);
    Plain.OnPaint_GList(&List, &State);
    Plain.OnPaint_GListColumn(&Col, &State);

    EXPECT_TRUE(SkinPixels(Surface) == Before);
    EXPECT_TRUE(TestHook_Draws().empty());
    EXPECT_FALSE(Font.Transparent());
    for (GView *v : Views)
        EXPECT_EQ(v->GetFont(), App->NormalFont);
    EXPECT_EQ(State.Surface, &Surface);
    EXPECT_EQ(State.Text, Strings);
    EXPECT_EQ(State.Rect, GRegion(1, 2, 30, 20));
}

} // namespace
