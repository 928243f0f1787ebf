// The painters and their two drawing operations: what they ask of the host
// (text positions and colours, clips, the copy) and the pixels that do not
// depend on fonts (outline ring, gel bar rows and edges, separator, arrow,
// focus box, header shadow).
//
// Texts are box texts of an explicit size, so every pixel is deterministic.
#include <limits.h>

#include <string>

#include "GelSkin.h"
#include "skin_support.h"

namespace
{

// Marks untouched pixels: a target is filled with it before painting, and a pixel that still has
// this value afterwards counts as not written. A painter that wrote exactly this colour would go
// unnoticed.
const COLOUR kCanary = 0xFF123456;
// Compared with whole pixel dumps, alpha byte included, when the off-screen surface could not be
// made.
const COLOUR kMagenta = 0xFFFF00FF;

// One expected text request. The order in a list matters, because a disabled control makes two
// requests and the later one lies over the earlier.
struct WantDraw
{
    // Top left pixel of the text on the off-screen surface. It may be negative when the text is
    // larger than the control.
    int x, y;
    // Compared exactly with the recorded value. The tables below give it without an alpha byte, as
    // in 0x585858, unlike the pixel constants above.
    COLOUR Fore;
};

// The test hooks act on state outside the fixture, so it is put back around every test here. Each
// test builds its own GelSkin in its body, which is after SetUp has restored the system colours.
class Painters : public ::testing::Test
{
protected:
    // Borrowed from SkinApp() and not released here. The font tests compare against its NormalFont
    // and BoldFont by pointer.
    GApp *App = 0;
    GFont Box{13, false, true};

    void SetUp() override
    {
        App = SkinApp();
        TestHook_ResetSysColours();
        TestHook_ClearDraws();
    }
    // Resets the colours a second time, so that a test outside this fixture does not inherit
    // changes made by one inside it.
    void TearDown() override { TestHook_ResetSysColours(); }

    // Checks the recorded text requests: positions and fore colours in order,
    // and for all of them the back colour, transparency, the surface (never
    // the target: text goes to the off-screen surface) and the clip.
    void ExpectDraws(const std::vector<WantDraw> &Want, GSurface *Target, const GRegion *Clip)
    {
        const std::vector<GDrawRecord> &Got = TestHook_Draws();
        // The loop below indexes Got by the length of Want, so a wrong count has to stop here. The
        // assertion leaves only this helper; the calling test goes on with its pixel checks.
        ASSERT_EQ(Got.size(), Want.size());
        for (size_t i = 0; i < Want.size(); i++)
        {
            // Names the failing request by its index, since the cases with a disabled control
            // expect two.
            SCOPED_TRACE("draw " + std::to_string(i));
            EXPECT_EQ(Got[i].x, Want[i].x);
            EXPECT_EQ(Got[i].y, Want[i].y);
            EXPECT_EQ(Got[i].Fore, Want[i].Fore);
            EXPECT_EQ(Got[i].Back, KivColour(7));
            EXPECT_TRUE(Got[i].Transparent);
            // Compares addresses only. The recorded surface may be gone once the painter has
            // returned, so it must not be dereferenced here.
            EXPECT_NE(Got[i].Surface, Target);
            // A null Clip is an expectation too: the request must then carry no clip. Buttons pass
            // null, combo boxes the region of the case.
            EXPECT_EQ(Got[i].HasClip, Clip != 0);
            if (Clip && Got[i].HasClip)
            {
                EXPECT_EQ(Got[i].Clip, *Clip);
            }
        }
    }
};

// Every pixel of the one-pixel outline of Box inside the surface is the
// focus grey, and the focused picture differs from the unfocused one only on
// that outline.
void ExpectFocusBox(GSurface &Focused, GSurface &Plain, const GRegion &Box)
{
    // Includes the alpha byte because it is compared with Get(), which returns the full pixel, and
    // not with SkinRgb().
    const uint32_t kFocus = 0xFFB4B4B4;
    for (int y = 0; y < Focused.Y(); y++)
        for (int x = 0; x < Focused.X(); x++)
        {
            // The edges of a GRegion belong to it, so x2 and y2 are themselves outline pixels. The
            // loops stay on the surface, so parts of Box beyond it, such as a left edge at -8, are
            // simply not checked.
            bool OnBox = Box.Overlap(x, y) && (x == Box.x1 || x == Box.x2 || y == Box.y1 || y == Box.y2);
            if (OnBox)
            {
                EXPECT_EQ(Focused.Get(x, y), kFocus) << "box pixel (" << x << ", " << y << ")";
            }
            else
            {
                // Focused and Plain must have the same size and differ in nothing but the focus
                // flag when painted. This check then catches a focus box that is filled, misplaced
                // or too large.
                EXPECT_EQ(Focused.Get(x, y), Plain.Get(x, y)) << "off the box (" << x << ", " << y << ")";
            }
        }
}

// --- Button -------------------------------------------------------------------

struct ButtonCase
{
    const char *Name;
    // Size of the button, then size of the text. Both are set by the case, so the expected
    // positions follow from arithmetic and not from a real font.
    int W, H, tx, ty;
    bool Pressed, Default, Enabled, Focus;
    std::vector<WantDraw> Draws;
    GRegion FocusBox;  // checked when Focus
};

// Text is centred with a rounded down half: (75 - 40) / 2 gives 17 and (23 - 13) / 2 gives 5.
// Pressing adds 1 to both. The focus box runs from x - 2 to x + tx + 1 and from y to y + ty - 2,
// so text at (17, 5) gives 15, 5, 58, 16.
TEST_F(Painters, ButtonTextAndFocusBox)
{
    // The oversized texts pin down rounding for negative numbers. For 30 - 41 = -11 the expected x
    // is -6, where C++ integer division would give -5; for 10 - 13 = -3 the expected y is -2, not
    // -1.
    const ButtonCase Cases[] = {
        {"enabled", 75, 23, 40, 13, false, false, true, false, {{17, 5, 0x585858}}, {}},
        {"focused", 75, 23, 40, 13, false, false, true, true, {{17, 5, 0x585858}}, {15, 5, 58, 16}},
        {"pressed and focused, shifted by one", 75, 23, 40, 13, true, false, true, true, {{18, 6, 0x585858}},
         {16, 6, 59, 17}},
        {"default keeps the text in place", 75, 23, 40, 13, false, true, true, false, {{17, 5, 0x585858}}, {}},
        {"disabled: light copy right and down first", 75, 23, 40, 13, false, false, false, false,
         {{18, 6, 0xFFFFFF}, {17, 5, 0x808080}}, {}},
        {"disabled and pressed", 75, 23, 40, 13, true, false, false, false,
         {{19, 7, 0xFFFFFF}, {18, 6, 0x808080}}, {}},
        {"text wider than the button: floor of -11 / 2", 30, 23, 41, 13, false, false, true, false,
         {{-6, 5, 0x585858}}, {}},
        {"text taller than the button", 40, 10, 20, 13, false, false, true, false, {{10, -2, 0x585858}}, {}},
        {"focus box partly outside", 30, 23, 41, 13, false, false, true, true, {{-6, 5, 0x585858}},
         {-8, 5, 36, 16}},
    };
    GelSkin Gel(App);
    for (const ButtonCase &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GDisplayString Text(&Box, "Text", c.tx, c.ty);
        GDisplayString *Strings[] = {&Text};
        GButton Btn;
        // Region edges are inclusive, hence the - 1: a width of 75 becomes x2 = 74.
        Btn.SetPos(GRegion(0, 0, c.W - 1, c.H - 1));
        Btn.Value(c.Pressed ? 1 : 0);
        Btn.Default(c.Default);
        Btn.Enabled(c.Enabled);
        Btn.Focus(c.Focus);
        GMemDC Target(c.W, c.H, 32);
        GSkinState State;
        State.Surface = &Target;
        State.Text = Strings;

        // Drops the requests of the previous case; otherwise the count check in ExpectDraws would
        // fail.
        TestHook_ClearDraws();
        Gel.OnPaint_GButton(&Btn, &State);
        ExpectDraws(c.Draws, &Target, 0);

        if (c.Focus)
        {
            // The reference picture is the same button painted again without focus. The second
            // paint records further text requests, which does no harm because ExpectDraws has
            // already run.
            GMemDC Plain(c.W, c.H, 32);
            State.Surface = &Plain;
            Btn.Focus(false);
            Gel.OnPaint_GButton(&Btn, &State);
            ExpectFocusBox(Target, Plain, c.FocusBox);
        }
    }
}

// Without a text there is no text request, no focus box and no font call.
TEST_F(Painters, ButtonAndComboWithoutText)
{
    GelSkin Gel(App);
    // Two ways of having no text: a null array, and an array whose first entry is null. A painter
    // has to test the array pointer before it looks at the entry.
    GDisplayString *NullFirst[] = {0};
    GDisplayString **Texts[] = {0, NullFirst};
    for (int Kind = 0; Kind < 2; Kind++)
        for (GDisplayString **t : Texts)
        {
            SCOPED_TRACE(std::string(Kind ? "combo" : "button") + (t ? ", null first text" : ", null text"));
            GButton Btn;
            GCombo Cbo;
            // Lets the common setup work on either control through their shared base. The paint
            // calls below still use the concrete object.
            GView *View = Kind ? (GView *)&Cbo : (GView *)&Btn;
            View->SetPos(GRegion(0, 0, 99, 21));
            GMemDC Focused(100, 22, 32), Plain(100, 22, 32);
            GSkinState State;
            State.Text = t;

            TestHook_ClearDraws();
            for (int f = 0; f < 2; f++)
            {
                // The first pass paints with focus, the second without. Equal pictures then prove
                // that the focus flag alone puts nothing on the surface when there is no text to
                // frame.
                View->Focus(f == 0);
                State.Surface = f == 0 ? &Focused : &Plain;
                if (Kind)
                    Gel.OnPaint_GCombo(&Cbo, &State);
                else
                    Gel.OnPaint_GButton(&Btn, &State);
            }
            EXPECT_TRUE(TestHook_Draws().empty());
            EXPECT_TRUE(SkinPixels(Focused) == SkinPixels(Plain));
        }
}

// --- Font switch and the magenta fallback --------------------------------------

TEST_F(Painters, FontSwitchByIdentity)
{
    // A separate object that no pointer of App refers to. It shows that the switch compares font
    // pointers: a font that merely resembles the normal one must stay.
    GFont Other(13, false, true);
    struct Case
    {
        const char *Name;
        GFont *Before, *After;
    };
    // Only the exact NormalFont pointer is replaced. The null row also makes sure that a view
    // without a font is painted without being given one.
    const Case Cases[] = {
        {"normal font becomes bold", App->NormalFont, App->BoldFont},
        {"bold font kept", App->BoldFont, App->BoldFont},
        {"another font kept, even one like the normal font", &Other, &Other},
        {"no font kept", 0, 0},
    };
    GelSkin Gel(App);
    for (int Kind = 0; Kind < 2; Kind++)
        for (const Case &c : Cases)
        {
            SCOPED_TRACE(std::string(Kind ? "combo: " : "button: ") + c.Name);
            GButton Btn;
            GCombo Cbo;
            GView *View = Kind ? (GView *)&Cbo : (GView *)&Btn;
            View->SetPos(GRegion(0, 0, 59, 21));
            View->SetFont(c.Before);
            GMemDC Target(60, 22, 32);
            GSkinState State;
            State.Surface = &Target;
            if (Kind)
                Gel.OnPaint_GCombo(&Cbo, &State);
            else
                Gel.OnPaint_GButton(&Btn, &State);
            // The switch is stored in the view itself, so it outlasts the paint call and is read
            // back from there.
            EXPECT_EQ(View->GetFont(), c.After);
        }
}

// When the off-screen surface cannot be made, the whole target becomes
// magenta, and nothing else happens: no font switch, no text.
TEST_F(Painters, OffscreenFailureFillsMagenta)
{
    struct Case
    {
        const char *Name;
        GRegion Pos;
        bool FailHook;
    };
    // Apart from the hook, failure comes from the size alone. Inclusive edges make 0 to -1 a width
    // of 0 and 10 to 0 a width of -9, while 0 to 19999 in both directions asks for 400 million
    // pixels.
    const Case Cases[] = {
        {"Create refused by the host", GRegion(0, 0, 74, 22), true},
        {"zero width", GRegion(0, 0, -1, 22), false},
        {"zero height", GRegion(0, 0, 74, -1), false},
        {"negative size", GRegion(10, 10, 0, 0), false},
        {"beyond the host's surface limit", GRegion(0, 0, 19999, 19999), false},
    };
    GelSkin Gel(App);
    for (int Kind = 0; Kind < 2; Kind++)
        for (const Case &c : Cases)
        {
            SCOPED_TRACE(std::string(Kind ? "combo: " : "button: ") + c.Name);
            // A fresh font for each case, so that a transparency flag set during one case cannot
            // carry over into the check of the next.
            GFont Font(13, false, true);
            GDisplayString Text(&Font, "Text", 40, 13);
            GDisplayString *Strings[] = {&Text};
            GButton Btn;
            GCombo Cbo;
            GView *View = Kind ? (GView *)&Cbo : (GView *)&Btn;
            View->SetPos(c.Pos);
            View->SetFont(App->NormalFont);
            View->Focus(true);
            // Deliberately not the size of the control. The expected fill covers this whole 30 x
            // 20 surface, not the 75 x 23 area of the first case.
            GMemDC Target(30, 20, 32);
            SkinFill(Target, kCanary);
            GSkinState State;
            State.Surface = &Target;
            State.Text = Strings;

            TestHook_ClearDraws();
            // Armed after Target exists and directly before painting, so that the refused creation
            // is the painter's own off-screen surface and not one made by the test.
            if (c.FailHook)
                TestHook_FailNextCreate();
            if (Kind)
                Gel.OnPaint_GCombo(&Cbo, &State);
            else
                Gel.OnPaint_GButton(&Btn, &State);

            EXPECT_TRUE(SkinPixels(Target) == std::vector<uint32_t>(30 * 20, kMagenta));
            // A successful paint would have replaced NormalFont by BoldFont, so finding it
            // unchanged shows that the painter gave up before the font switch.
            EXPECT_EQ(View->GetFont(), App->NormalFont);
            EXPECT_TRUE(TestHook_Draws().empty());
            // Painted texts are requested as transparent, so a flag that is still off shows that
            // the font was not prepared for drawing either.
            EXPECT_FALSE(Font.Transparent());
        }
}

// --- Gel button face -------------------------------------------------------------

// The ring the outline leaves around the face, on a 75 x 23 button over a
// base background: k pixels wide (k = 2 for the default button), one more at
// the top and left while pressed. The outline's right edge is not extended,
// so column 74 keeps the background; pixels outside the rounded corners keep
// it too.
TEST_F(Painters, ButtonOutlineRing)
{
    struct Pt
    {
        int x, y;
        // Without alpha, since the comparison goes through SkinRgb().
        uint32_t Want;
    };
    struct Case
    {
        const char *Name;
        bool Down, Default, Enabled;
        std::vector<Pt> Points;
    };
    // Ring colour, ring colour of the default button, and the background the surface is filled
    // with. All three lack the alpha byte, so Bg gets it added for the fill.
    const uint32_t N = 0x727272, D = 0x282828, Bg = 0xD8D8D8;
    // Points are taken mid-edge, at column 37 or row 11, where the rounded corners have no
    // influence. With 75 columns the right side of the ring is at 73, and for the default button
    // at 72 and 73. The pressed row keeps a single pixel at the right and bottom.
    const Case Cases[] = {
        {"normal", false, false, true,
         {{37, 0, N}, {0, 11, N}, {73, 11, N}, {37, 22, N}, {74, 11, Bg}, {0, 0, Bg}, {73, 0, Bg}, {0, 22, Bg}}},
        {"disabled keeps the outline colour", false, false, false, {{37, 0, N}, {0, 11, N}, {73, 11, N}}},
        {"default: two pixels, dark", false, true, true,
         {{37, 0, D}, {37, 1, D}, {0, 11, D}, {1, 11, D}, {72, 11, D}, {73, 11, D}, {37, 21, D}, {37, 22, D},
          {74, 11, Bg}}},
        {"pressed: one more at the top and left", true, false, true,
         {{37, 0, N}, {37, 1, N}, {0, 11, N}, {1, 11, N}, {73, 11, N}, {37, 22, N}, {74, 11, Bg}}},
    };
    GelSkin Gel(App);
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GButton Btn;
        Btn.SetPos(GRegion(0, 0, 74, 22));
        Btn.Enabled(c.Enabled);
        GMemDC Mem(75, 23, 32);
        SkinFill(Mem, 0xFF000000 | Bg);
        // The pressed and default states are passed as arguments, so they are not set on the
        // button. The enabled state is taken from the button.
        Gel.DrawBtn(&Btn, &Mem, c.Down, c.Default);
        for (const Pt &p : c.Points)
            EXPECT_EQ(SkinRgb(Mem, p.x, p.y), p.Want) << "(" << p.x << ", " << p.y << ")";
        // Just inside the ring the face begins.
        int Inside = (c.Default ? 2 : 1) + (c.Down ? 1 : 0);
        // Inside is 1 for a plain button and 2 for one that is either default or pressed. A ring
        // one pixel too wide would still show the ring colour at that column.
        EXPECT_NE(SkinRgb(Mem, Inside, 11), c.Default ? D : N);
    }
}

// A disabled face is the darkened gel: every channel of every face pixel is
// below the enabled one.
TEST_F(Painters, DisabledFaceIsDarker)
{
    GelSkin Gel(App);
    GButton On, Off;
    On.SetPos(GRegion(0, 0, 74, 22));
    Off.SetPos(GRegion(0, 0, 74, 22));
    Off.Enabled(false);
    GMemDC A(75, 23, 32), B(75, 23, 32);
    SkinFill(A, 0xFFD8D8D8);
    SkinFill(B, 0xFFD8D8D8);
    Gel.DrawBtn(&On, &A, false, false);
    Gel.DrawBtn(&Off, &B, false, false);
    // Samples 21 points, in rows 2, 5 and so on to 20 and columns 8, 37 and 66. They keep clear of
    // the ring, whose colour is the same for both states and would fail the strict comparison.
    for (int y = 2; y <= 20; y += 3)
        for (int x = 8; x <= 66; x += 29)
        {
            // Channels are compared separately, because a lower 24-bit value alone could hide a
            // brighter green or blue. A channel that is already 0 on the enabled face would fail
            // too, as nothing is below it.
            uint32_t a = SkinRgb(A, x, y), b = SkinRgb(B, x, y);
            for (int Shift = 0; Shift <= 16; Shift += 8)
                EXPECT_LT((b >> Shift) & 0xFF, (a >> Shift) & 0xFF) << "(" << x << ", " << y << ")";
        }
}

// --- Gel bar --------------------------------------------------------------------

// Rows of a gel bar, top to bottom, taken in column 0.
std::vector<uint32_t> BarColumn(GSurface &s)
{
    // Column 0 can stand for the whole row only if the bar is more than one pixel wide; in a bar
    // of width 1 it is also the right edge line. The last two entries are the bottom lines, not
    // gradient.
    std::vector<uint32_t> c;
    for (int y = 0; y < s.Y(); y++)
        c.push_back(SkinRgb(s, 0, y));
    return c;
}

// On the 100 x 20 bar the gradient fills rows 0 to 17 and columns 0 to 98. The remaining pixels
// are the light row 18, the dark row 19 and the light right column, which are checked first so
// that the gradient checks can leave them out.
TEST_F(Painters, GelBarRowsAndEdges)
{
    struct Case
    {
        const char *Name;
        bool Down;
        // Expected at row 10 in the up bar and two rows lower, at 12, in the down bar.
        int EdgeAbove;     // the hard edge lies between this row and the next
        uint32_t Row0;     // exact colour of row 0
        // Keeps the step from the grey band into the gradient out of the search for the hard edge.
        // It is 0 for the up bar, which has no band.
        int BandEnd;       // first row below the grey band of the down bar
    };
    GelSkin Gel(App);
    // Reads the first gradient colour from the skin, so Gel has to be constructed before this
    // table. The mask removes the alpha byte to match SkinRgb().
    const Case Cases[] = {
        {"up", false, 10, Gel.GelColours[0] & 0xFFFFFF, 0},
        {"down", true, 12, 0xC0C0C0, 2},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC Bar(100, 20, 32);
        SkinFill(Bar, kCanary);
        Gel.FillGel(&Bar, c.Down);

        // Includes the corner (99, 19), which belongs to the dark bottom row. The light right
        // column therefore ends at row 18.
        for (int x = 0; x < 100; x++)
            EXPECT_EQ(SkinRgb(Bar, x, 19), 0x585858u) << "bottom row, x " << x;
        for (int x = 0; x < 99; x++)
            EXPECT_EQ(SkinRgb(Bar, x, 18), 0xC6C6C6u) << "row 18, x " << x;
        for (int y = 0; y < 19; y++)
            EXPECT_EQ(SkinRgb(Bar, 99, y), 0xC6C6C6u) << "right column, y " << y;

        // The gradient depends on the row only.
        for (int y = 0; y < 18; y++)
            for (int x = 1; x < 99; x++)
                ASSERT_EQ(SkinRgb(Bar, x, y), SkinRgb(Bar, 0, y)) << "(" << x << ", " << y << ")";

        // One column is enough from here on, because the loop above has shown that columns 0 to 98
        // agree in every gradient row.
        std::vector<uint32_t> Col = BarColumn(Bar);
        EXPECT_EQ(Col[0], c.Row0);
        // The hard edge is the largest step between neighbouring gradient
        // rows below the grey band; above it the colour is close to
        // GelColours[1], below it close to the base colour GelColours[2].
        int Widest = -1, WidestStep = -1;
        // Compares rows y and y + 1 up to the pair 16 and 17, so the light line in row 18 cannot
        // be taken for the edge. The strict comparison keeps the upper one of two equal steps.
        for (int y = c.BandEnd; y + 1 < 18; y++)
        {
            int Step = SkinChannelDistance(Col[y], Col[y + 1]);
            if (Step > WidestStep)
            {
                WidestStep = Step;
                Widest = y;
            }
        }
        EXPECT_EQ(Widest, c.EdgeAbove);
        // The tolerance of 4 per channel leaves room for the gradient, which has not quite reached
        // its end colour in the last row before the edge or has already left it in the first row
        // after.
        EXPECT_LE(SkinChannelDistance(Col[c.EdgeAbove], Gel.GelColours[1] & 0xFFFFFF), 4);
        EXPECT_LE(SkinChannelDistance(Col[c.EdgeAbove + 1], Gel.GelColours[2] & 0xFFFFFF), 4);
        // Below the edge it brightens towards white.
        for (int y = c.EdgeAbove + 1; y + 1 < 18; y++)
            EXPECT_LE(Col[y] & 0xFF, Col[y + 1] & 0xFF) << "row " << y;
    }
}

// Degenerate bars: one pixel high, the right-edge line runs from row 0 up to
// row -1 and keeps its top end, so the last pixel is light grey; a null
// target and a surface without memory draw nothing.
TEST_F(Painters, GelBarDegenerateSurfaces)
{
    // The thin bar is its own bottom row, and the light line drawn over it takes the last of its
    // five pixels. The narrow bar is its own right column: its last row is dark, and the three
    // above are light, with no gradient pixel left.
    GelSkin Gel(App);
    GMemDC Thin(5, 1, 32);
    SkinFill(Thin, kCanary);
    Gel.FillGel(&Thin, false);
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(SkinRgb(Thin, x, 0), 0x585858u) << "x " << x;
    EXPECT_EQ(SkinRgb(Thin, 4, 0), 0xC6C6C6u);

    GMemDC Narrow(1, 4, 32);
    SkinFill(Narrow, kCanary);
    Gel.FillGel(&Narrow, true);
    EXPECT_EQ(SkinRgb(Narrow, 0, 3), 0x585858u);
    for (int y = 0; y < 3; y++)
        EXPECT_EQ(SkinRgb(Narrow, 0, y), 0xC6C6C6u) << "y " << y;

    Gel.FillGel(0, false);
    GMemDC Empty(0, 0, 0);
    Gel.FillGel(&Empty, true);
    // The point of the two calls above is that they return at all; this merely confirms that the
    // surface still has no width.
    EXPECT_EQ(Empty.X(), 0);
}

// --- Combo box -----------------------------------------------------------------

struct ComboCase
{
    const char *Name;
    // Size of the combo box, then size of the text.
    int W, H, tx, ty;
    bool Enabled, Focus;
    std::vector<WantDraw> Draws;
    GRegion Clip;      // of every draw
    GRegion FocusBox;  // checked when Focus and HasBox
    // Separate from Focus, because a focused combo box can be too narrow for a box. Then the
    // focused and unfocused pictures must be identical.
    bool HasBox;
    int SepX;          // separator column, or -100 when none lies inside
    int ArrowX;        // arrow centre column
};

// The expected columns follow from the width W. The text starts at 8 and its clip ends at W - 26,
// the separator stands at W - 22 and the arrow centre at W - 13, or at W / 2 below 26. For 100
// this gives 74, 78 and 87.
TEST_F(Painters, ComboTextSeparatorArrowAndFocus)
{
    // Lies outside every surface used here, so it cannot be confused with a real column. For such
    // rows nothing is checked about the separator.
    const int None = -100;
    // Widths are chosen on both sides of each limit: 16 and 17 for text at all, 25 and 26 for the
    // arrow, 37 and 38 for the focus box. At 38 the clip is 8 to 12, five columns; at 37 it is 8
    // to 11, four. The focus box may reach two columns past the clip, as in 74 + 2 = 76.
    const ComboCase Cases[] = {
        {"100 x 22", 100, 22, 40, 13, true, false, {{8, 4, 0x585858}}, {8, 0, 74, 21}, {}, false, 78, 87},
        {"focused", 100, 22, 40, 13, true, true, {{8, 4, 0x585858}}, {8, 0, 74, 21}, {6, 4, 49, 15}, true, 78, 87},
        {"text too long: focus box cut at the widened clip", 100, 22, 80, 13, true, true, {{8, 4, 0x585858}},
         {8, 0, 74, 21}, {6, 4, 76, 15}, true, 78, 87},
        {"disabled: light copy right and down first", 100, 22, 40, 13, false, false,
         {{9, 5, 0xFFFFFF}, {8, 4, 0x808080}}, {8, 0, 74, 21}, {}, false, 78, 87},
        {"odd height", 100, 23, 40, 13, true, false, {{8, 5, 0x585858}}, {8, 0, 74, 22}, {}, false, 78, 87},
        {"16 wide: no text, no separator", 16, 22, 40, 13, true, true, {}, {}, {}, false, None, 8},
        {"17 wide: text with an inverted clip", 17, 22, 40, 13, true, true, {{8, 4, 0x585858}}, {8, 0, -9, 21},
         {}, false, None, 8},
        {"20 wide: empty clip, no focus box", 20, 22, 40, 13, true, true, {{8, 4, 0x585858}}, {8, 0, -6, 21}, {},
         false, None, 10},
        {"25 wide: arrow at the middle", 25, 22, 40, 13, true, false, {{8, 4, 0x585858}}, {8, 0, -1, 21}, {},
         false, 3, 12},
        {"26 wide: arrow 13 from the right", 26, 22, 40, 13, true, false, {{8, 4, 0x585858}}, {8, 0, 0, 21}, {},
         false, 4, 13},
        {"clip of width 5 allows the focus box", 38, 22, 40, 13, true, true, {{8, 4, 0x585858}}, {8, 0, 12, 21},
         {6, 4, 14, 15}, true, 16, 25},
        {"clip of width 4 does not", 37, 22, 40, 13, true, true, {{8, 4, 0x585858}}, {8, 0, 11, 21}, {}, false,
         15, 24},
    };
    GelSkin Gel(App);
    for (const ComboCase &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GDisplayString Text(&Box, "Text", c.tx, c.ty);
        GDisplayString *Strings[] = {&Text};
        GCombo Cbo;
        Cbo.SetPos(GRegion(0, 0, c.W - 1, c.H - 1));
        Cbo.Enabled(c.Enabled);
        Cbo.Focus(c.Focus);
        GMemDC Target(c.W, c.H, 32);
        GSkinState State;
        State.Surface = &Target;
        State.Text = Strings;

        TestHook_ClearDraws();
        Gel.OnPaint_GCombo(&Cbo, &State);
        // The 16 wide case has an empty Clip that is never compared, because no request is
        // expected there.
        ExpectDraws(c.Draws, &Target, &c.Clip);

        if (c.SepX != None)
        {
            // The line leaves out the first and last row, so for a height of 22 it covers rows 1
            // to 20. The two checks after the loop hold it to that length.
            for (int y = 1; y <= c.H - 2; y++)
                EXPECT_EQ(Target.Get(c.SepX, y), 0xFFB4B4B4u) << "separator row " << y;
            EXPECT_NE(Target.Get(c.SepX, 0), 0xFFB4B4B4u);
            EXPECT_NE(Target.Get(c.SepX, c.H - 1), 0xFFB4B4B4u);
        }

        // Lowest row of the arrow: 13 for a height of 22, and also 13 for 23 because the half is
        // dropped.
        int Tip = (c.H + 4) >> 1;
        // Walks up from the tip, one pixel wide, to the top row, nine wide. The arrow keeps this
        // grey when the control is disabled.
        for (int i = 0; i < 5; i++)
        {
            int y = Tip - i;
            for (int x = c.ArrowX - i; x <= c.ArrowX + i; x++)
                EXPECT_EQ(Target.Get(x, y), 0xFF585858u) << "arrow (" << x << ", " << y << ")";
            // The pixel on either side of every row fixes the exact width. Enabled text has the
            // same grey, so these checks also depend on the clip keeping it away from the arrow.
            EXPECT_NE(Target.Get(c.ArrowX - i - 1, y), 0xFF585858u) << "left of arrow row " << y;
            EXPECT_NE(Target.Get(c.ArrowX + i + 1, y), 0xFF585858u) << "right of arrow row " << y;
        }
        EXPECT_NE(Target.Get(c.ArrowX, Tip + 1), 0xFF585858u) << "below the tip";
        EXPECT_NE(Target.Get(c.ArrowX, Tip - 5), 0xFF585858u) << "above the top row";

        if (c.Focus)
        {
            GMemDC Plain(c.W, c.H, 32);
            State.Surface = &Plain;
            Cbo.Focus(false);
            Gel.OnPaint_GCombo(&Cbo, &State);
            if (c.HasBox)
                ExpectFocusBox(Target, Plain, c.FocusBox);
            else
            {
                EXPECT_TRUE(SkinPixels(Target) == SkinPixels(Plain)) << "no focus box expected";
            }
        }
    }
}

// The text is cut at the right end of the text area.
TEST_F(Painters, ComboTextIsClipped)
{
    GelSkin Gel(App);
    GDisplayString Text(&Box, "A long text", 80, 13);
    GDisplayString *Strings[] = {&Text};
    GCombo Cbo;
    Cbo.SetPos(GRegion(0, 0, 99, 21));
    GMemDC Target(100, 22, 32);
    GSkinState State;
    State.Surface = &Target;
    State.Text = Strings;
    Gel.OnPaint_GCombo(&Cbo, &State);
    // Unclipped, the 80 wide text would run from column 8 to 87. The clip for a width of 100 ends
    // at 74, so the text colour has to stop between 74 and 75. Row 8 lies within the text, which
    // starts at row 4.
    EXPECT_EQ(Target.Get(74, 8), 0xFF585858u);
    EXPECT_NE(Target.Get(75, 8), 0xFF585858u);
    EXPECT_NE(Target.Get(7, 8), 0xFF585858u);
}

// --- The copy onto the state's surface ------------------------------------------------

// Buttons and combo boxes land at (0, 0) of the state's surface, list
// headers at their rectangle; nothing else of the surface changes.
TEST_F(Painters, CopyLandsAtItsPlace)
{
    // Runs all three painters through the same count of changed and leaked pixels.
    struct Case
    {
        const char *Name;
        int Kind;  // 0 button, 1 combo, 2 list header
        GRegion Area;
    };
    const Case Cases[] = {
        {"button", 0, GRegion(0, 0, 74, 22)},
        {"combo box", 1, GRegion(0, 0, 99, 21)},
        {"list header", 2, GRegion(100, 0, 179, 19)},
        {"list header inside", 2, GRegion(7, 5, 40, 24)},
        {"list header partly outside", 2, GRegion(-10, 20, 49, 39)},
    };
    GelSkin Gel(App);
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC Target(200, 30, 32);
        SkinFill(Target, kCanary);
        GSkinState State;
        State.Surface = &Target;
        // Only the header is placed by this rectangle. Buttons and combo boxes take their size
        // from their own position, which is set to the same area below.
        State.Rect = c.Area;
        GButton Btn;
        GCombo Cbo;
        Btn.SetPos(c.Area);
        Cbo.SetPos(c.Area);
        GListColumn Col("Name", &Box);
        if (c.Kind == 0)
            Gel.OnPaint_GButton(&Btn, &State);
        else if (c.Kind == 1)
            Gel.OnPaint_GCombo(&Cbo, &State);
        else
            Gel.OnPaint_GListColumn(&Col, &State);
        EXPECT_EQ(State.Rect, c.Area) << "the state's rectangle is not modified";

        int Changed = 0, Leaked = 0;
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 200; x++)
            {
                bool Inside = c.Area.Overlap(x, y);
                if (Inside && Target.Get(x, y) != kCanary)
                    Changed++;
                if (!Inside && Target.Get(x, y) != kCanary)
                    Leaked++;
            }
        // Bound() cuts Vis to the surface in place, so it works on a copy and the original area
        // stays available. The last case, -10 to 49 by 20 to 39, leaves 50 x 10 = 500 visible
        // pixels.
        GRegion Vis = c.Area;
        GRegion Surf(0, 0, 199, 29);
        Vis.Bound(&Surf);
        // Holds only while no painted pixel has the canary colour, since such a pixel would be
        // missing from the count.
        EXPECT_EQ(Changed, Vis.X() * Vis.Y()) << "every pixel of the control is painted";
        EXPECT_EQ(Leaked, 0) << "pixels outside the control";
    }
}

// --- List column header -----------------------------------------------------

// A column that records what the painter asks of it and draws its name.
class RecordingColumn : public GListColumn
{
public:
    int Calls = 0;
    GSurface *Surface = 0;
    // Copied during the call, because the off-screen surface may no longer exist when the test
    // looks at the result.
    int SurfaceW = -1, SurfaceH = -1;
    GRegion Area;
    // Starts as the opposite of what is expected, so the later check for false also shows that the
    // callback has stored its argument.
    bool Selected = true;

    RecordingColumn(GFont *f) : GListColumn("Name", f) {}
    // Records the call and leaves the surface alone. That is what allows the header to be compared
    // pixel by pixel with a bare gel bar.
    void OnPaint_Content(GSurface *s, GRegion &r, bool selected) override
    {
        Calls++;
        Surface = s;
        SurfaceW = s ? s->X() : -1;
        SurfaceH = s ? s->Y() : -1;
        Area = r;
        Selected = selected;
    }
};

TEST_F(Painters, ListHeaderShadowAndContent)
{
    struct Case
    {
        const char *Name;
        bool HasColumn;
        int Value;
    };
    const Case Cases[] = {
        {"no column: plain bar", false, 0},
        {"value 0: plain bar and content", true, 0},
        {"value 1: down bar, shadow and content", true, 1},
        {"value -7 counts as down", true, -7},
    };
    GelSkin Gel(App);
    // Reference pictures from FillGel itself, at the size of the header rectangle: 100 to 179 is
    // 80 columns, 0 to 19 is 20 rows. The bar's own colours are tested separately above, so here
    // only the differences count.
    GMemDC Bar(80, 20, 32), DownBar(80, 20, 32);
    Gel.FillGel(&Bar, false);
    Gel.FillGel(&DownBar, true);
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        GMemDC Target(200, 30, 32);
        SkinFill(Target, kCanary);
        GSkinState State;
        State.Surface = &Target;
        State.Rect = GRegion(100, 0, 179, 19);
        RecordingColumn Col(&Box);
        Col.Value(c.Value);
        // A null column is valid input: it gives the plain up bar and no content.
        Gel.OnPaint_GListColumn(c.HasColumn ? &Col : 0, &State);

        bool Down = c.HasColumn && c.Value != 0;
        GSurface &Want = Down ? DownBar : Bar;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 80; x++)
            {
                // The shadow consists of two vertical lines over the down bar: column 0 in rows 0
                // to 18 and column 1 in rows 1 to 17. The bottom row is left as the bar drew it.
                uint32_t Expect = Want.Get(x, y);
                if (Down && x == 0 && y <= 18)
                    Expect = 0xFFC0C0C0;
                else if (Down && x == 1 && y >= 1 && y <= 17)
                    Expect = 0xFFE0E0E0;
                ASSERT_EQ(Target.Get(100 + x, y), Expect) << "header pixel (" << x << ", " << y << ")";
            }

        if (c.HasColumn)
        {
            EXPECT_EQ(Col.Calls, 1);
            EXPECT_NE(Col.Surface, &Target);
            EXPECT_EQ(Col.SurfaceW, 80);
            EXPECT_EQ(Col.SurfaceH, 20);
            // The area is inset by two pixels on each side and counted from the corner of the
            // off-screen surface, which is why it starts at 2 and not at 102.
            EXPECT_EQ(Col.Area, GRegion(2, 2, 77, 17));
            EXPECT_FALSE(Col.Selected);
        }
    }
}

// The column's own content is drawn inside the inset area before the copy.
TEST_F(Painters, ListHeaderContentReachesTheTarget)
{
    GelSkin Gel(App);
    GListColumn Col("Name", &Box);
    GMemDC Target(80, 20, 32);
    GSkinState State;
    State.Surface = &Target;
    State.Rect = GRegion(0, 0, 79, 19);
    TestHook_ClearDraws();
    Gel.OnPaint_GListColumn(&Col, &State);
    // Must stop the test on failure, because the next line takes the first record.
    ASSERT_EQ(TestHook_Draws().size(), 1u);
    const GDrawRecord &d = TestHook_Draws()[0];
    EXPECT_NE(d.Surface, &Target);
    ASSERT_TRUE(d.HasClip);
    EXPECT_EQ(d.Clip, GRegion(2, 2, 77, 17));
    // The recorded position refers to the off-screen surface. It can be used on the target
    // unchanged only because the header rectangle starts at (0, 0). The extra pixel steps inside
    // the text.
    EXPECT_EQ(Target.Get(d.x + 1, d.y + 1), 0xFF000000u) << "the name in black";
}

// --- Any size the host may hand over ----------------------------------------------

// Painting never fails on odd sizes, also under the sanitizers; whether the
// control is painted or turned magenta depends only on whether its
// off-screen surface can exist.
TEST_F(Painters, AnyControlSize)
{
    struct Case
    {
        const char *Name;
        GRegion Pos;
        bool Painted;
    };
    // A long side alone is no reason for refusal: 20000 x 23 is painted, 20001 x 20001 is not. At
    // 3 wide the ring and the unpainted last column use up the face; at 3 high a pressed ring of
    // two rows above and one below does the same. Only the size matters, so a position far off the
    // origin is painted.
    const Case Cases[] = {
        {"1 x 1", GRegion(0, 0, 0, 0), true},
        {"2 x 2", GRegion(0, 0, 1, 1), true},
        {"face of width 0 (3 wide)", GRegion(0, 0, 2, 22), true},
        {"pressed face of height 0", GRegion(0, 0, 30, 2), true},
        {"very wide", GRegion(0, 0, 19999, 22), true},
        {"very tall", GRegion(0, 0, 2, 19999), true},
        {"off the origin", GRegion(5000, -300, 5074, -278), true},
        {"empty", GRegion(0, 0, -1, -1), false},
        {"inverted", GRegion(10, 10, 5, 5), false},
        {"huge", GRegion(0, 0, 20000, 20000), false},
        {"extreme edges", GRegion(-1000000000, -1000000000, 1000000000, 1000000000), false},
    };
    GelSkin Gel(App);
    for (int Kind = 0; Kind < 2; Kind++)
        for (const Case &c : Cases)
            for (int Flags = 0; Flags < 4; Flags++)
            {
                // Bit 0 of Flags sets the value, which means pressed for a button. Bit 1 disables
                // the control and makes the button the default one at the same time, so four
                // rounds cover the combinations.
                SCOPED_TRACE(std::string(Kind ? "combo: " : "button: ") + c.Name + ", flags " +
                             std::to_string(Flags));
                GDisplayString Text(&Box, "Text", 40, 13);
                GDisplayString *Strings[] = {&Text};
                GButton Btn;
                GCombo Cbo;
                GView *View = Kind ? (GView *)&Cbo : (GView *)&Btn;
                View->SetPos(c.Pos);
                View->Value(Flags & 1);
                View->Focus(true);
                View->Enabled((Flags & 2) == 0);
                Btn.Default((Flags & 2) != 0);
                // Smaller than most of the controls, so the copy also has to cope with a source
                // that extends beyond its destination.
                GMemDC Target(8, 8, 32);
                SkinFill(Target, kCanary);
                GSkinState State;
                State.Surface = &Target;
                State.Text = Strings;
                if (Kind)
                    Gel.OnPaint_GCombo(&Cbo, &State);
                else
                    Gel.OnPaint_GButton(&Btn, &State);
                if (c.Painted)
                {
                    // One pixel decides, since the failure path fills the whole target, this
                    // corner included.
                    EXPECT_NE(Target.Get(0, 0), kMagenta);
                }
                else
                {
                    EXPECT_TRUE(SkinPixels(Target) == std::vector<uint32_t>(64, kMagenta));
                }
            }
}

// Unlike buttons and combo boxes, a header whose off-screen surface cannot be made leaves the
// target untouched instead of turning it magenta.
TEST_F(Painters, AnyHeaderRectangle)
{
    struct Case
    {
        const char *Name;
        GRegion Rect;
        bool Painted;
    };
    // From INT_MIN to INT_MAX the width is 2^32, which a 32-bit int cannot hold, and the inverted
    // extremes overflow in the other direction. A plain int subtraction would be undefined
    // behaviour for both, which a sanitizer build reports.
    const Case Cases[] = {
        {"1 x 1", GRegion(2, 2, 2, 2), true},
        {"1 high", GRegion(0, 3, 7, 3), true},
        {"2 x 2", GRegion(0, 0, 1, 1), true},
        {"5 x 5: empty content area", GRegion(0, 0, 4, 4), true},
        {"very wide", GRegion(-10000, 0, 9999, 19), true},
        {"empty", GRegion(3, 3, 2, 2), false},
        {"inverted", GRegion(6, 6, 1, 1), false},
        {"huge", GRegion(0, 0, 20000, 20000), false},
        {"extreme edges", GRegion(INT_MIN, INT_MIN, INT_MAX, INT_MAX), false},
        {"inverted extremes", GRegion(INT_MAX, INT_MAX, INT_MIN, INT_MIN), false},
    };
    GelSkin Gel(App);
    for (const Case &c : Cases)
        for (int Value = 0; Value < 2; Value++)
        {
            SCOPED_TRACE(std::string(c.Name) + (Value ? ", down" : ""));
            GMemDC Target(8, 8, 32);
            SkinFill(Target, kCanary);
            GSkinState State;
            State.Surface = &Target;
            State.Rect = c.Rect;
            GListColumn Col("Name", &Box);
            Col.Value(Value);
            Gel.OnPaint_GListColumn(&Col, &State);
            // Compared in the failing cases as well, so the painter may not normalise or clip the
            // caller's rectangle in place.
            EXPECT_EQ(State.Rect, c.Rect);
            GRegion Vis = c.Rect;
            GRegion Surf(0, 0, 7, 7);
            bool Any = false;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    if (Target.Get(x, y) != kCanary)
                        Any = true;
            if (c.Painted)
            {
                // The rectangle may start left of the target: -10000 to 9999 becomes 0 to 7. The
                // check then reads the first pixel that is really visible.
                Vis.Bound(&Surf);
                EXPECT_NE(Target.Get(Vis.x1, Vis.y1), kCanary);
            }
            else
            {
                EXPECT_FALSE(Any) << "nothing to copy";
            }
        }
}

} // namespace
