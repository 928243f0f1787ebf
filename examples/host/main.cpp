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
// The picture is small, so the zlib stream holds stored (uncompressed) deflate
// blocks: no library beyond the package is needed.

uint32_t Crc32(const uint8_t *p, size_t n, uint32_t c = 0)
{
    c = ~c;
    while (n--)
    {
        c ^= *p++;
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void Put32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((uint8_t)(v >> s));
}

void Chunk(std::vector<uint8_t> &Png, const char *Type, const std::vector<uint8_t> &Data)
{
    Put32(Png, (uint32_t)Data.size());
    size_t Start = Png.size();
    Png.insert(Png.end(), Type, Type + 4);
    Png.insert(Png.end(), Data.begin(), Data.end());
    Put32(Png, Crc32(&Png[Start], Png.size() - Start));
}

// Writes the surface as an opaque 8-bit RGB PNG.
bool WritePng(const char *Path, GSurface &s)
{
    const int W = s.X(), H = s.Y();
    std::vector<uint8_t> Raw; // each row: filter type 0, then R, G, B per pixel
    for (int y = 0; y < H; y++)
    {
        Raw.push_back(0);
        for (int x = 0; x < W; x++)
        {
            COLOUR c = s.Get(x, y);
            Raw.push_back((uint8_t)(c >> 16));
            Raw.push_back((uint8_t)(c >> 8));
            Raw.push_back((uint8_t)c);
        }
    }

    std::vector<uint8_t> Z = {0x78, 0x01};
    for (size_t At = 0; At < Raw.size();)
    {
        size_t n = Raw.size() - At < 65535 ? Raw.size() - At : 65535;
        Z.push_back(At + n == Raw.size() ? 1 : 0); // last block flag, type "stored"
        Z.push_back((uint8_t)n);
        Z.push_back((uint8_t)(n >> 8));
        Z.push_back((uint8_t)~n);
        Z.push_back((uint8_t)(~n >> 8));
        Z.insert(Z.end(), Raw.begin() + At, Raw.begin() + At + n);
        At += n;
    }
    uint32_t A = 1, B = 0; // Adler-32 of the raw rows
    for (uint8_t v : Raw)
    {
        A = (A + v) % 65521;
        B = (B + A) % 65521;
    }
    Put32(Z, (B << 16) | A);

    std::vector<uint8_t> Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> Header;
    Put32(Header, (uint32_t)W);
    Put32(Header, (uint32_t)H);
    Header.insert(Header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter choice, no interlace
    Chunk(Png, "IHDR", Header);
    Chunk(Png, "IDAT", Z);
    Chunk(Png, "IEND", {});

    FILE *f = fopen(Path, "wb");
    bool Ok = f && fwrite(Png.data(), 1, Png.size(), f) == Png.size();
    if (f && fclose(f) != 0)
        Ok = false;
    if (!Ok)
    {
        fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, Path, strerror(errno));
        remove(Path);
    }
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
