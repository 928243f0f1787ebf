// skinhost - a host program outside the project tree, built against the
// installed GelSkin package alone.
//
// It does what a toolkit does with a skin plug-in: it makes the application
// object, loads the plug-in by path (dlopen), resolves the factory
// CreateSkinEngine by its plain name, and has the engine paint a default push
// button, a combo box and a list column header, each into its own off-screen
// surface. The three pictures are written side by side as one PNG, on the
// host's window colour (system colour 7), 8 pixels apart:
//
//   x   8 ..  82   push button 75 x 23, the window's default, text "OK"
//   x  91 .. 190   combo box 100 x 22, text "Combo"
//   x 199 .. 278   list column header 80 x 20, "Name"
//   all from y 8; the picture is 287 x 39 pixels
//
//   skinhost OUTPUT.png [PLUGIN]
//
// PLUGIN defaults to GELSKIN_PLUGIN, the installed plug-in's path when the
// program was built (the CMake build sets it; a plain compiler line may pass
// -DGELSKIN_PLUGIN=...). Exit status: 0 written; 1 the plug-in cannot be
// loaded, has no factory, or the PNG cannot be written; 2 bad arguments.
#include <dlfcn.h>
#include <errno.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "host/Host.h"

namespace
{

const char *const kProgram = "skinhost";
const int kGap = 8;

// Has the engine paint a button or combo box into Out, a surface of the
// control's size. The text is laid out in the control's font, as a host does
// before a paint; a painter that switches the font (the default button's bold
// text) gets the text laid out again in the new font and paints anew.
template <class Control>
void PaintControl(GSkinEngine *Engine, void (GSkinEngine::*Paint)(Control *, GSkinState *), Control &Ctrl,
                  const char *Text, GMemDC &Out)
{
    Out.Create(Ctrl.X(), Ctrl.Y(), 32);
    for (int Pass = 0; Pass < 2; Pass++)
    {
        GFont *Font = Ctrl.GetFont();
        GDisplayString Str(Font, Text);
        GDisplayString *Strings[] = {&Str};
        GSkinState State;
        State.Surface = &Out;
        State.Text = Strings;
        (Engine->*Paint)(&Ctrl, &State);
        if (Ctrl.GetFont() == Font)
            break;
    }
}

// --- PNG output ------------------------------------------------------------------

// Writes the surface as an opaque 8-bit RGB PNG through libpng.
bool WritePng(const char *Path, GSurface &s)
{
    const int W = s.X(), H = s.Y();
    std::vector<uint8_t> Rgb((size_t)W * H * 3);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
        {
            COLOUR c = s.Get(x, y);
            uint8_t *p = &Rgb[((size_t)y * W + x) * 3];
            p[0] = (uint8_t)(c >> 16);
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)c;
        }

    png_image Image;
    memset(&Image, 0, sizeof Image);
    Image.version = PNG_IMAGE_VERSION;
    Image.width = (png_uint_32)W;
    Image.height = (png_uint_32)H;
    Image.format = PNG_FORMAT_RGB;
    bool Ok = png_image_write_to_file(&Image, Path, 0, Rgb.data(), W * 3, 0) != 0;
    if (!Ok)
    {
        fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, Path,
                Image.message[0] ? Image.message : strerror(errno));
        remove(Path);
    }
    png_image_free(&Image);
    return Ok;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef GELSKIN_PLUGIN
    const char *Plugin = GELSKIN_PLUGIN;
#else
    const char *Plugin = 0;
#endif
    if (argc < 2 || argc > 3 || (argc == 2 && !Plugin) || !argv[1][0])
    {
        fprintf(stderr, "usage: %s OUTPUT.png%s\n", kProgram, Plugin ? " [PLUGIN]" : " PLUGIN");
        return 2;
    }
    const char *Output = argv[1];
    if (argc == 3)
        Plugin = argv[2];

    GApp App(false); // real fonts when fontconfig finds one, else box text

    void *Lib = dlopen(Plugin, RTLD_NOW | RTLD_LOCAL);
    if (!Lib)
    {
        fprintf(stderr, "%s: cannot load the plug-in %s: %s\n", kProgram, Plugin, dlerror());
        return 1;
    }
    CreateSkinEngineFn Create = (CreateSkinEngineFn)dlsym(Lib, "CreateSkinEngine");
    if (!Create)
    {
        fprintf(stderr, "%s: %s is not a skin plug-in: it has no CreateSkinEngine\n", kProgram, Plugin);
        dlclose(Lib);
        return 1;
    }
    GSkinEngine *Engine = Create(&App);

    GButton Button;
    Button.SetPos(GRegion(0, 0, 74, 22));
    Button.SetFont(App.NormalFont);
    Button.Default(true);
    GMemDC ButtonPic;
    PaintControl(Engine, &GSkinEngine::OnPaint_GButton, Button, "OK", ButtonPic);

    GCombo Combo;
    Combo.SetPos(GRegion(0, 0, 99, 21));
    Combo.SetFont(App.NormalFont);
    GMemDC ComboPic;
    PaintControl(Engine, &GSkinEngine::OnPaint_GCombo, Combo, "Combo", ComboPic);

    GListColumn Column("Name");
    GMemDC HeaderPic(80, 20, 32);
    GSkinState State;
    State.Surface = &HeaderPic;
    State.Rect = GRegion(0, 0, HeaderPic.X() - 1, HeaderPic.Y() - 1);
    Engine->OnPaint_GListColumn(&Column, &State);

    delete Engine;
    dlclose(Lib);

    GSurface *Pics[] = {&ButtonPic, &ComboPic, &HeaderPic};
    int W = kGap, H = 0;
    for (GSurface *p : Pics)
    {
        W += p->X() + kGap;
        H = p->Y() > H ? p->Y() : H;
    }
    GMemDC Sheet(W, H + 2 * kGap, 32);
    Sheet.Colour(KivColour(7), 24);
    Sheet.Rectangle();
    int x = kGap;
    for (GSurface *p : Pics)
    {
        Sheet.Blit(x, kGap, p);
        x += p->X() + kGap;
    }

    if (!WritePng(Output, Sheet))
        return 1;
    printf("%s: wrote %s (%d x %d pixels)\n", kProgram, Output, Sheet.X(), Sheet.Y());
    return 0;
}
