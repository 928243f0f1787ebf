// gallery - renders the skin plug-in's controls into one PNG sheet.
//
// The program loads the plug-in exactly as a host does (dlopen, the factory
// "CreateSkinEngine" by name), makes stand-in controls of the stand-in host
// and has each one painted through the engine's virtual painters:
//
//   push buttons   75 x 23 and 140 x 23, in seven states
//   combo boxes    100 x 22 in four states, and the narrow widths 16 .. 26
//   list header    a row of four columns, one of them down
//   magnified      one button, nearest neighbour, x scale
//
// One such column of controls is drawn for the default base colour (system
// colour 7) and one more for every --base, side by side, since the gel
// colours derive from it. With --kind a single control is rendered alone.
//
// Exit status: 0 written, 1 plug-in or output failure, 2 bad options.
#include <dlfcn.h>
#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/Host.h"
#include "host/TestHooks.h"

namespace
{

const char *const kProgram = "gallery";
const char *const kFactory = "CreateSkinEngine";
const char *const kPluginFile = "dozuzozido.so";

// Sheet layout, in pixels.
const int kMargin = 12;          // around and between sections
const int kLabelX = 12;          // state labels
const int kControlX = 150;       // first control of a row
const int kColumnMin = 400;      // narrowest column of controls
const int kRowGap = 8;           // below each control row
const int kTitleGap = 6;         // below a section title
const int kLineHeight = 18;      // a title or label line
const int kMaxScale = 16;

const COLOUR kLabelColour = 0x000000;
const COLOUR kTitleColour = 0x303030;

enum Kind
{
    KindNone,
    KindButton,
    KindCombo,
    KindHeader,
};

struct Options
{
    std::string Output = "gallery.png";
    std::string Plugin;
    std::vector<COLOUR> Bases;
    int Scale = 0;            // 0: the default of the mode
    Kind Single = KindNone;
    int W = 0, H = 0;         // 0: the default of the kind
    bool Pressed = false, Default = false, Disabled = false, Focus = false;
    bool HasText = false;
    std::string Text;
};

void Usage(FILE *f)
{
    fprintf(f,
            "usage: %s [options]\n"
            "Renders the skin plug-in's push buttons, combo boxes and list headers into a PNG.\n"
            "\n"
            "  -o, --output FILE   PNG to write (default: gallery.png in the current folder)\n"
            "  --plugin PATH       the plug-in to load (default: %s beside this program)\n"
            "  --base COLOUR       another base colour (system colour 7), drawn as a further\n"
            "                      sheet beside the default one; 0xRRGGBB or #RRGGBB; repeatable\n"
            "  --scale N           magnification, 1..%d: of the enlarged button on the sheet\n"
            "                      (default 4), or of the single control (default 1)\n"
            "  --kind KIND         render one control alone: button, combo or header\n"
            "  --size WxH          its size (default 75x23, 100x22 or 80x20)\n"
            "  --state FLAGS       its state, comma-separated: pressed (down for a header),\n"
            "                      default, disabled, focus; or normal\n"
            "  --text TEXT         its text (an empty TEXT: none)\n"
            "  -h, --help          this text\n"
            "  --version           the version\n"
            "\n"
            "An option's value follows it as the next argument or after '=' (--output=FILE);\n"
            "long options may be shortened to any unambiguous beginning.\n"
            "\n"
            "Exit status: 0 written, 1 plug-in or output failure, 2 bad options.\n",
            kProgram, kPluginFile, kMaxScale);
}

// Reports a bad option and gives the exit status for it.
int BadOption(const std::string &Msg)
{
    fprintf(stderr, "%s: %s\n", kProgram, Msg.c_str());
    fprintf(stderr, "Try '%s --help'.\n", kProgram);
    return 2;
}

bool ParseColour(const char *s, COLOUR &c)
{
    const char *Digits = s;
    if (s[0] == '#')
        Digits = s + 1;
    else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        Digits = s + 2;
    else
        return false;
    if (!*Digits || strlen(Digits) > 6)
        return false;
    char *End = 0;
    errno = 0;
    unsigned long v = strtoul(Digits, &End, 16);
    if (errno || *End || v > 0xFFFFFF)
        return false;
    c = (COLOUR)v;
    return true;
}

bool ParseInt(const char *s, int Lo, int Hi, int &v)
{
    if (!*s)
        return false;
    char *End = 0;
    errno = 0;
    long n = strtol(s, &End, 10);
    if (errno || *End || n < Lo || n > Hi)
        return false;
    v = (int)n;
    return true;
}

bool ParseSize(const char *s, int &w, int &h)
{
    const char *x = strchr(s, 'x');
    if (!x)
        return false;
    std::string a(s, x - s);
    return ParseInt(a.c_str(), 1, 20000, w) && ParseInt(x + 1, 1, 20000, h);
}

bool ParseState(const std::string &s, Options &o)
{
    size_t Start = 0;
    while (Start <= s.size())
    {
        size_t End = s.find(',', Start);
        if (End == std::string::npos)
            End = s.size();
        std::string Flag = s.substr(Start, End - Start);
        if (Flag == "pressed" || Flag == "down")
            o.Pressed = true;
        else if (Flag == "default")
            o.Default = true;
        else if (Flag == "disabled")
            o.Disabled = true;
        else if (Flag == "focus" || Flag == "focused")
            o.Focus = true;
        else if (Flag != "normal")
            return false;
        Start = End + 1;
    }
    return true;
}

// Long options without a short form take codes above any character.
enum OptionCode
{
    OptPlugin = 256,
    OptBase,
    OptScale,
    OptKind,
    OptSize,
    OptState,
    OptText,
    OptVersion,
};

const struct option kLongOptions[] = {
    {"output", required_argument, 0, 'o'},
    {"plugin", required_argument, 0, OptPlugin},
    {"base", required_argument, 0, OptBase},
    {"scale", required_argument, 0, OptScale},
    {"kind", required_argument, 0, OptKind},
    {"size", required_argument, 0, OptSize},
    {"state", required_argument, 0, OptState},
    {"text", required_argument, 0, OptText},
    {"help", no_argument, 0, 'h'},
    {"version", no_argument, 0, OptVersion},
    {0, 0, 0, 0},
};

// "+": options end at the first operand, which is then reported in order,
// as an unknown option. ":": a missing value is told apart from an unknown
// option.
const char *const kShortOptions = "+:ho:";

// The long options that Token (--name or --name=value) abbreviates.
std::vector<std::string> LongMatches(const char *Token)
{
    std::string Name(Token + 2);
    Name = Name.substr(0, Name.find('='));
    std::vector<std::string> m;
    for (const struct option *o = kLongOptions; o->name; o++)
        if (!strncmp(o->name, Name.c_str(), Name.size()))
            m.push_back(std::string("--") + o->name);
    return m;
}

// What an option with a value says when the value is missing; Long tells
// --output from -o.
std::string NeedsValue(int Code, bool Long)
{
    switch (Code)
    {
    case 'o':
        return std::string("option ") + (Long ? "--output" : "-o") + " needs a file name";
    case OptPlugin:
        return "option --plugin needs a path";
    case OptBase:
        return "option --base needs a colour";
    case OptScale:
        return "option --scale needs a number";
    case OptKind:
        return "option --kind needs button, combo or header";
    case OptSize:
        return "option --size needs WxH";
    case OptState:
        return "option --state needs flags";
    default:
        return "option --text needs a text";
    }
}

// Parses argv into o with getopt_long, so that every option with a value
// takes it as the next argument or as --name=VALUE, and long names may be
// abbreviated. Returns -1 to go on, else the exit status.
int ParseArgs(int argc, char **argv, Options &o)
{
    bool SizeSet = false, StateSet = false;
    opterr = 0;
    for (;;)
    {
        // The argument being read: getopt_long steps optind past it.
        const char *Token = optind < argc ? argv[optind] : "";
        bool Long = !strncmp(Token, "--", 2);
        int Code = getopt_long(argc, argv, kShortOptions, kLongOptions, 0);
        if (Code == -1)
            break;
        const char *v = optarg;
        switch (Code)
        {
        case 'h':
            Usage(stdout);
            return 0;
        case OptVersion:
            printf("%s %s\n", kProgram, GALLERY_VERSION);
            return 0;
        case 'o':
            if (!*v)
                return BadOption(NeedsValue(Code, Long));
            o.Output = v;
            break;
        case OptPlugin:
            if (!*v)
                return BadOption(NeedsValue(Code, Long));
            o.Plugin = v;
            break;
        case OptBase: {
            COLOUR c;
            if (!ParseColour(v, c))
                return BadOption(std::string("bad colour '") + v + "' (expected 0xRRGGBB or #RRGGBB)");
            o.Bases.push_back(c);
            break;
        }
        case OptScale:
            if (!ParseInt(v, 1, kMaxScale, o.Scale))
                return BadOption(std::string("bad scale '") + v + "' (expected 1.." + std::to_string(kMaxScale) +
                                 ")");
            break;
        case OptKind: {
            std::string k = v;
            if (k == "button")
                o.Single = KindButton;
            else if (k == "combo")
                o.Single = KindCombo;
            else if (k == "header")
                o.Single = KindHeader;
            else
                return BadOption("bad kind '" + k + "' (expected button, combo or header)");
            break;
        }
        case OptSize:
            if (!ParseSize(v, o.W, o.H))
                return BadOption(std::string("bad size '") + v + "' (expected WxH, each 1..20000)");
            SizeSet = true;
            break;
        case OptState:
            if (!ParseState(v, o))
                return BadOption(std::string("bad state '") + v +
                                 "' (expected pressed, down, default, disabled, focus or normal)");
            StateSet = true;
            break;
        case OptText:
            o.Text = v;
            o.HasText = true;
            break;
        case ':':
            return BadOption(NeedsValue(optopt, Long));
        default: {
            // Unknown, ambiguous, or a value given to an option without one.
            if (!Long)
                return BadOption(std::string("unknown option '-") + (char)optopt + "'");
            std::vector<std::string> m = LongMatches(Token);
            if (m.size() > 1 && optopt == 0 && Token[2] != '=')
            {
                std::string List;
                for (size_t i = 0; i < m.size(); i++)
                    List += (i ? (i + 1 == m.size() ? " or " : ", ") : "") + m[i];
                return BadOption(std::string("ambiguous option '") + Token + "' (" + List + ")");
            }
            return BadOption(std::string("unknown option '") + Token + "'");
        }
        }
    }
    if (optind < argc)
        return BadOption(std::string("unknown option '") + argv[optind] + "'");
    if (o.Single == KindNone && (SizeSet || StateSet || o.HasText))
        return BadOption("--size, --state and --text describe a single control and need --kind");
    if (o.Single != KindNone && o.Bases.size() > 1)
        return BadOption("a single control takes at most one --base");
    return -1;
}

// The folder of this program, from /proc/self/exe; empty when unknown.
std::string ProgramFolder()
{
    char Buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", Buf, sizeof(Buf) - 1);
    if (n <= 0)
        return std::string();
    Buf[n] = 0;
    std::string p(Buf);
    size_t Slash = p.rfind('/');
    return Slash == std::string::npos ? std::string() : p.substr(0, Slash);
}

// The plug-in beside the program, else where an installed tree keeps it.
std::string DefaultPlugin()
{
    std::string Dir = ProgramFolder();
    if (Dir.empty())
        return kPluginFile;
    std::string Beside = Dir + "/" + kPluginFile;
    std::string Installed = Dir + "/../" GALLERY_LIBDIR "/" + kPluginFile;
    if (access(Beside.c_str(), F_OK) != 0 && access(Installed.c_str(), F_OK) == 0)
        return Installed;
    return Beside;
}

// --- Painting through the engine ------------------------------------------------

// Paints a view into its own off-screen picture of the view's size. The text
// is laid out in the view's font, as a host does before a paint; when the
// engine switches the font, the text is laid out again and painted anew.
void PaintView(GSkinEngine *Engine, Kind k, GView *View, const char *Text, GMemDC &Out)
{
    Out.Create(View->X(), View->Y(), 32);
    for (int Pass = 0; Pass < 2; Pass++)
    {
        GFont *Font = View->GetFont();
        GDisplayString *Str = Text ? new GDisplayString(Font, Text) : 0;
        GDisplayString *Strings[] = {Str};
        GSkinState State;
        State.Surface = &Out;
        State.Text = Str ? Strings : 0;
        if (k == KindButton)
            Engine->OnPaint_GButton((GButton *)View, &State);
        else
            Engine->OnPaint_GCombo((GCombo *)View, &State);
        delete Str;
        if (View->GetFont() == Font)
            break;
    }
}

void PaintButton(GSkinEngine *Engine, GApp *App, int W, int H, bool Pressed, bool Default, bool Disabled,
                 bool Focus, const char *Text, GMemDC &Out)
{
    GButton Btn;
    Btn.SetPos(GRegion(0, 0, W - 1, H - 1));
    Btn.SetFont(App->NormalFont);
    Btn.Value(Pressed ? 1 : 0);
    Btn.Default(Default);
    Btn.Enabled(!Disabled);
    Btn.Focus(Focus);
    PaintView(Engine, KindButton, &Btn, Text, Out);
}

void PaintCombo(GSkinEngine *Engine, GApp *App, int W, int H, bool Disabled, bool Focus, const char *Text,
                GMemDC &Out)
{
    GCombo Cbo;
    Cbo.SetPos(GRegion(0, 0, W - 1, H - 1));
    Cbo.SetFont(App->NormalFont);
    Cbo.Enabled(!Disabled);
    Cbo.Focus(Focus);
    PaintView(Engine, KindCombo, &Cbo, Text, Out);
}

struct HeaderColumn
{
    const char *Name;
    int Width;
    bool Down;
};

// A list's header row: every column painted onto one surface at its place.
void PaintHeaderRow(GSkinEngine *Engine, const std::vector<HeaderColumn> &Cols, int H, GMemDC &Out)
{
    int W = 0;
    for (const HeaderColumn &c : Cols)
        W += c.Width;
    Out.Create(W, H, 32);
    int x = 0;
    for (const HeaderColumn &c : Cols)
    {
        GListColumn Col(c.Name, 0);
        Col.Value(c.Down ? 1 : 0);
        GSkinState State;
        State.Surface = &Out;
        State.Rect = GRegion(x, 0, x + c.Width - 1, H - 1);
        Engine->OnPaint_GListColumn(&Col, &State);
        x += c.Width;
    }
}

// --- The sheet ------------------------------------------------------------------

// Copies Src onto Dst at (x, y), each pixel as a Scale x Scale block.
void BlitScaled(GSurface &Dst, int x, int y, GSurface &Src, int Scale)
{
    for (int sy = 0; sy < Src.Y(); sy++)
        for (int sx = 0; sx < Src.X(); sx++)
        {
            Dst.Colour(Src.Get(sx, sy) | 0xFF000000, 32);
            GRegion Block(x + sx * Scale, y + sy * Scale, x + sx * Scale + Scale - 1, y + sy * Scale + Scale - 1);
            Dst.Rectangle(&Block);
        }
}

// One column of the sheet for one engine, its left edge at X0. Without a
// destination surface (and engine) it only measures: Height() afterwards is
// the column's height either way.
class SheetColumn
{
    GSkinEngine *Engine;
    GApp *App;
    GSurface *Dst;
    int X0, Y;
    int Scale;

public:
    SheetColumn(GSkinEngine *e, GApp *a, GSurface *d, int x0, int scale)
        : Engine(e), App(a), Dst(d), X0(x0), Y(kMargin), Scale(scale) {}

    int Height() const { return Y; }

    void Label(const std::string &Text, int x, int y, COLOUR c)
    {
        if (!Dst)
            return;
        GFont *f = App->NormalFont;
        GDisplayString s(f, Text.c_str());
        COLOUR Fore = f->Fore(), Back = f->Back();
        bool Trans = f->Transparent();
        f->Transparent(true);
        f->Colour(c, KivColour(7));
        s.Draw(Dst, X0 + x, y);
        f->Colour(Fore, Back);
        f->Transparent(Trans);
    }

    void Title(const std::string &Text)
    {
        Label(Text, kLabelX, Y, kTitleColour);
        Y += kLineHeight + kTitleGap;
    }

    void Place(GMemDC &Pic, int x, int y)
    {
        if (Dst)
            Dst->Blit(X0 + x, y, &Pic);
    }

    void Draw(COLOUR Base)
    {
        char Name[64];
        snprintf(Name, sizeof(Name), "base 0x%06X", (unsigned)Base);
        Title(Name);

        struct ButtonState
        {
            const char *Label;
            bool Pressed, Default, Disabled, Focus, Text;
        };
        const ButtonState States[] = {
            {"normal", false, false, false, false, true},
            {"default", false, true, false, false, true},
            {"pressed", true, false, false, false, true},
            {"default + pressed", true, true, false, false, true},
            {"disabled", false, false, true, false, true},
            {"focused", false, false, false, true, true},
            {"without text", false, false, false, false, false},
        };
        Title("Push buttons");
        for (const ButtonState &s : States)
        {
            if (Dst)
            {
                GMemDC Small, Wide;
                PaintButton(Engine, App, 75, 23, s.Pressed, s.Default, s.Disabled, s.Focus, s.Text ? "OK" : 0,
                            Small);
                PaintButton(Engine, App, 140, 23, s.Pressed, s.Default, s.Disabled, s.Focus,
                            s.Text ? "Apply changes" : 0, Wide);
                Label(s.Label, kLabelX, Y + 4, kLabelColour);
                Place(Small, kControlX, Y);
                Place(Wide, kControlX + 75 + kMargin, Y);
            }
            Y += 23 + kRowGap;
        }
        Y += kMargin - kRowGap;

        struct ComboState
        {
            const char *Label;
            bool Disabled, Focus;
            const char *Text;
        };
        const ComboState Combos[] = {
            {"normal", false, false, "Combo box"},
            {"focused", false, true, "Combo box"},
            {"disabled", true, false, "Combo box"},
            {"text too long", false, true, "A text far too long for the box"},
        };
        Title("Combo boxes");
        for (const ComboState &c : Combos)
        {
            if (Dst)
            {
                GMemDC Pic;
                PaintCombo(Engine, App, 100, 22, c.Disabled, c.Focus, c.Text, Pic);
                Label(c.Label, kLabelX, Y + 3, kLabelColour);
                Place(Pic, kControlX, Y);
            }
            Y += 22 + kRowGap;
        }
        Label("widths 16 to 26", kLabelX, Y + 3, kLabelColour);
        int x = kControlX;
        for (int w : {16, 20, 25, 26})
        {
            if (Dst)
            {
                GMemDC Pic;
                PaintCombo(Engine, App, w, 22, false, true, "Item", Pic);
                Place(Pic, x, Y);
            }
            x += w + kMargin;
        }
        Y += 22 + kRowGap + kMargin - kRowGap;

        Title("List header (\"Size\" down)");
        const std::vector<HeaderColumn> Cols = {
            {"Name", 120, false}, {"Size", 60, true}, {"Type", 80, false}, {"Modified", 110, false}};
        if (Dst)
        {
            GMemDC Row;
            PaintHeaderRow(Engine, Cols, 20, Row);
            Place(Row, kLabelX, Y);
        }
        Y += 20 + kMargin;

        Title("Default button, x" + std::to_string(Scale));
        if (Dst)
        {
            GMemDC Big;
            PaintButton(Engine, App, 75, 23, false, true, false, true, "OK", Big);
            BlitScaled(*Dst, X0 + kLabelX, Y, Big, Scale);
        }
        Y += 23 * Scale + kMargin;
    }
};

int ColumnWidth(int Scale)
{
    int Magnified = kLabelX + 75 * Scale + kMargin;
    return Magnified > kColumnMin ? Magnified : kColumnMin;
}

// --- Output ----------------------------------------------------------------------

// Writes the surface as an opaque 8-bit RGB PNG: the alpha bytes of the
// off-screen surfaces are not part of the picture on a screen.
bool WritePng(const std::string &Path, GSurface &s)
{
    int W = s.X(), H = s.Y();
    std::vector<uint8_t> Buf((size_t)W * H * 3);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
        {
            COLOUR c = s.Get(x, y);
            uint8_t *b = &Buf[((size_t)y * W + x) * 3];
            b[0] = (uint8_t)(c >> 16);
            b[1] = (uint8_t)(c >> 8);
            b[2] = (uint8_t)c;
        }
    png_image Img;
    memset(&Img, 0, sizeof(Img));
    Img.version = PNG_IMAGE_VERSION;
    Img.width = (png_uint_32)W;
    Img.height = (png_uint_32)H;
    Img.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&Img, Path.c_str(), 0, Buf.data(), 0, 0))
    {
        fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, Path.c_str(), Img.message);
        return false;
    }
    return true;
}

std::string Shown(const std::string &Path)
{
    char *Abs = realpath(Path.c_str(), 0);
    std::string s = Abs ? Abs : Path;
    free(Abs);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    Options Opt;
    int Status = ParseArgs(argc, argv, Opt);
    if (Status >= 0)
        return Status;
    if (Opt.Plugin.empty())
        Opt.Plugin = DefaultPlugin();

    // The picture's size, checked against the host's surface limit before
    // anything is loaded or painted.
    const bool Single = Opt.Single != KindNone;
    const int Scale = Opt.Scale ? Opt.Scale : Single ? 1 : 4;
    const size_t Columns = 1 + Opt.Bases.size();
    long long PicW, PicH;
    char Why[96] = "";
    if (Single)
    {
        if (!Opt.W)
        {
            Opt.W = Opt.Single == KindButton ? 75 : Opt.Single == KindCombo ? 100 : 80;
            Opt.H = Opt.Single == KindButton ? 23 : Opt.Single == KindCombo ? 22 : 20;
        }
        PicW = (long long)Opt.W * Scale;
        PicH = (long long)Opt.H * Scale;
        if (Scale > 1)
            snprintf(Why, sizeof(Why), " (a %d x %d control at scale %d)", Opt.W, Opt.H, Scale);
    }
    else
    {
        SheetColumn Measure(0, 0, 0, 0, Scale);
        Measure.Draw(0);
        PicW = (long long)ColumnWidth(Scale) * (long long)Columns;
        PicH = Measure.Height();
        snprintf(Why, sizeof(Why), " (%zu column%s at scale %d)", Columns, Columns > 1 ? "s" : "", Scale);
    }
    if (PicW * PicH > GMemDC::kMaxPixels)
    {
        fprintf(stderr, "%s: a %lld x %lld picture%s is too large: %lld pixels, the host's limit is %lld\n",
                kProgram, PicW, PicH, Why, PicW * PicH, GMemDC::kMaxPixels);
        return 1;
    }

    GApp App(false);

    void *Lib = dlopen(Opt.Plugin.c_str(), RTLD_NOW);
    if (!Lib)
    {
        fprintf(stderr, "%s: cannot load the plug-in %s: %s\n", kProgram, Opt.Plugin.c_str(), dlerror());
        return 1;
    }
    CreateSkinEngineFn Create = (CreateSkinEngineFn)dlsym(Lib, kFactory);
    if (!Create)
    {
        fprintf(stderr, "%s: the plug-in %s has no %s\n", kProgram, Opt.Plugin.c_str(), kFactory);
        dlclose(Lib);
        return 1;
    }

    GMemDC Sheet;
    bool Made = Sheet.Create((int)PicW, (int)PicH, 32);
    if (Made && Single)
    {
        if (!Opt.Bases.empty())
            TestHook_SetSysColour(7, Opt.Bases[0]);
        GSkinEngine *Engine = Create(&App);
        GMemDC Pic;
        const char *Text = 0;
        if (Opt.HasText)
            Text = Opt.Text.empty() ? 0 : Opt.Text.c_str();
        if (Opt.Single == KindButton)
            PaintButton(Engine, &App, Opt.W, Opt.H, Opt.Pressed, Opt.Default, Opt.Disabled, Opt.Focus,
                        Opt.HasText ? Text : "OK", Pic);
        else if (Opt.Single == KindCombo)
            PaintCombo(Engine, &App, Opt.W, Opt.H, Opt.Disabled, Opt.Focus, Opt.HasText ? Text : "Combo box", Pic);
        else
        {
            GListColumn Col(Opt.HasText ? Text : "Name", 0);
            Col.Value(Opt.Pressed ? 1 : 0);
            Pic.Create(Opt.W, Opt.H, 32);
            GSkinState State;
            State.Surface = &Pic;
            State.Rect = GRegion(0, 0, Pic.X() - 1, Pic.Y() - 1);
            Engine->OnPaint_GListColumn(&Col, &State);
        }
        delete Engine;
        Made = Pic.X() == Opt.W && Pic.Y() == Opt.H;
        if (Made)
            BlitScaled(Sheet, 0, 0, Pic, Scale);
    }
    else if (Made)
    {
        std::vector<COLOUR> Bases;
        Bases.push_back(KivColour(7));
        Bases.insert(Bases.end(), Opt.Bases.begin(), Opt.Bases.end());
        int ColW = ColumnWidth(Scale);
        for (size_t i = 0; i < Bases.size(); i++)
        {
            TestHook_SetSysColour(7, Bases[i]);
            GSkinEngine *Engine = Create(&App);
            GRegion Area((int)i * ColW, 0, (int)(i + 1) * ColW - 1, Sheet.Y() - 1);
            Sheet.Colour(Bases[i], 24);
            Sheet.Rectangle(&Area);
            SheetColumn Col(Engine, &App, &Sheet, (int)i * ColW, Scale);
            Col.Draw(Bases[i]);
            delete Engine;
        }
    }
    TestHook_ResetSysColours();
    dlclose(Lib);

    // Within the limit, only a failed allocation leaves a picture unmade.
    if (!Made)
    {
        fprintf(stderr, "%s: no memory for a %lld x %lld picture\n", kProgram, PicW, PicH);
        return 1;
    }
    if (!WritePng(Opt.Output, Sheet))
        return 1;
    printf("%s: wrote %s (%d x %d pixels)\n", kProgram, Shown(Opt.Output).c_str(), Sheet.X(), Sheet.Y());
    return 0;
}
