// The host's application object, fonts, laid-out texts and controls, as far
// as a skin engine uses them.
//
// Text comes in two kinds, chosen by the font:
//  - box fonts (GFont(size, bold, true)) give deterministic text: a laid-out string is
//    a box of a given size that Draw fills with the fore colour. Used by tests
//    and golden images, which must not depend on the machine's fonts.
//  - real fonts (GFont(size, bold, false)) lay out and draw anti-aliased glyphs.
// Every Draw is recorded (TestHooks.h) so tests can see what was asked.
#ifndef HOST_VIEW_H
#define HOST_VIEW_H

#include "Export.h"
#include "Region.h"

class GSurface;
class GDisplayString;

// Colour state of a font: fore and back as 0x00RRGGBB, and whether the
// background of the glyph cells is left untouched.
class HOST_API GTypeFace
{
protected:
    COLOUR ForeCol, BackCol;
    bool Trans;

public:
    GTypeFace() : ForeCol(0), BackCol(0xFFFFFF), Trans(false) {}
    virtual ~GTypeFace() {}

    void Transparent(bool t) { Trans = t; }
    bool Transparent() const { return Trans; }
    void Colour(COLOUR fore, COLOUR back) { ForeCol = fore; BackCol = back; }
    COLOUR Fore() const { return ForeCol; }
    COLOUR Back() const { return BackCol; }
};

class HOST_API GFont : public GTypeFace
{
public:
    struct Impl;

private:
    Impl *d;
    int PxSize;   // nominal pixel height
    bool Bold;
    bool BoxText; // deterministic box font

public:
    GFont(int pxSize, bool bold, bool box);
    ~GFont() override;

    GFont(const GFont &) = delete;
    GFont &operator=(const GFont &) = delete;

    int PixelSize() const { return PxSize; }
    bool IsBold() const { return Bold; }
    bool IsBox() const { return BoxText; }
    // A real font whose face could be loaded (false for box fonts and for
    // real fonts without a face: those lay out as box text).
    bool HasFace() const;
    Impl *GetImpl() { return d; }
};

// A text laid out in a font: its size in pixels and how to draw it.
class HOST_API GDisplayString
{
public:
    struct Impl;

private:
    GFont *Font;
    char *Str;
    int Wid, Ht;
    Impl *d;

public:
    // Lays out utf8 in the font (box fonts: each character is
    // ceil(0.6 * size) wide, the text size high). Throws nothing: without
    // memory for its copy or layout the text is 0 x 0 and Text() is "".
    GDisplayString(GFont *f, const char *utf8);
    // Box text of an explicit size, whatever the font.
    GDisplayString(GFont *f, const char *utf8, int width, int height);
    ~GDisplayString();

    GDisplayString(const GDisplayString &) = delete;
    GDisplayString &operator=(const GDisplayString &) = delete;

    int X() const { return Wid; }
    int Y() const { return Ht; }
    GFont *GetFont() { return Font; }
    const char *Text() const { return Str ? Str : ""; }

    // Draws with the top-left of the text at (x, y) in the font's current
    // colours: fore for the glyphs, back for the cell unless the font is
    // transparent. Nothing outside clip (null: no clip) or the surface; an
    // empty or inverted clip draws nothing. x, y and clip are drawing
    // coordinates: the surface's origin applies to them as to Line. Box text
    // fills its whole box with the fore colour. The surface's current colour
    // and origin are left as they were. A text without a font (null f) lays
    // out as 0 x 0 and draws nothing; its draws are still recorded.
    void Draw(GSurface *s, int x, int y, GRegion *clip = 0);
};

class HOST_API GApp
{
public:
    GFont *NormalFont;  // the shared normal system font
    GFont *BoldFont;    // the shared bold system font

    // Makes the application object (normally one per process) with box
    // fonts (box true) or real fonts, both of 13 pixels. Throws nothing:
    // without memory a font is null, and an object that could not be
    // entered among the living ones is not what ObjInstance answers.
    explicit GApp(bool boxFonts = true);
    ~GApp();

    GApp(const GApp &) = delete;
    GApp &operator=(const GApp &) = delete;

    // The newest living application object, or null when there is none. A
    // second GApp shadows the first until it is destroyed.
    static GApp *ObjInstance();
};

class HOST_API GView
{
protected:
    GRegion Pos;        // position in the parent, inclusive edges
    GRegion Client;     // client area in the view's own coordinates
    GFont *Font;
    int Val;
    bool IsEnabled, HasFocus;

public:
    GView();
    virtual ~GView();

    // Position rectangle; the client area becomes (0, 0, w - 1, h - 1).
    void SetPos(const GRegion &r);
    const GRegion &GetPos() const { return Pos; }
    int X() const { return Pos.X(); }
    int Y() const { return Pos.Y(); }

    GFont *GetFont() { return Font; }
    void SetFont(GFont *f) { Font = f; }
    GRegion &ClientRect() { return Client; }

    int Value() const { return Val; }
    void Value(int v) { Val = v; }
    bool Enabled() const { return IsEnabled; }
    void Enabled(bool e) { IsEnabled = e; }
    bool Focus() const { return HasFocus; }
    void Focus(bool f) { HasFocus = f; }
};

class HOST_API GButton : public GView
{
    bool IsDefault;

public:
    GButton() : IsDefault(false) {}
    bool Default() const { return IsDefault; }
    void Default(bool d) { IsDefault = d; }
};

class HOST_API GCombo : public GView {};

// Control classes that appear only as painter arguments.
class HOST_API GText : public GView {};
class HOST_API GEdit : public GView {};
class HOST_API GCheckBox : public GView {};
class HOST_API GRadioGroup : public GView {};
class HOST_API GRadioButton : public GView {};
class HOST_API GTabView : public GView {};
class HOST_API GSlider : public GView {};
class HOST_API GBitmap : public GView {};
class HOST_API GProgress : public GView {};
class HOST_API GTree : public GView {};
class HOST_API GList : public GView {};

// One column header of a list.
class HOST_API GListColumn
{
protected:
    int Val;
    GDisplayString *Txt;    // owned; null without a name

public:
    // name may be null; font null uses the application's normal font (no
    // font at all when there is no application object).
    GListColumn(const char *name = 0, GFont *font = 0);
    virtual ~GListColumn();

    GListColumn(const GListColumn &) = delete;
    GListColumn &operator=(const GListColumn &) = delete;

    // Non-zero draws the header in the down look.
    int Value() const { return Val; }
    void Value(int v) { Val = v; }
    GDisplayString *GetText() { return Txt; }

    // Draws the header's content inside r on s: its name, left-aligned with a
    // 3-pixel indent and centred vertically, in 0x000000, transparent,
    // clipped to r: the text's top-left is (r.x1 + 3, r.y1 + floor((r.Y() -
    // text height) / 2)). The font's colours and transparency are restored
    // afterwards. The last argument is unused.
    virtual void OnPaint_Content(GSurface *s, GRegion &r, bool selected);
};

#endif
