// The gel style on real widgets: loaded by name from the build, widgets
// grabbed under the offscreen platform and their faces compared with what
// the gel painters give through the stand-in host for the same size and
// state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTableWidget>
#include <QtMath>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GelSkin.h"
#include "host/Host.h"
#include "host/TestHooks.h"

namespace
{

QStyle *Gel()
{
    static QStyle *s = QStyleFactory::create(QStringLiteral("gel"));
    return s;
}

// The painters' own window colour (system colour 7): faces compared with the
// painters are shown on it, so that their anti-aliased corners meet the same
// background.
const QRgb kBase = 0xFFD8D8D8;

QPalette PlainPalette(QRgb Button = kBase)
{
    QPalette p = Gel()->standardPalette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    {
        p.setColor(g, QPalette::Button, QColor::fromRgb(Button));
        p.setColor(g, QPalette::Window, QColor::fromRgb(kBase));
    }
    return p;
}

// A top-level window holding the widget under test, gel style, plain palette,
// shown on the offscreen platform's screen.
struct Window
{
    QWidget Top;
    explicit Window(QRgb Button = kBase)
    {
        Top.setStyle(Gel());
        Top.setPalette(PlainPalette(Button));
        Top.resize(400, 300);
    }
    template <class W> W *Add(W *w, QRect r)
    {
        w->setParent(&Top);
        w->setStyle(Gel());
        w->setGeometry(r);
        return w;
    }
    void Show()
    {
        Top.show();
        QApplication::processEvents();
    }
    // What the screen shows of w: the window's backing store, where the
    // widgets paint themselves on every repaint (grab() paints them afresh
    // into a pixmap instead).
    QImage OnScreen(QWidget *w)
    {
        QApplication::processEvents();
        QImage Shot = Top.screen()->grabWindow(Top.winId()).toImage().convertToFormat(QImage::Format_ARGB32);
        return Shot.copy(QRect(w->mapTo(&Top, QPoint(0, 0)), w->size()));
    }
};

QImage Grab(QWidget *w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The painter's picture of a host surface as a QImage (opaque).
QImage FromHost(GSurface &s)
{
    QImage img(s.X(), s.Y(), QImage::Format_ARGB32);
    for (int y = 0; y < s.Y(); y++)
        for (int x = 0; x < s.X(); x++)
            img.setPixel(x, y, 0xFF000000u | (s.Get(x, y) & 0xFFFFFF));
    return img;
}

// A skin made as the host makes it, from system colour 7 = Base.
std::unique_ptr<GelSkin> SkinOf(QRgb Base)
{
    TestHook_SetSysColour(7, Base & 0xFFFFFF);
    std::unique_ptr<GelSkin> s(new GelSkin(GApp::ObjInstance()));
    TestHook_ResetSysColours();
    return s;
}

// Runs Paint with a skin made as the host makes it from system colour 7 =
// Base, the colour still set while it paints (the painters fill their
// off-screen surfaces with it).
void WithBase(QRgb Base, const std::function<void(GelSkin &)> &Paint)
{
    TestHook_SetSysColour(7, Base & 0xFFFFFF);
    {
        GelSkin Skin(GApp::ObjInstance());
        Paint(Skin);
    }
    TestHook_ResetSysColours();
}

// The button painter through the stand-in host, without text: a W x H
// button of base colour Base in the given state.
QImage ThePainterButton(int W, int H, bool Down, bool Default, bool Enabled, QRgb Base)
{
    GMemDC Out(W, H, 32);
    WithBase(Base, [&](GelSkin &Skin) {
        GButton b;
        b.SetPos(GRegion(0, 0, W - 1, H - 1));
        b.Enabled(Enabled);
        b.Default(Default);
        b.Value(Down ? 1 : 0);
        GSkinState St;
        St.Surface = &Out;
        Skin.OnPaint_GButton(&b, &St);
    });
    return FromHost(Out);
}

// The button face (DrawBtn) of base colour Base at Scale for a W x H
// button, drawn over an opaque Backdrop colour.
QImage PainterButton(int W, int H, bool Down, bool Default, bool Enabled, QRgb Base = kBase, double Scale = 1.0,
                     QRgb Backdrop = kBase)
{
    std::unique_ptr<GelSkin> Skin = SkinOf(Base);
    GMemDC Mem(W, H, 32);
    Mem.Colour(Backdrop & 0xFFFFFF, 24);
    Mem.Rectangle();
    GButton b;
    b.SetPos(GRegion(0, 0, W - 1, H - 1));
    b.Enabled(Enabled);
    Skin->DrawBtn(&b, &Mem, Down, Default, Scale);
    return FromHost(Mem);
}

// The combo box painter without text: face, separator, arrow.
QImage PainterCombo(int W, int H, bool Enabled, QRgb Base = kBase)
{
    GMemDC Out(W, H, 32);
    WithBase(Base, [&](GelSkin &Skin) {
        GCombo c;
        c.SetPos(GRegion(0, 0, W - 1, H - 1));
        c.Enabled(Enabled);
        GSkinState St;
        St.Surface = &Out;
        Skin.OnPaint_GCombo(&c, &St);
    });
    return FromHost(Out);
}

// The list column header painter without a name.
QImage PainterHeader(int W, int H, bool Down)
{
    std::unique_ptr<GelSkin> Skin = SkinOf(kBase);
    GMemDC Out(W, H, 32);
    GListColumn Col(nullptr, nullptr);
    Col.Value(Down ? 1 : 0);
    GSkinState St;
    St.Surface = &Out;
    St.Rect = GRegion(0, 0, W - 1, H - 1);
    Skin->OnPaint_GListColumn(&Col, &St);
    return FromHost(Out);
}

int ChannelDiff(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                      std::abs(qBlue(a) - qBlue(b))});
}

// Compares Got (at Origin) with Want outside the Skip rectangles, pixel for
// pixel. Returns a description of the first difference, or "".
std::string CompareFace(const QImage &Got, QPoint Origin, const QImage &Want, const std::vector<QRect> &Skip = {})
{
    for (int y = 0; y < Want.height(); y++)
        for (int x = 0; x < Want.width(); x++)
        {
            bool Skipped = false;
            for (const QRect &r : Skip)
                Skipped = Skipped || r.contains(x, y);
            if (Skipped)
                continue;
            QRgb g = Got.pixel(Origin.x() + x, Origin.y() + y), w = Want.pixel(x, y);
            if (g != w)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): got " +
                       QString::number(g, 16).toStdString() + ", painter " + QString::number(w, 16).toStdString();
        }
    return "";
}

bool ValidPremultiplied(const QImage &img)
{
    for (int y = 0; y < img.height(); y++)
    {
        const QRgb *Row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); x++)
        {
            int a = qAlpha(Row[x]);
            if (qRed(Row[x]) > a || qGreen(Row[x]) > a || qBlue(Row[x]) > a)
                return false;
        }
    }
    return true;
}

QImage DrawAt(double Ratio, QSize Logical, const std::function<void(QPainter &, QRect)> &Draw);
void DrawButton(QPainter &p, QRect r, bool Down = false, bool Default = false);

TEST(GelStyle, LoadsByNameOverFusion)
{
    ASSERT_NE(Gel(), nullptr);
    EXPECT_TRUE(QStyleFactory::keys().contains(QStringLiteral("gel"), Qt::CaseInsensitive));
    std::unique_ptr<QStyle> Upper(QStyleFactory::create(QStringLiteral("GEL")));
    ASSERT_NE(Upper, nullptr);
    QProxyStyle *Proxy = qobject_cast<QProxyStyle *>(Gel());
    ASSERT_NE(Proxy, nullptr);
    ASSERT_NE(Proxy->baseStyle(), nullptr);
    EXPECT_EQ(Proxy->baseStyle()->objectName().toLower(), QStringLiteral("fusion"));
}

// Real push buttons in their states against the button painter through the
// stand-in host, on palettes whose Window and Button colours agree (the
// style's own palette among them): the painter fills its surface with the
// base colour and draws the face onto it, the style draws the face over the
// window's background, and every pixel is the same, the anti-aliased rim
// included, both in a grab and on the screen. Only the label (and with the
// focus, the focus box) is Qt's and is left out.
TEST(GelStyle, PushButtonFacesEqualThePainter)
{
    struct Case
    {
        const char *Name;
        bool Down, Checked, Default, Enabled;
    } Cases[] = {
        {"normal", false, false, false, true},
        {"pressed", true, false, false, true},
        {"checked", false, true, false, true},
        {"default", false, false, true, true},
        {"default pressed", true, false, true, true},
        {"disabled", false, false, false, false},
    };
    const std::pair<const char *, QPalette> Palettes[] = {
        {"plain palette", PlainPalette()},
        {"the style's palette", Gel()->standardPalette()},
    };
    const int W = 75, H = 23;
    for (const auto &Pal : Palettes)
        for (const Case &c : Cases)
        {
            SCOPED_TRACE(std::string(Pal.first) + ", " + c.Name);
            Window Win;
            Win.Top.setPalette(Pal.second);
            QPushButton *b = Win.Add(new QPushButton(QStringLiteral("OK")), QRect(10, 10, W, H));
            b->setCheckable(c.Checked);
            b->setChecked(c.Checked);
            b->setDefault(c.Default);
            b->setEnabled(c.Enabled);
            Win.Show();
            b->setDown(c.Down);
            QImage Got = Grab(b);
            ASSERT_EQ(Got.size(), QSize(W, H));

            QStyleOptionButton o;
            o.initFrom(b);
            QRgb Base = o.palette.color(QPalette::Button).rgb();
            ASSERT_EQ(Base, o.palette.color(QPalette::Window).rgb());
            QImage Want = ThePainterButton(W, H, c.Down || c.Checked, c.Default, c.Enabled, Base);
            QSize t = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
            QRect Label = QRect(QPoint((W - t.width()) / 2 - 3, (H - t.height()) / 2 - 1), t + QSize(7, 3))
                              .intersected(QRect(0, 0, W, H));
            EXPECT_EQ(CompareFace(Got, QPoint(0, 0), Want, {Label}), "");
            EXPECT_EQ(CompareFace(Win.OnScreen(b), QPoint(0, 0), Want, {Label}), "") << "on the screen";
            // A repaint of the left half only: the right half's rim still
            // shows the face, the left half's is the window's again.
            b->repaint(QRect(0, 0, W / 2, H));
            EXPECT_EQ(CompareFace(Win.OnScreen(b), QPoint(0, 0), Want, {Label}), "") << "repainted in part";
            // The label is there, in the palette's text colour.
            bool Text = false;
            for (int y = Label.top(); y <= Label.bottom(); y++)
                for (int x = Label.left(); x <= Label.right(); x++)
                    Text = Text || ChannelDiff(Got.pixel(x, y), Want.pixel(x, y)) > 24;
            EXPECT_TRUE(Text);
        }
}

// The focus box of the button painter: 0xB4B4B4 round the text, where the
// painter puts it for a text of the label's size.
TEST(GelStyle, PushButtonFocusBoxIsThePainters)
{
    const int W = 75, H = 23;
    for (bool Down : {false, true})
    {
        SCOPED_TRACE(Down ? "pressed" : "raised");
        Window Win;
        QPushButton *b = Win.Add(new QPushButton(QStringLiteral("Apply")), QRect(10, 10, W, H));
        Win.Show();
        QApplication::setActiveWindow(&Win.Top);
        b->setFocus();
        b->setDown(Down);
        ASSERT_TRUE(b->hasFocus());
        QImage Got = Grab(b);

        QSize t = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
        std::unique_ptr<GelSkin> Skin = SkinOf(kBase);
        GApp App(true);
        GDisplayString Text(App.NormalFont, "x", t.width(), t.height());
        GDisplayString *Texts[] = {&Text};
        GButton Btn;
        Btn.SetPos(GRegion(0, 0, W - 1, H - 1));
        Btn.Focus(true);
        Btn.Value(Down ? 1 : 0);
        GMemDC Out(W, H, 32);
        GSkinState St;
        St.Surface = &Out;
        St.Text = Texts;
        Skin->OnPaint_GButton(&Btn, &St);

        int Box = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
            {
                bool Painter = (Out.Get(x, y) & 0xFFFFFF) == 0xB4B4B4;
                bool Style = (Got.pixel(x, y) & 0xFFFFFF) == 0xB4B4B4;
                if (Painter)
                {
                    Box++;
                    EXPECT_TRUE(Style) << "focus box pixel (" << x << ", " << y << ") missing";
                }
            }
        EXPECT_GT(Box, 2 * t.width());
    }
}

TEST(GelStyle, ComboBoxFaceEqualsThePainter)
{
    const int W = 100, H = 22;
    for (bool Enabled : {true, false})
    {
        SCOPED_TRACE(Enabled ? "enabled" : "disabled");
        Window Win;
        QComboBox *c = Win.Add(new QComboBox, QRect(10, 10, W, H));
        c->addItems({QStringLiteral("First"), QStringLiteral("Second")});
        c->setEnabled(Enabled);
        // Without the focus box of the shown window's focus widget.
        c->setFocusPolicy(Qt::NoFocus);
        Win.Show();
        QImage Got = Grab(c);
        ASSERT_EQ(Got.size(), QSize(W, H));
        QImage Want = PainterCombo(W, H, Enabled);
        // The text area (8 .. 74) holds Qt's label.
        const std::vector<QRect> Text = {QRect(QPoint(6, 2), QPoint(76, 19))};
        EXPECT_EQ(CompareFace(Got, QPoint(0, 0), Want, Text), "");
        EXPECT_EQ(CompareFace(Win.OnScreen(c), QPoint(0, 0), Want, Text), "") << "on the screen";
        // The label's edit field is the painter's text area.
        QStyleOptionComboBox o;
        o.initFrom(c);
        EXPECT_EQ(Gel()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c),
                  QRect(QPoint(8, 0), QPoint(74, 21)));
    }
}

// An editable combo box keeps a working line edit, inside a field of the
// palette's base colour, and its drop-down zone is the painter's.
TEST(GelStyle, EditableComboBoxKeepsItsLineEdit)
{
    const int W = 120, H = 26;
    Window Win;
    QComboBox *c = Win.Add(new QComboBox, QRect(10, 10, W, H));
    c->setEditable(true);
    c->addItems({QStringLiteral("alpha"), QStringLiteral("beta")});
    Win.Show();
    QApplication::setActiveWindow(&Win.Top);
    c->lineEdit()->setFocus();
    c->lineEdit()->selectAll();
    for (char ch : std::string("gel"))
    {
        QKeyEvent Press(QEvent::KeyPress, Qt::Key_A + (ch - 'a'), Qt::NoModifier, QString(QChar(ch)));
        QApplication::sendEvent(c->lineEdit(), &Press);
    }
    EXPECT_EQ(c->currentText(), QStringLiteral("gel"));

    QRect Edit = c->lineEdit()->geometry();
    QStyleOptionComboBox o;
    o.initFrom(c);
    o.editable = true;
    EXPECT_EQ(Edit, Gel()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c));
    EXPECT_LE(Edit.right(), W - 22 - 3);

    QImage Got = Grab(c);
    QImage Want = PainterCombo(W, H, true);
    // Right of the field: the face, the separator and the arrow.
    EXPECT_EQ(CompareFace(Got, QPoint(0, 0), Want, {QRect(0, 0, W - 22 - 2, H)}), "");
    QRgb Base = c->palette().color(QPalette::Base).rgb();
    EXPECT_EQ(Got.pixel(Edit.right() - 2, Edit.bottom() - 1) & 0xFFFFFF, Base & 0xFFFFFF);
}

// A table's header: a sorted section (Qt's sort arrow stays) and a pressed
// one, against the list column header painter (a column without a name).
TEST(GelStyle, HeaderSectionsEqualThePainter)
{
    const int W = 80;
    Window Win;
    QTableWidget *t = Win.Add(new QTableWidget(3, 3), QRect(0, 0, 3 * W + 40, 120));
    t->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Kind")});
    QHeaderView *h = t->horizontalHeader();
    h->setStyle(Gel());
    t->verticalHeader()->setStyle(Gel());
    for (int i = 0; i < 3; i++)
        h->resizeSection(i, W);
    t->setSortingEnabled(true);
    t->sortByColumn(0, Qt::AscendingOrder);
    Win.Show();
    int H = h->height();
    ASSERT_GT(H, 8);

    // Press section 1 and keep the button down while grabbing.
    QPoint At(h->sectionViewportPosition(1) + W / 2, H / 2);
    QMouseEvent Press(QEvent::MouseButtonPress, At, h->viewport()->mapToGlobal(At), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(h->viewport(), &Press);
    QImage Got = Grab(h->viewport());
    QMouseEvent Release(QEvent::MouseButtonRelease, At, h->viewport()->mapToGlobal(At), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(h->viewport(), &Release);

    for (int Section : {0, 1, 2})
    {
        SCOPED_TRACE(Section);
        int x0 = h->sectionViewportPosition(Section);
        QImage Want = PainterHeader(W, H, Section == 1);
        // Qt's label and sort arrow lie inside the content area.
        QRect Content(QPoint(2, 2), QPoint(W - 3, H - 3));
        EXPECT_EQ(CompareFace(Got, QPoint(x0, 0), Want, {Content}), "");
        // The content area's left columns are still the bar (the pressed
        // shadow included).
        QRect Left(0, 0, 4, H);
        EXPECT_EQ(CompareFace(Got, QPoint(x0, 0), Want, {QRect(4, 0, W, H)}), "") << "left edge";
        (void)Left;
    }
}

// A palette's Button colour is the gel's base colour.
TEST(GelStyle, PaletteChangeRecolours)
{
    const int W = 75, H = 23;
    Window Win;
    QPushButton *b = Win.Add(new QPushButton(QString()), QRect(10, 10, W, H));
    Win.Show();
    QImage Before = Grab(b);
    QPalette p = b->palette();
    p.setColor(QPalette::Button, QColor(0x30, 0x50, 0xA0));
    b->setPalette(p);
    QImage After = Grab(b);
    EXPECT_EQ(CompareFace(Before, QPoint(0, 0), PainterButton(W, H, false, false, true)), "");
    QImage Blue = PainterButton(W, H, false, false, true, 0xFF3050A0);
    // Rows below the hard middle edge show the new base colour.
    EXPECT_EQ(After.pixel(W / 2, H / 2 + 2), Blue.pixel(W / 2, H / 2 + 2));
    EXPECT_NE(After.pixel(W / 2, H / 2 + 2), Before.pixel(W / 2, H / 2 + 2));
    // The face over the window's colour, as the painter draws it over that.
    EXPECT_EQ(CompareFace(After, QPoint(0, 0), Blue), "");
}

// A translucent window (transparent window colour) shows the face, opaque,
// with only its anti-aliased corners letting the desktop through.
TEST(GelStyle, TranslucentWindowShowsTheFace)
{
    const int W = 75, H = 23;
    Window Win;
    Win.Top.setAttribute(Qt::WA_TranslucentBackground);
    QPalette p = Win.Top.palette();
    p.setColor(QPalette::Window, Qt::transparent);
    Win.Top.setPalette(p);
    QPushButton *b = Win.Add(new QPushButton(QString()), QRect(10, 10, W, H));
    Win.Show();
    QImage Got = Win.Top.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(qAlpha(Got.pixel(0, 0)), 0) << "the window is not translucent";
    QImage Want = PainterButton(W, H, false, false, true);
    int Opaque = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
        {
            QRgb g = Got.pixel(10 + x, 10 + y);
            ASSERT_TRUE(qRed(g) <= qAlpha(g) && qGreen(g) <= qAlpha(g) && qBlue(g) <= qAlpha(g));
            if (qAlpha(g) == 255)
            {
                Opaque++;
                ASSERT_EQ(g, Want.pixel(x, y)) << x << ", " << y;
            }
        }
    EXPECT_GT(Opaque, (W - 2) * (H - 2));
    EXPECT_LT(qAlpha(Got.pixel(10, 10)), 255);
    (void)b;
}

// The backdrop decides how a face is shown. Over one opaque colour (in
// either 32-bit format, at ratio 1 and 2, the same face over two colours in
// turn) it is the painter's face over that colour, pixel for pixel; over
// anything else (a gradient, one pixel of another colour under the rim, a
// translucent colour) it is the face with alpha, composited by Qt, the
// backdrop showing unchanged where the face leaves it, and every pixel a
// valid premultiplied value.
TEST(GelStyle, BackdropDecidesHowTheFaceIsShown)
{
    const int W = 75, H = 23;
    const QRgb Dark = 0xFF204060;
    auto Flat = [](QRgb c) { return [c](int, int) { return c; }; };
    struct Case
    {
        const char *Name;
        double Ratio;
        QImage::Format Format;
        std::function<QRgb(int, int)> Backdrop; // device pixel -> premultiplied colour
        bool Uniform;
    } Cases[] = {
        {"window colour", 1.0, QImage::Format_ARGB32_Premultiplied, Flat(kBase), true},
        {"another colour, RGB32", 1.0, QImage::Format_RGB32, Flat(Dark), true},
        {"window colour at ratio 2", 2.0, QImage::Format_ARGB32_Premultiplied, Flat(kBase), true},
        {"another colour at ratio 2", 2.0, QImage::Format_RGB32, Flat(Dark), true},
        {"gradient", 1.0, QImage::Format_ARGB32_Premultiplied,
         [](int x, int y) { return qRgb(150 + x, 200 - 3 * y, 90 + x / 2); }, false},
        {"one corner pixel differs", 1.0, QImage::Format_RGB32,
         [](int x, int y) { return x == W - 1 && y == 0 ? 0xFF00A000u : kBase; }, false},
        {"translucent colour", 1.0, QImage::Format_ARGB32_Premultiplied, Flat(0x80404040u), false},
        {"gradient at ratio 2", 2.0, QImage::Format_ARGB32_Premultiplied,
         [](int x, int y) { return qRgb(150 + x / 2, 200 - y, 90); }, false},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        const int Wd = (int)(W * c.Ratio), Hd = (int)(H * c.Ratio);
        QImage Under(Wd, Hd, c.Format);
        for (int y = 0; y < Hd; y++)
            for (int x = 0; x < Wd; x++)
                reinterpret_cast<QRgb *>(Under.scanLine(y))[x] = c.Backdrop(x, y);
        Under.setDevicePixelRatio(c.Ratio);
        QImage Got = Under;
        {
            QPainter p(&Got);
            DrawButton(p, QRect(0, 0, W, H));
        }
        Got.setDevicePixelRatio(1.0);
        if (c.Uniform)
        {
            QImage Want = PainterButton(Wd, Hd, false, false, true, kBase, c.Ratio, c.Backdrop(0, 0));
            EXPECT_EQ(CompareFace(Got.convertToFormat(QImage::Format_ARGB32), QPoint(0, 0), Want), "");
            continue;
        }
        QImage Want = Under;
        {
            QPainter p(&Want);
            p.drawImage(QPointF(0, 0), DrawAt(c.Ratio, QSize(W, H), [](QPainter &q, QRect r) { DrawButton(q, r); }));
        }
        Want.setDevicePixelRatio(1.0);
        EXPECT_EQ(CompareFace(Got, QPoint(0, 0), Want), "");
        EXPECT_EQ(Got.pixel(Wd - 1, 0), Under.pixel(Wd - 1, 0)) << "the top right corner is the backdrop's";
        EXPECT_TRUE(ValidPremultiplied(Got));
    }
}

// Draws a control of logical size r at device-pixel ratio Ratio onto a
// transparent image of the device size.
QImage DrawAt(double Ratio, QSize Logical, const std::function<void(QPainter &, QRect)> &Draw)
{
    QImage img(qCeil(Logical.width() * Ratio - 1e-6), qCeil(Logical.height() * Ratio - 1e-6),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(Ratio);
    img.fill(0);
    QPainter p(&img);
    Draw(p, QRect(QPoint(0, 0), Logical));
    p.end();
    return img;
}

void DrawButton(QPainter &p, QRect r, bool Down, bool Default)
{
    QStyleOptionButton o;
    o.rect = r;
    o.palette = PlainPalette();
    o.state = QStyle::State_Enabled | (Down ? QStyle::State_Sunken : QStyle::State_Raised);
    o.features = Default ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
    Gel()->drawControl(QStyle::CE_PushButtonBevel, &o, &p, nullptr);
}

// At ratio 2 the face is painted at device resolution: twice the size, the
// painter's own scaled picture, with edges no 2 x 2 upscale could give.
TEST(GelStyle, RatioTwoIsCrispNotAnUpscale)
{
    const int W = 75, H = 23;
    QImage One = DrawAt(1.0, QSize(W, H), [](QPainter &p, QRect r) { DrawButton(p, r); });
    QImage Two = DrawAt(2.0, QSize(W, H), [](QPainter &p, QRect r) { DrawButton(p, r); });
    ASSERT_EQ(Two.size(), QSize(2 * W, 2 * H));

    // Full pixels equal the skin's face at scale 2.
    QImage Want = PainterButton(2 * W, 2 * H, false, false, true, kBase, 2.0);
    QImage Opaque = Two.convertToFormat(QImage::Format_ARGB32);
    Opaque.setDevicePixelRatio(1.0);
    for (int y = 0; y < 2 * H; y++)
        for (int x = 0; x < 2 * W; x++)
        {
            if (qAlpha(Opaque.pixel(x, y)) == 255)
            {
                ASSERT_EQ(Opaque.pixel(x, y), Want.pixel(x, y)) << x << ", " << y;
            }
        }

    // A painter that scales by 2 on a ratio-1 image (a zoomed view, a
    // widget rendered into a large image) gets the same crisp face.
    QImage Zoomed(2 * W, 2 * H, QImage::Format_ARGB32_Premultiplied);
    Zoomed.fill(0);
    {
        QPainter p(&Zoomed);
        p.scale(2, 2);
        DrawButton(p, QRect(0, 0, W, H));
    }
    QImage TwoAtOne = Two;
    TwoAtOne.setDevicePixelRatio(1.0);
    EXPECT_EQ(Zoomed, TwoAtOne);

    // Not an upscale: many 2 x 2 blocks are not one colour.
    int Mixed = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
        {
            QRgb a = Two.pixel(2 * x, 2 * y);
            if (Two.pixel(2 * x + 1, 2 * y) != a || Two.pixel(2 * x, 2 * y + 1) != a ||
                Two.pixel(2 * x + 1, 2 * y + 1) != a)
                Mixed++;
        }
    EXPECT_GT(Mixed, 2 * (W + H));

    // Proportions: the outline is two device pixels wide at the middle of
    // the left side (one at ratio 1), the face starts after it.
    QRgb Outline = 0xFF727272;
    EXPECT_EQ(One.pixel(0, H / 2), Outline);
    EXPECT_NE(One.pixel(1, H / 2), Outline);
    EXPECT_EQ(Two.pixel(0, H), Outline);
    EXPECT_EQ(Two.pixel(1, H), Outline);
    EXPECT_NE(Two.pixel(2, H), Outline);
    // The hard middle edge stays at the middle of the face.
    auto EdgeRow = [](const QImage &img, int x) {
        int Best = 0, Row = -1;
        for (int y = 1; y < img.height(); y++)
        {
            int d = ChannelDiff(img.pixel(x, y), img.pixel(x, y - 1));
            if (d > Best)
            {
                Best = d;
                Row = y;
            }
        }
        return Row;
    };
    EXPECT_NEAR(EdgeRow(Two, W), 2 * EdgeRow(One, W / 2), 1);
}

// Every face, in every state, at ratios 1, 1.25, 1.5 and 2, over a
// transparent background: valid premultiplied pixels only, an opaque face
// (a translucent window shows it), transparent outer corners.
TEST(GelStyle, FacesAreValidPremultipliedAtEveryRatio)
{
    struct Kind
    {
        const char *Name;
        std::function<void(QPainter &, QRect, bool)> Draw;
    } Kinds[] = {
        {"button", [](QPainter &p, QRect r, bool Down) { DrawButton(p, r, Down, false); }},
        {"default button", [](QPainter &p, QRect r, bool Down) { DrawButton(p, r, Down, true); }},
        {"combo box",
         [](QPainter &p, QRect r, bool Editable) {
             QStyleOptionComboBox o;
             o.rect = r;
             o.palette = PlainPalette();
             o.state = QStyle::State_Enabled;
             o.editable = Editable;
             Gel()->drawComplexControl(QStyle::CC_ComboBox, &o, &p, nullptr);
         }},
        {"header",
         [](QPainter &p, QRect r, bool Down) {
             QStyleOptionHeader o;
             o.rect = r;
             o.palette = PlainPalette();
             o.state = QStyle::State_Enabled | (Down ? QStyle::State_Sunken : QStyle::State_None);
             Gel()->drawControl(QStyle::CE_HeaderSection, &o, &p, nullptr);
         }},
    };
    for (const Kind &k : Kinds)
        for (double Ratio : {1.0, 1.25, 1.5, 2.0})
            for (bool Flag : {false, true})
            {
                SCOPED_TRACE(std::string(k.Name) + " at " + std::to_string(Ratio) + (Flag ? " (flag)" : ""));
                QImage img = DrawAt(Ratio, QSize(80, 24), [&](QPainter &p, QRect r) { k.Draw(p, r, Flag); });
                int Bad = 0;
                for (int y = 0; y < img.height(); y++)
                {
                    const QRgb *Row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
                    for (int x = 0; x < img.width(); x++)
                    {
                        int a = qAlpha(Row[x]);
                        if (qRed(Row[x]) > a || qGreen(Row[x]) > a || qBlue(Row[x]) > a)
                            Bad++;
                    }
                }
                EXPECT_EQ(Bad, 0);
                EXPECT_EQ(qAlpha(img.pixel(img.width() / 2, img.height() / 2)), 255);
                bool Header = std::string(k.Name) == "header";
                EXPECT_EQ(qAlpha(img.pixel(0, 0)), Header ? 255 : 0);
            }
}

// Whatever a program hands the style: something sensible is drawn (Fusion's
// drawing where the skin cannot), nothing crashes, and no pixel is the
// painters' magenta failure fill.
TEST(GelStyle, BadInputTable)
{
    struct Case
    {
        const char *Name;
        std::function<void(QPainter &)> Draw;
        bool WantsFace; // the gel face must show at the target's centre
    };
    auto Button = [](QRect r) {
        QStyleOptionButton o;
        o.rect = r;
        o.palette = PlainPalette();
        o.state = QStyle::State_Enabled;
        o.text = QStringLiteral("OK");
        return o;
    };
    const Case Cases[] = {
        {"empty rect", [&](QPainter &p) { auto o = Button(QRect(5, 5, 0, 0)); Gel()->drawControl(QStyle::CE_PushButton, &o, &p); }, false},
        {"negative rect", [&](QPainter &p) { auto o = Button(QRect(40, 20, -30, -12)); Gel()->drawControl(QStyle::CE_PushButton, &o, &p); }, false},
        {"1 x 1 rect", [&](QPainter &p) { auto o = Button(QRect(3, 3, 1, 1)); Gel()->drawControl(QStyle::CE_PushButton, &o, &p); }, false},
        {"huge button", [&](QPainter &p) { auto o = Button(QRect(-4000, -4000, 9000, 8000)); Gel()->drawControl(QStyle::CE_PushButton, &o, &p); }, true},
        {"huge header", [&](QPainter &p) {
             QStyleOptionHeader o; o.rect = QRect(0, 0, 70000, 1000); o.palette = PlainPalette();
             Gel()->drawControl(QStyle::CE_HeaderSection, &o, &p); }, true},
        {"huge combo box at ratio 2", [&](QPainter &p) {
             QStyleOptionComboBox o; o.rect = QRect(-10, -10, 6000, 3000); o.palette = PlainPalette();
             QImage Hi(128, 48, QImage::Format_ARGB32_Premultiplied); Hi.setDevicePixelRatio(2.0); Hi.fill(0);
             { QPainter q(&Hi); Gel()->drawComplexControl(QStyle::CC_ComboBox, &o, &q); }
             p.drawImage(QPointF(0, 0), Hi); }, true},
        {"null widget, real button", [&](QPainter &p) { auto o = Button(QRect(0, 0, 64, 24)); Gel()->drawControl(QStyle::CE_PushButton, &o, &p, nullptr); }, true},
        {"wrong option for a button", [&](QPainter &p) {
             QStyleOption o; o.rect = QRect(0, 0, 64, 24); o.palette = PlainPalette();
             Gel()->drawControl(QStyle::CE_PushButton, &o, &p);
             Gel()->drawPrimitive(QStyle::PE_PanelButtonCommand, &o, &p); }, false},
        {"wrong option for a combo box", [&](QPainter &p) {
             QStyleOptionComplex o; o.rect = QRect(0, 0, 64, 24); o.palette = PlainPalette();
             Gel()->drawComplexControl(QStyle::CC_ComboBox, &o, &p);
             Gel()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxArrow); }, false},
        {"wrong option for a header", [&](QPainter &p) {
             QStyleOptionButton o = Button(QRect(0, 0, 64, 24));
             Gel()->drawControl(QStyle::CE_HeaderSection, &o, &p); }, false},
        {"translucent palette", [&](QPainter &p) {
             QStyleOptionButton o = Button(QRect(0, 0, 64, 24));
             o.palette.setColor(QPalette::Button, QColor(40, 120, 200, 60));
             o.palette.setColor(QPalette::ButtonText, QColor(0, 0, 0, 80));
             Gel()->drawControl(QStyle::CE_PushButton, &o, &p); }, true},
        {"null painter", [&](QPainter &) {
             auto o = Button(QRect(0, 0, 64, 24));
             Gel()->drawPrimitive(QStyle::PE_PanelButtonCommand, &o, nullptr);
             Gel()->drawControl(QStyle::CE_PushButton, &o, nullptr);
             QStyleOptionComboBox c; c.rect = o.rect;
             Gel()->drawComplexControl(QStyle::CC_ComboBox, &c, nullptr);
             QStyleOptionHeader h; h.rect = o.rect;
             Gel()->drawControl(QStyle::CE_HeaderSection, &h, nullptr); }, false},
    };
    for (const Case &c : Cases)
    {
        SCOPED_TRACE(c.Name);
        QImage img(64, 24, QImage::Format_ARGB32_Premultiplied);
        img.fill(0);
        {
            QPainter p(&img);
            c.Draw(p);
        }
        for (int y = 0; y < img.height(); y++)
            for (int x = 0; x < img.width(); x++)
            {
                QRgb px = img.pixel(x, y);
                ASSERT_NE(px & 0xFFFFFF, 0xFF00FFu) << "magenta at " << x << ", " << y;
                ASSERT_TRUE(qRed(px) <= qAlpha(px) && qGreen(px) <= qAlpha(px) && qBlue(px) <= qAlpha(px));
            }
        if (c.WantsFace)
        {
            EXPECT_EQ(qAlpha(img.pixel(12, 12)), 255);
        }

        // The same onto a recording device (no raster memory), then played
        // back: the face is a picture like any other.
        QPicture Pic;
        {
            QPainter p(&Pic);
            c.Draw(p);
        }
        QImage Back(64, 24, QImage::Format_ARGB32_Premultiplied);
        Back.fill(0);
        {
            QPainter p(&Back);
            Pic.play(&p);
        }
        if (c.WantsFace)
        {
            EXPECT_EQ(Back.pixel(12, 12), img.pixel(12, 12));
        }
    }
}

// Faces drawn on several threads at once (each keeps its own face cache and
// skins) are the faces of the main thread.
TEST(GelStyle, ThreadsDrawTheSameFaces)
{
    auto Picture = [](int i) {
        QImage img = DrawAt(i % 2 ? 2.0 : 1.0, QSize(60 + i % 5, 22), [&](QPainter &p, QRect r) {
            QStyleOptionButton o;
            o.rect = r;
            o.palette = PlainPalette(i % 3 ? kBase : 0xFF3050A0);
            o.state = QStyle::State_Enabled | (i % 4 ? QStyle::State_Raised : QStyle::State_Sunken);
            Gel()->drawPrimitive(QStyle::PE_PanelButtonCommand, &o, &p, nullptr);
            QStyleOptionHeader h;
            h.rect = r.adjusted(0, 0, 0, -4);
            h.palette = o.palette;
            h.state = QStyle::State_Enabled;
            Gel()->drawControl(QStyle::CE_HeaderSection, &h, &p, nullptr);
        });
        return img;
    };
    const int Count = 24;
    std::vector<QImage> Want;
    for (int i = 0; i < Count; i++)
        Want.push_back(Picture(i));
    std::vector<QImage> Got(4 * Count);
    std::vector<std::thread> Threads;
    for (int t = 0; t < 4; t++)
        Threads.emplace_back([&, t] {
            for (int i = 0; i < Count; i++)
                Got[t * Count + i] = Picture((i + 7 * t) % Count);
        });
    for (std::thread &t : Threads)
        t.join();
    for (int t = 0; t < 4; t++)
        for (int i = 0; i < Count; i++)
            EXPECT_EQ(Got[t * Count + i], Want[(i + 7 * t) % Count]) << "thread " << t << ", picture " << i;
}

// Run only on a scaled screen (ctest starts it with QT_SCALE_FACTOR 1.25,
// 1.5 and 2): a real button grabbed at the screen's ratio is a face of the
// device size, every pixel the skin's face at that scale over the window's
// colour.
TEST(GelStyleOnScaledScreen, ButtonFaceAtTheScreensRatio)
{
    const int W = 75, H = 23;
    Window Win;
    QPushButton *b = Win.Add(new QPushButton(QString()), QRect(9, 9, W, H));
    b->setDefault(true);
    Win.Show();
    qreal Ratio = b->devicePixelRatioF();
    ASSERT_GT(Ratio, 1.0) << "run with QT_SCALE_FACTOR above 1";
    QPixmap Shot = b->grab();
    EXPECT_EQ(Shot.devicePixelRatio(), Ratio);
    QImage Got = Shot.toImage().convertToFormat(QImage::Format_ARGB32);
    Got.setDevicePixelRatio(1.0);
    QImage Face = DrawAt(Ratio, QSize(W, H), [](QPainter &p, QRect r) { DrawButton(p, r, false, true); });
    Face.setDevicePixelRatio(1.0);
    ASSERT_EQ(Got.size(), Face.size());
    EXPECT_EQ(Got.width(), qCeil(W * Ratio - 1e-6));
    QImage Want = PainterButton(Got.width(), Got.height(), false, true, true, kBase, Ratio);
    EXPECT_EQ(CompareFace(Got, QPoint(0, 0), Want), "");
    // The default outline is the ratio's width: round(2 x Ratio) device
    // pixels of 0x282828 at the middle of the left side.
    int Dark = 0;
    while (Dark < Got.width() && (Got.pixel(Dark, Got.height() / 2) & 0xFFFFFF) == 0x282828)
        Dark++;
    EXPECT_NEAR(Dark, 2 * Ratio, 1.0);

    // In the window the button's corner (9, 9) may lie between device
    // pixels (13.5 at ratio 1.5): the face fills the whole device pixels
    // the button owns there, copied one to one, not resampled.
    QImage Whole = Win.Top.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    Whole.setDevicePixelRatio(1.0);
    auto Round = [](double v) { return (int)std::floor(v + 0.5); };
    int At = Round(9 * Ratio), Wd = Round((9 + W) * Ratio) - At, Hd = Round((9 + H) * Ratio) - At;
    QImage WantThere = PainterButton(Wd, Hd, false, true, true, kBase, Ratio);
    EXPECT_EQ(CompareFace(Whole, QPoint(At, At), WantThere), "");
}

} // namespace

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Qt 5's offscreen platform never deletes its screen (a QScreen, its
// platform screen, their private parts and a guarded pointer to it), a leak
// of Qt's own at exit; the leak sanitizer is told these allocation sites,
// nothing of the style's.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:libqoffscreen.so\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QObject::QObject\n";
}
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::addLibraryPath(QStringLiteral(GEL_PLUGIN_DIR));
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
