// Many drawing threads at once. Eight threads build and fill paths with
// every brush under both rules, anti-aliased and whole-pixel, and paint
// every state of the three controls through one shared engine, each with
// controls, fonts, texts and surfaces of its own, while the others do the
// same in another order. Every picture must equal the one painted before on
// one thread.
//
// The thread-sanitizer build runs this file on its own, so that a data race
// in the engine, the painters or the host is reported even when it leaves
// the pictures intact.
#include <stdio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GPath.h"
#include "GelSkin.h"
#include "skin_support.h"

namespace
{

const int kThreads = 8;

typedef std::vector<uint32_t> Picture;

// The fonts one thread lays its texts out in: box text, and real text when
// the host has a face (box text otherwise).
struct ThreadFonts
{
    GFont Box{13, false, true};
    GFont Real{13, false, false};
};

// One picture: painted into surfaces of its own, returned as pixels, with
// the picture of the untouched surface beside it.
struct Scene
{
    std::string Name;
    std::function<Picture(ThreadFonts &, Picture &Blank)> Paint;
};

// --- Fills ------------------------------------------------------------------

const int kFillW = 64, kFillH = 48;

// Every channel and the alpha vary, so blends show in every byte.
void Background(GSurface &s)
{
    for (int y = 0; y < s.Y(); y++)
    {
        uint8_t *r = s[y];
        for (int x = 0; x < s.X(); x++)
            for (int b = 0; b < 4; b++)
                r[4 * x + b] = (uint8_t)(x * (3 + b) + y * (5 + 2 * b) + (b == 3 ? 128 : 0));
    }
}

// Shapes with curves, several figures, self-intersection, and parts off
// every edge of the surface.
void Shape(GPath &p, int Which)
{
    switch (Which)
    {
    case 0: p.Rectangle(3.25, 2.5, 40.75, 30.125); break;
    case 1: {
        GRectF r(2, 3, 60, 44);
        p.RoundRect(r, 8);
        break;
    }
    case 2: p.Circle(30, 24, 17.3); break;
    case 3: p.Ellipse(32, 22, 28, 13); break;
    case 4:  // five-pointed star
        p.MoveTo(32, 2);
        p.LineTo(45, 44);
        p.LineTo(10, 17);
        p.LineTo(54, 17);
        p.LineTo(19, 44);
        p.Close();
        break;
    case 5:  // nested squares
        p.Rectangle(4, 4, 44, 40);
        p.Rectangle(14, 12, 34, 30);
        break;
    case 6:  // curves
        p.MoveTo(5, 40);
        p.QuadBezierTo(20, -10, 40, 30);
        p.CubicBezierTo(50, 50, 70, 0, 30, 10);
        p.Close();
        break;
    case 7: p.Circle(58, 42, 20); break;
    case 8: p.Circle(-4, -6.5, 21); break;
    }
}
const int kShapes = 9;

const char *const kBrushNames[] = {"solid", "solid alpha 128", "linear gel", "linear diagonal", "radial"};
const int kBrushes = 5;

std::unique_ptr<GBrush> MakeBrush(int Which)
{
    GBlendStop Gel[] = {{0.0, 0xFFFDFDFD}, {0.5, 0xFFECECEC}, {0.501, 0xFFD8D8D8}, {1.0, 0xFFFFFFFF}};
    GBlendStop Three[] = {{0.0, 0xFF2040C0}, {0.4, 0x80FF8000}, {1.0, 0xFF10E010}};
    GBlendStop Shade[] = {{0.3, 0x00585858}, {1.0, 0x80585858}};
    GPointF a(0, 2), b(0, 46), c(4, 4), d(60, 40), Centre(32, 24), Rim(4, 4);
    switch (Which)
    {
    case 0: return std::unique_ptr<GBrush>(new GSolidBrush(0xFF3366CC));
    case 1: return std::unique_ptr<GBrush>(new GSolidBrush(0x80CC3300));
    case 2: return std::unique_ptr<GBrush>(new GLinearBlendBrush(a, b, 4, Gel));
    case 3: return std::unique_ptr<GBrush>(new GLinearBlendBrush(c, d, 3, Three));
    default: return std::unique_ptr<GBrush>(new GRadialBlendBrush(Centre, Rim, 2, Shade));
    }
}

void AddFillScenes(std::vector<Scene> &Out)
{
    const double Offsets[][2] = {{0, 0}, {3, 2}, {-2.5, 1.25}};
    for (int Shp = 0; Shp < kShapes; Shp++)
        for (int Brush = 0; Brush < kBrushes; Brush++)
            for (int Rule = 0; Rule < 2; Rule++)
                for (bool Aa : {true, false})
                    for (const double *o : Offsets)
                    {
                        // The offsets on a few shapes only.
                        if ((o[0] != 0 || o[1] != 0) && Shp % 3 != 1)
                            continue;
                        double Dx = o[0], Dy = o[1];
                        char Name[128];
                        snprintf(Name, sizeof(Name), "fill shape %d %s %s %s offset (%g, %g)", Shp,
                                 kBrushNames[Brush], Rule ? "non-zero" : "even-odd",
                                 Aa ? "anti-aliased" : "whole-pixel", Dx, Dy);
                        Out.push_back({Name,
                                       [=](ThreadFonts &, Picture &Blank) {
                                           GMemDC Dc(kFillW, kFillH, 32);
                                           Background(Dc);
                                           Blank = SkinPixels(Dc);
                                           GPath p(Aa);
                                           Shape(p, Shp);
                                           p.FillRule = Rule;
                                           p.Mat.m[0] = Dx;
                                           p.Mat.m[1] = Dy;
                                           std::unique_ptr<GBrush> b = MakeBrush(Brush);
                                           p.Fill(&Dc, *b);
                                           return SkinPixels(Dc);
                                       }});
                    }
}

// --- Painters -----------------------------------------------------------------

const COLOUR kCanary = 0xFF123456;

// No text, box text or real text, laid out in the thread's own fonts.
enum TextKind
{
    kNoText,
    kBoxText,
    kRealText
};
const char *const kTextNames[] = {"no text", "box text", "real text"};

std::unique_ptr<GDisplayString> MakeText(ThreadFonts &f, TextKind Kind, const char *Str)
{
    if (Kind == kNoText)
        return nullptr;
    return std::unique_ptr<GDisplayString>(new GDisplayString(Kind == kBoxText ? &f.Box : &f.Real, Str));
}

// The control's picture: painted into a canary-filled target of its own.
Picture PaintView(GSkinEngine *Engine, GView &View, bool Combo, GDisplayString *Text, Picture &Blank)
{
    GMemDC Target(View.X(), View.Y(), 32);
    SkinFill(Target, kCanary);
    Blank = SkinPixels(Target);
    GDisplayString *Strings[] = {Text};
    GSkinState State;
    State.Surface = &Target;
    State.Text = Text ? Strings : 0;
    if (Combo)
        Engine->OnPaint_GCombo((GCombo *)&View, &State);
    else
        Engine->OnPaint_GButton((GButton *)&View, &State);
    return SkinPixels(Target);
}

void AddPainterScenes(std::vector<Scene> &Out, GSkinEngine *Engine)
{
    for (int Kind = kNoText; Kind <= kRealText; Kind++)
    {
        TextKind Text = (TextKind)Kind;

        // Buttons: pressed, default, enabled and focused in every combination.
        for (int State = 0; State < 16; State++)
        {
            bool Pressed = State & 1, Default = State & 2, Enabled = State & 4, Focus = State & 8;
            Out.push_back({std::string("button ") + (Pressed ? "pressed " : "") + (Default ? "default " : "") +
                               (Enabled ? "enabled " : "disabled ") + (Focus ? "focused " : "") + kTextNames[Text],
                           [=](ThreadFonts &f, Picture &Blank) {
                               GButton Btn;
                               Btn.SetFont(&f.Box);
                               Btn.SetPos(GRegion(0, 0, 74, 22));
                               Btn.Value(Pressed ? 1 : 0);
                               Btn.Default(Default);
                               Btn.Enabled(Enabled);
                               Btn.Focus(Focus);
                               std::unique_ptr<GDisplayString> T = MakeText(f, Text, "Apply");
                               return PaintView(Engine, Btn, false, T.get(), Blank);
                           }});
        }

        // Combo boxes: enabled and focused, wide and too narrow for text.
        for (int State = 0; State < 8; State++)
        {
            bool Enabled = State & 1, Focus = State & 2;
            int W = State & 4 ? 14 : 120;
            Out.push_back({std::string("combo ") + std::to_string(W) + " " + (Enabled ? "enabled " : "disabled ") +
                               (Focus ? "focused " : "") + kTextNames[Text],
                           [=](ThreadFonts &f, Picture &Blank) {
                               GCombo Cbo;
                               Cbo.SetFont(&f.Box);
                               Cbo.SetPos(GRegion(0, 0, W - 1, 21));
                               Cbo.Enabled(Enabled);
                               Cbo.Focus(Focus);
                               std::unique_ptr<GDisplayString> T = MakeText(f, Text, "Choice of many");
                               return PaintView(Engine, Cbo, true, T.get(), Blank);
                           }});
        }

        // List column headers, up and down, placed inside a larger target.
        for (int Down = 0; Down < 2; Down++)
        {
            Out.push_back({std::string("list column ") + (Down ? "down " : "up ") + kTextNames[Text],
                           [=](ThreadFonts &f, Picture &Blank) {
                               GFont *Font = Text == kRealText ? &f.Real : &f.Box;
                               GListColumn Col(Text == kNoText ? 0 : "Name", Font);
                               Col.Value(Down);
                               GMemDC Target(100, 30, 32);
                               SkinFill(Target, kCanary);
                               Blank = SkinPixels(Target);
                               GSkinState State;
                               State.Surface = &Target;
                               State.Rect = GRegion(5, 3, 84, 20);
                               Engine->OnPaint_GListColumn(&Col, &State);
                               return SkinPixels(Target);
                           }});
        }
    }
}

TEST(Threads, PicturesEqualThoseOfOneThread)
{
    GApp *App = SkinApp();
    TestHook_ResetSysColours();
    std::unique_ptr<GSkinEngine> Engine(CreateSkinEngine(App));
    ASSERT_NE(Engine, nullptr);

    std::vector<Scene> Scenes;
    AddFillScenes(Scenes);
    AddPainterScenes(Scenes, Engine.get());
    const int n = (int)Scenes.size();

    // One thread first. Every scene must change its surface, so that an
    // equal picture means an equal drawing.
    std::vector<Picture> Want(n);
    {
        ThreadFonts Fonts;
        for (int i = 0; i < n; i++)
        {
            Picture Blank;
            Want[i] = Scenes[i].Paint(Fonts, Blank);
            EXPECT_NE(Want[i], Blank) << Scenes[i].Name << " paints nothing";
        }
    }

    // Then all threads at once, released together: first all in the same
    // order, so that each scene's shared reads meet at the same time; then
    // each thread starting at another scene, so that different work
    // overlaps.
    std::vector<std::vector<std::string>> Wrong(kThreads);
    std::atomic<int> Ready(0);
    std::vector<std::thread> Pool;
    for (int t = 0; t < kThreads; t++)
        Pool.emplace_back([&, t] {
            ThreadFonts Fonts;
            Ready++;
            while (Ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < 2 * n; i++)
            {
                int k = i < n ? i : (i + t * n / kThreads) % n;
                Picture Blank;
                if (Scenes[k].Paint(Fonts, Blank) != Want[k])
                    Wrong[t].push_back(Scenes[k].Name);
            }
        });
    for (std::thread &th : Pool)
        th.join();

    for (int t = 0; t < kThreads; t++)
    {
        std::string List;
        for (const std::string &s : Wrong[t])
            List += "  " + s + "\n";
        EXPECT_TRUE(Wrong[t].empty()) << "thread " << t << " painted " << Wrong[t].size()
                                      << " pictures unlike those of one thread:\n"
                                      << List;
    }
    TestHook_ClearDraws();
}

}  // namespace
