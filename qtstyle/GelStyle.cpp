// GelStyle - push buttons, combo boxes and header sections in the gel look.
#include "GelStyle.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPaintDevice>
#include <QPixmap>
#include <QStyleOption>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <cmath>

using gel::FaceKind;

namespace
{

// Layout of the combo box face in logical pixels (the combo box painter's):
// the drop-down zone is the right 22 pixels, its separator at its left edge;
// the text starts 8 from the left and ends 3 before the zone.
const int kComboZone = 22;
const int kComboIndent = 8;
const int kComboGap = 3;
// Line edit of an editable combo box: a field inset 3 from the face's outer
// edges, ending 3 before the zone; the edit sits inside its one-pixel frame.
const int kFieldInset = 3;
// The focus box round a text, and the frame of an editable combo box's field.
const QRgb kFocusColour = 0xFFB4B4B4;
const QRgb kFieldFrame = 0xFFB4B4B4;
// Pressed push buttons show their label one pixel right and down.
const int kPressedShift = 1;

bool IsGelButton(const QStyleOption *opt)
{
    const QStyleOptionButton *b = qstyleoption_cast<const QStyleOptionButton *>(opt);
    return b && !(b->features & (QStyleOptionButton::Flat | QStyleOptionButton::CommandLinkButton));
}

// A one-pixel outline (logical pixels, inclusive edges) drawn as four fills,
// so that it is as many device pixels wide as the screen's ratio.
void DrawBox(QPainter *p, const QRect &r, QRgb Colour)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    QColor c = QColor::fromRgba(Colour);
    p->fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    if (r.height() > 1)
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    if (r.height() > 2)
    {
        p->fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), c);
        if (r.width() > 1)
            p->fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), c);
    }
}

// The painters' focus box round a text of size t at (x, y): columns x - 2 ..
// x + t.w + 1, rows y .. y + t.h - 2.
QRect FocusBox(int x, int y, QSize t)
{
    return QRect(QPoint(x - 2, y), QPoint(x + t.width() + 1, y + t.height() - 2));
}

// Floor of v / 2.
int HalfFloor(int v)
{
    return v >> 1;
}

// Set on a thread once reading a pixmap's pixels proved to copy the whole
// pixmap (a platform whose pixmaps are not plain raster images): that
// thread reads pixmaps no more. Initial-exec: in a library loaded with
// dlopen a thread-local of the general model is allocated on a thread's
// first use, and glibc ends the process when that allocation fails.
thread_local bool PixmapReadCopies __attribute__((tls_model("initial-exec"))) = false;

// The one opaque colour beneath the rim of a face that p is about to copy
// one to one to device pixel (x0, y0), read from p's device.
// False, when the face has to keep its alpha: the device's pixels cannot be
// read (a recording, a printer, an engine other than Qt's raster one, a
// pixel format other than 32-bit RGB), p would not copy the face as it is
// (an opacity, a composition mode other than SourceOver), or the pixels
// beneath the rim are not all one opaque colour. Rim pixels the face will
// not reach are left out: off the device, outside the system clip (a
// partial repaint, where the pixels outside still hold the last picture)
// or outside the bounds of the painter's clip.
bool OpaqueBackdrop(QPainter *p, double x0, double y0, const std::vector<QPoint> &Rim, QRgb &Colour)
{
    if (Rim.empty() || !(std::fabs(x0) < 1e9 && std::fabs(y0) < 1e9))
        return false;
    if (p->opacity() != 1.0 || p->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    QPaintEngine *e = p->paintEngine();
    if (!e || e->type() != QPaintEngine::Raster || !e->paintDevice())
        return false;
    QPaintDevice *d = e->paintDevice();
    QImage FromPixmap;
    const QImage *img = nullptr;
    if (d->devType() == QInternal::Image)
    {
        img = static_cast<const QImage *>(d);
    }
    else if (d->devType() == QInternal::Pixmap && !PixmapReadCopies)
    {
        // A raster pixmap's image, shared, not copied: its memory is the
        // one the painter draws into.
        FromPixmap = static_cast<const QPixmap *>(d)->toImage();
        if (FromPixmap.isDetached())
            PixmapReadCopies = true;
        img = &FromPixmap;
    }
    if (!img)
        return false;
    QImage::Format f = img->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return false;

    // Device pixels the face can reach: the device, within the bounds of
    // the painter's clip (widened to whole pixels), within the system clip
    // (device pixels; tested pixel by pixel unless it is one rectangle).
    QRect Reach = img->rect();
    if (p->hasClipping())
        Reach &= p->deviceTransform().mapRect(p->clipBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    QRegion System = e->systemClip();
    bool ByPixel = false;
    if (!System.isEmpty())
    {
        Reach &= System.boundingRect();
        ByPixel = System.rectCount() > 1;
    }

    const QRgb Opaque = f == QImage::Format_RGB32 ? 0xFF000000u : 0;
    // Rim pixels relative to the reach (unsigned: left of or above it wraps
    // to beyond its size).
    const int X0 = (int)x0 - Reach.left(), Y0 = (int)y0 - Reach.top();
    const unsigned RW = (unsigned)Reach.width(), RH = (unsigned)Reach.height();
    const uchar *Bits = img->constBits();
    const qsizetype Stride = img->bytesPerLine();
    bool Any = false;
    QRgb Want = 0;
    for (const QPoint &i : Rim)
    {
        unsigned x = (unsigned)(X0 + i.x()), y = (unsigned)(Y0 + i.y());
        if (x >= RW || y >= RH)
            continue;
        int DX = (int)x + Reach.left(), DY = (int)y + Reach.top();
        if (ByPixel && !System.contains(QPoint(DX, DY)))
            continue;
        QRgb px = reinterpret_cast<const QRgb *>(Bits + DY * Stride)[DX] | Opaque;
        if (!Any)
        {
            if (qAlpha(px) != 255)
                return false;
            Want = px;
            Any = true;
        }
        else if (px != Want)
        {
            return false;
        }
    }
    Colour = Want;
    return Any;
}

} // namespace

GelStyle::GelStyle() : QProxyStyle(QStringLiteral("Fusion"))
{
}

bool GelStyle::DrawFace(QPainter *p, const QRect &r, FaceKind k, const QPalette &pal, bool Down, bool Default,
                        bool Enabled)
{
    if (!p || r.width() <= 0 || r.height() <= 0)
        return false;
    gel::FaceKey Key;
    Key.Kind = k;
    Key.Base = pal.color(QPalette::Button).rgb();
    Key.Down = Down;
    Key.Default = Default;
    Key.Enabled = Enabled;

    // Where the painter maps logical pixels by a plain uniform scale (a
    // widget's backing store at the screen's ratio, an image of some ratio,
    // a zoomed view), the face is rendered at that scale over the whole
    // device pixels the rectangle covers: its corners are rounded as Qt
    // rounds a widget's clip (x 9 at ratio 1.5 is 13.5, pixel 14 on), and
    // the face is copied one to one. Under any other transform it is
    // rendered at the device's ratio and Qt maps it.
    QTransform t = p->deviceTransform();
    if (t.type() <= QTransform::TxScale && t.m11() > 0.0 && t.m11() == t.m22())
    {
        QPointF d1 = t.map(QPointF(r.topLeft()));
        QPointF d2 = t.map(QPointF(r.x() + (qreal)r.width(), r.y() + (qreal)r.height()));
        double x1 = std::floor(d1.x() + 0.5), y1 = std::floor(d1.y() + 0.5);
        double w = std::floor(d2.x() + 0.5) - x1, h = std::floor(d2.y() + 0.5) - y1;
        Key.ScaleMilli = (int)std::lround(t.m11() * 1000.0);
        if (w > 0 && h > 0 && w * h <= (double)gel::kMaxFacePixels)
        {
            Key.Width = (int)w;
            Key.Height = (int)h;
            if (gel::CanRender(Key))
            {
                gel::Face F = gel::CachedFace(Key);
                if (F.Image.isNull())
                    return false;
                // Over one opaque colour the face is rendered over that
                // colour, exactly as the painters draw it onto theirs.
                QRgb Under = 0;
                if (F.Image.hasAlphaChannel() && F.Rim && OpaqueBackdrop(p, x1, y1, *F.Rim, Under))
                {
                    Key.Backdrop = Under;
                    // Without memory for it Fusion draws: the face with
                    // alpha would not be the painters' picture here.
                    F = gel::CachedFace(Key);
                    if (F.Image.isNull())
                        return false;
                }
                p->drawImage(t.inverted().map(QPointF(x1, y1)), F.Image);
                return true;
            }
        }
        if (w <= 0 || h <= 0)
            return false;
    }

    qreal Ratio = 1.0;
    if (QPaintDevice *d = p->device())
        Ratio = d->devicePixelRatioF();
    if (!(Ratio > 0.0) || !std::isfinite(Ratio))
        Ratio = 1.0;
    double w = std::ceil(r.width() * Ratio - 1e-6), h = std::ceil(r.height() * Ratio - 1e-6);
    Key.ScaleMilli = (int)std::lround(Ratio * 1000.0);
    Key.Width = (int)std::min(w, 1e9);
    Key.Height = (int)std::min(h, 1e9);
    if (w * h > (double)gel::kMaxFacePixels || !gel::CanRender(Key))
    {
        // Beyond the host's surface limit no face is rendered (nor would
        // Fusion's cached picture of that size be cheap): the face's base
        // colour, flat.
        p->fillRect(r, QColor::fromRgb(pal.color(QPalette::Button).rgb()));
        return true;
    }
    QImage Face = gel::CachedFace(Key).Image;
    if (Face.isNull())
        return false;
    p->drawImage(QRectF(QPointF(r.topLeft()), QSizeF(r.size())), Face);
    return true;
}

// The three controls draw nothing without a painter (Fusion would
// dereference it).
bool GelStyle::OwnsPrimitive(PrimitiveElement pe)
{
    return pe == PE_PanelButtonCommand || pe == PE_FrameDefaultButton;
}

bool GelStyle::OwnsControl(ControlElement ce)
{
    return ce == CE_PushButton || ce == CE_PushButtonBevel || ce == CE_HeaderSection;
}

void GelStyle::drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p, const QWidget *w) const
{
    if (!p && OwnsPrimitive(pe))
        return;
    switch (pe)
    {
    case PE_PanelButtonCommand:
        if (IsGelButton(opt))
        {
            const QStyleOptionButton *b = qstyleoption_cast<const QStyleOptionButton *>(opt);
            if (DrawFace(p, b->rect, FaceKind::Button, b->palette, b->state & (State_Sunken | State_On),
                         b->features & QStyleOptionButton::DefaultButton, b->state & State_Enabled))
                return;
        }
        break;
    case PE_FrameDefaultButton:
        // The default outline is part of the gel face.
        if (IsGelButton(opt))
            return;
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(pe, opt, p, w);
}

void GelStyle::drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p, const QWidget *w) const
{
    if (!p && OwnsControl(ce))
        return;
    switch (ce)
    {
    case CE_PushButton:
        if (IsGelButton(opt) && p && opt->rect.width() > 0 && opt->rect.height() > 0)
        {
            const QStyleOptionButton *b = qstyleoption_cast<const QStyleOptionButton *>(opt);
            proxy()->drawControl(CE_PushButtonBevel, b, p, w);
            QStyleOptionButton Sub(*b);
            Sub.rect = proxy()->subElementRect(SE_PushButtonContents, b, w);
            proxy()->drawControl(CE_PushButtonLabel, &Sub, p, w);
            if (b->state & State_HasFocus)
            {
                // Round the label as Qt centres it: text, and the icon left of it.
                QSize t = b->fontMetrics.size(Qt::TextShowMnemonic, b->text);
                if (!b->icon.isNull())
                    t.setWidth(t.width() + (b->text.isEmpty() ? 0 : 4) + b->iconSize.width());
                t.setHeight(std::max(t.height(), b->icon.isNull() ? 0 : b->iconSize.height()));
                QRect c = Sub.rect;
                int x = c.left() + HalfFloor(c.width() - t.width());
                int y = c.top() + HalfFloor(c.height() - t.height());
                if (b->state & (State_Sunken | State_On))
                {
                    x += kPressedShift;
                    y += kPressedShift;
                }
                if (!b->text.isEmpty() || !b->icon.isNull())
                    DrawBox(p, FocusBox(x, y, t), kFocusColour);
            }
            return;
        }
        break;
    case CE_PushButtonBevel:
        if (IsGelButton(opt))
        {
            const QStyleOptionButton *b = qstyleoption_cast<const QStyleOptionButton *>(opt);
            if (DrawFace(p, b->rect, FaceKind::Button, b->palette, b->state & (State_Sunken | State_On),
                         b->features & QStyleOptionButton::DefaultButton, b->state & State_Enabled))
            {
                if (b->features & QStyleOptionButton::HasMenu)
                {
                    int mbi = proxy()->pixelMetric(PM_MenuButtonIndicator, b, w);
                    QStyleOptionButton Arrow(*b);
                    Arrow.rect = QRect(b->rect.right() - mbi - 4, b->rect.top() + (b->rect.height() - mbi) / 2,
                                       mbi, mbi);
                    proxy()->drawPrimitive(PE_IndicatorArrowDown, &Arrow, p, w);
                }
                return;
            }
        }
        break;
    case CE_HeaderSection:
        if (const QStyleOptionHeader *h = qstyleoption_cast<const QStyleOptionHeader *>(opt))
        {
            if (DrawFace(p, h->rect, FaceKind::Header, h->palette, h->state & State_Sunken, false,
                         h->state & State_Enabled))
                return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(ce, opt, p, w);
}

void GelStyle::drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                                  const QWidget *w) const
{
    if (!p && cc == CC_ComboBox)
        return;
    if (cc == CC_ComboBox)
    {
        if (const QStyleOptionComboBox *cb = qstyleoption_cast<const QStyleOptionComboBox *>(opt))
        {
            if (DrawFace(p, cb->rect, FaceKind::Combo, cb->palette, false, false, cb->state & State_Enabled))
            {
                if (cb->editable)
                {
                    QRect Field = proxy()->subControlRect(CC_ComboBox, cb, SC_ComboBoxEditField, w)
                                      .adjusted(-2, -1, 1, 1);
                    p->fillRect(Field, cb->palette.brush(QPalette::Base));
                    DrawBox(p, Field, kFieldFrame);
                }
                else if ((cb->state & State_HasFocus) && cb->rect.width() > 2 * kComboZone)
                {
                    QRect Edit = proxy()->subControlRect(CC_ComboBox, cb, SC_ComboBoxEditField, w);
                    QSize t = cb->fontMetrics.size(Qt::TextSingleLine, cb->currentText);
                    if (!cb->currentIcon.isNull())
                        t.setWidth(t.width() + cb->iconSize.width() + 4);
                    int y = cb->rect.top() + HalfFloor(cb->rect.height() - t.height());
                    QRect Box = FocusBox(Edit.left(), y, t);
                    Box.setLeft(std::max(Box.left(), Edit.left() - 2));
                    Box.setRight(std::min(Box.right(), Edit.right() + 2));
                    if (Edit.width() > 4 && !cb->currentText.isEmpty())
                        DrawBox(p, Box, kFocusColour);
                }
                return;
            }
        }
    }
    QProxyStyle::drawComplexControl(cc, opt, p, w);
}

QRect GelStyle::subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                               const QWidget *w) const
{
    if (cc == CC_ComboBox)
    {
        if (const QStyleOptionComboBox *cb = qstyleoption_cast<const QStyleOptionComboBox *>(opt))
        {
            QRect r = cb->rect;
            switch (sc)
            {
            case SC_ComboBoxArrow:
                return QRect(r.right() + 1 - kComboZone, r.top(), kComboZone, r.height());
            case SC_ComboBoxEditField:
                if (cb->editable)
                    return QRect(QPoint(r.left() + kFieldInset + 2, r.top() + kFieldInset + 1),
                                 QPoint(r.right() - kComboZone - kComboGap - 1, r.bottom() - kFieldInset - 1));
                return QRect(QPoint(r.left() + kComboIndent, r.top()),
                             QPoint(r.right() - kComboZone - kComboGap, r.bottom()));
            default:
                break;
            }
        }
    }
    return QProxyStyle::subControlRect(cc, opt, sc, w);
}

int GelStyle::pixelMetric(PixelMetric pm, const QStyleOption *opt, const QWidget *w) const
{
    switch (pm)
    {
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        if (IsGelButton(opt))
            return kPressedShift;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(pm, opt, w);
}

QSize GelStyle::sizeFromContents(ContentsType ct, const QStyleOption *opt, const QSize &size,
                                 const QWidget *w) const
{
    QSize s = QProxyStyle::sizeFromContents(ct, opt, size, w);
    if (ct == CT_ComboBox)
    {
        if (const QStyleOptionComboBox *cb = qstyleoption_cast<const QStyleOptionComboBox *>(opt))
        {
            // Room for the text between the indent and the drop-down zone.
            int Around = cb->editable ? kFieldInset + 3 + kComboZone + kComboGap + 2
                                      : kComboIndent + kComboGap + kComboZone + 2;
            s.setWidth(std::max(s.width(), size.width() + Around));
            if (cb->editable)
                s.setHeight(std::max(s.height(), size.height() + 2 * (kFieldInset + 1) + 2));
        }
    }
    return s;
}
