// The application object, views and list column headers of the stand-in host.
#include "host/View.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "host/Surface.h"

namespace
{

// Living application objects, oldest first. Normally one; a second one (a
// test's own, say) shadows the first until it is destroyed.
std::mutex AppLock;
std::vector<GApp *> &Apps()
{
    static std::vector<GApp *> v;
    return v;
}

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

// Without memory a font is null, and an object that cannot be entered in
// the list of living ones is not the application object ObjInstance
// answers; no exception leaves the constructor.
GApp::GApp(bool boxFonts)
    : NormalFont(new (std::nothrow) GFont(kAppFontPx, false, boxFonts)),
      BoldFont(new (std::nothrow) GFont(kAppFontPx, true, boxFonts))
{
    std::lock_guard<std::mutex> g(AppLock);
    try
    {
        Apps().push_back(this);
    }
    catch (const std::bad_alloc &)
    {
    }
}

GApp::~GApp()
{
    {
        std::lock_guard<std::mutex> g(AppLock);
        std::vector<GApp *> &v = Apps();
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    delete NormalFont;
    delete BoldFont;
}

GApp *GApp::ObjInstance()
{
    std::lock_guard<std::mutex> g(AppLock);
    return Apps().empty() ? 0 : Apps().back();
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
    // Without memory for it the header has no name.
    Txt = new (std::nothrow) GDisplayString(font, name);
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
