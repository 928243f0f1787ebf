// The application object, views and list column headers of the stand-in host.
#include "host/View.h"

#include <atomic>

#include "host/Surface.h"

namespace
{

std::atomic<GApp *> TheApp(nullptr);

// Nominal pixel height of the application's fonts, box and real alike: the
// size of a typical desktop GUI font.
const int kAppFontPx = 13;

// Left indent of a list column header's name, in pixels.
const int kColumnIndent = 3;

int ClampToInt(long long v)
{
    if (v > 0x7FFFFFFF)
        return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF - 1)
        return -0x7FFFFFFF - 1;
    return (int)v;
}

} // namespace

// ---------------------------------------------------------------------------
// GApp

// The newest application object is the one ObjInstance reports; destroying
// it leaves none.
GApp::GApp(bool boxFonts)
    : NormalFont(new GFont(kAppFontPx, false, boxFonts)),
      BoldFont(new GFont(kAppFontPx, true, boxFonts))
{
    TheApp.store(this);
}

GApp::~GApp()
{
    GApp *self = this;
    TheApp.compare_exchange_strong(self, nullptr);
    delete NormalFont;
    delete BoldFont;
}

GApp *GApp::ObjInstance()
{
    return TheApp.load();
}

// ---------------------------------------------------------------------------
// GView

GView::GView() : Pos(), Client(), Font(0), Val(0), IsEnabled(true), HasFocus(false) {}

GView::~GView() {}

void GView::SetPos(const GRegion &r)
{
    Pos = r;
    Client = GRegion(0, 0, r.X() - 1, r.Y() - 1);
}

// ---------------------------------------------------------------------------
// GListColumn

GListColumn::GListColumn(const char *name, GFont *font) : Val(0), Txt(0)
{
    if (!name)
        return;
    if (!font && GApp::ObjInstance())
        font = GApp::ObjInstance()->NormalFont;
    Txt = new GDisplayString(font, name);
}

GListColumn::~GListColumn()
{
    delete Txt;
}

// The font's colours and transparency are restored after the draw, so a
// shared font leaves the header as it came.
void GListColumn::OnPaint_Content(GSurface *s, GRegion &r, bool selected)
{
    (void)selected;
    if (!Txt || !s)
        return;
    GFont *f = Txt->GetFont();
    if (!f)
    {
        Txt->Draw(s, r.x1, r.y1, &r);
        return;
    }
    COLOUR fore = f->Fore(), back = f->Back();
    bool trans = f->Transparent();
    f->Transparent(true);
    f->Colour(0x000000, back);
    long long x = (long long)r.x1 + kColumnIndent;
    long long y = (long long)r.y1 + (((long long)r.y2 - r.y1 + 1 - Txt->Y()) >> 1);
    Txt->Draw(s, ClampToInt(x), ClampToInt(y), &r);
    f->Colour(fore, back);
    f->Transparent(trans);
}
