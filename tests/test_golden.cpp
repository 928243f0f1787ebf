// Golden pictures of every painter in every state, drawn with box text (the
// same on every machine) over the default system colours, a few over another
// base colour, and compared exactly, alpha included. They guard the pictures while the engine changes
// underneath.
//
// On a mismatch the actual picture and a magnified difference land beside
// the test binary (<name>.actual.png, <name>.diff.png). After a look at them,
// SKIN_UPDATE_GOLDEN=1 rewrites tests/golden/.
#include "GelSkin.h"
#include "skin_golden.h"

namespace
{

const COLOUR kGrey = 0xD8D8D8;   // the default system colour 7
const COLOUR kSlate = 0x6E7F91;

enum SceneKind
{
    Btn,
    Cbo,
    Hdr,
};

// Flags of a scene.
const int Pressed = 1;   // buttons: Value 1; headers: down
const int Default = 2;
const int Disabled = 4;
const int Focus = 8;
const int NoColumn = 16; // headers: painted without a column

struct Scene
{
    const char *Name;
    SceneKind Kind;
    int W, H;
    int tx;       // width of the 11 pixel high text box; 0: no text
    int Flags;
    COLOUR Base;  // system colour 7 while the engine is made and paints
};

const Scene Scenes[] = {
    {"button_normal", Btn, 75, 23, 30, 0, kGrey},
    {"button_default", Btn, 75, 23, 30, Default, kGrey},
    {"button_pressed", Btn, 75, 23, 30, Pressed, kGrey},
    {"button_default_pressed", Btn, 75, 23, 30, Default | Pressed, kGrey},
    {"button_disabled", Btn, 75, 23, 30, Disabled, kGrey},
    {"button_disabled_pressed", Btn, 75, 23, 30, Disabled | Pressed, kGrey},
    {"button_focus", Btn, 75, 23, 30, Focus, kGrey},
    {"button_focus_pressed", Btn, 75, 23, 30, Focus | Pressed | Default, kGrey},
    {"button_no_text", Btn, 75, 23, 0, Focus, kGrey},
    {"button_wide", Btn, 140, 23, 70, Default, kGrey},
    {"button_narrow", Btn, 24, 23, 30, 0, kGrey},
    {"button_tall", Btn, 40, 40, 20, 0, kGrey},
    {"button_slate_default_pressed", Btn, 75, 23, 30, Default | Pressed | Focus, kSlate},
    {"combo_normal", Cbo, 100, 22, 40, 0, kGrey},
    {"combo_focus", Cbo, 100, 22, 40, Focus, kGrey},
    {"combo_disabled", Cbo, 100, 22, 40, Disabled, kGrey},
    {"combo_long_text", Cbo, 100, 22, 80, Focus, kGrey},
    {"combo_no_text", Cbo, 100, 22, 0, Focus, kGrey},
    {"combo_w16", Cbo, 16, 22, 40, Focus, kGrey},
    {"combo_w20", Cbo, 20, 22, 40, Focus, kGrey},
    {"combo_w25", Cbo, 25, 22, 40, Focus, kGrey},
    {"combo_w26", Cbo, 26, 22, 40, Focus, kGrey},
    {"combo_slate_focus", Cbo, 100, 22, 40, Focus, kSlate},
    {"header_up", Hdr, 80, 20, 0, 0, kGrey},
    {"header_down", Hdr, 80, 20, 0, Pressed, kGrey},
    {"header_no_column", Hdr, 80, 20, 0, NoColumn, kGrey},
    {"header_slate_down", Hdr, 80, 20, 0, Pressed, kSlate},
};

// Paints the scene onto s, a surface of the scene's size.
void Paint(GelSkin &Gel, const Scene &c, GSurface &s, GFont &Box)
{
    GDisplayString Text(&Box, "Text", c.tx, 11);
    GDisplayString *Strings[] = {&Text};
    GSkinState State;
    State.Surface = &s;
    State.Text = c.tx ? Strings : 0;
    State.Rect = GRegion(0, 0, c.W - 1, c.H - 1);
    if (c.Kind == Hdr)
    {
        // The column's name is laid out in the box font.
        GListColumn Col("Name", &Box);
        Col.Value(c.Flags & Pressed ? 1 : 0);
        Gel.OnPaint_GListColumn(c.Flags & NoColumn ? 0 : &Col, &State);
        return;
    }
    GButton B;
    GCombo C;
    GView *View = c.Kind == Btn ? (GView *)&B : (GView *)&C;
    View->SetPos(State.Rect);
    View->Value(c.Flags & Pressed ? 1 : 0);
    View->Enabled(!(c.Flags & Disabled));
    View->Focus((c.Flags & Focus) != 0);
    B.Default((c.Flags & Default) != 0);
    if (c.Kind == Btn)
        Gel.OnPaint_GButton(&B, &State);
    else
        Gel.OnPaint_GCombo(&C, &State);
}

TEST(Golden, EveryPainterInEveryState)
{
    GFont Box(11, false, true);
    for (const Scene &s : Scenes)
    {
        SCOPED_TRACE(s.Name);
        TestHook_ResetSysColours();
        TestHook_SetSysColour(7, s.Base);
        GelSkin Gel(SkinApp());
        GMemDC Pic(s.W, s.H, 32);
        Paint(Gel, s, Pic, Box);
        SkinExpectGolden(s.Name, Pic);
    }
    TestHook_ResetSysColours();
}

} // namespace
