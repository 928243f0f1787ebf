// GelStyle - the gel look for Qt Widgets: a proxy over Fusion whose push
// buttons, combo boxes and header sections are painted by the gel painters
// (GelFace). Everything else, and whatever the skin cannot draw (empty or
// oversized rectangles, options of another class), is Fusion's.
//
// Labels, icons, mnemonics and sort arrows stay Qt's; the style draws the
// faces, the focus box round a button's or combo box's text (0xB4B4B4) and
// the frame of an editable combo box's line edit. The base colour of a face
// is the palette's Button colour (its alpha is not used: a face is opaque,
// only its anti-aliased corners let the background through). Where the
// pixels beneath a face on a raster image or pixmap are one opaque colour,
// the face is the painters' picture over that colour, pixel for pixel,
// corners included; elsewhere it is the face with alpha (GelFace.h).
#ifndef GELSTYLE_GELSTYLE_H
#define GELSTYLE_GELSTYLE_H

#include <QProxyStyle>

#include "GelFace.h"

class GelStyle : public QProxyStyle
{
public:
    GelStyle();

    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p,
                       const QWidget *w = nullptr) const override;
    void drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p,
                     const QWidget *w = nullptr) const override;
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *w = nullptr) const override;
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *w = nullptr) const override;
    int pixelMetric(PixelMetric pm, const QStyleOption *opt = nullptr,
                    const QWidget *w = nullptr) const override;
    QSize sizeFromContents(ContentsType ct, const QStyleOption *opt, const QSize &size,
                           const QWidget *w = nullptr) const override;

    // The elements that draw nothing without a painter.
    static bool OwnsPrimitive(PrimitiveElement pe);
    static bool OwnsControl(ControlElement ce);

    // Paints a face of kind k over r (logical pixels) at p's device-pixel
    // ratio; false, drawing nothing, when it cannot (no painter, an empty
    // rectangle). A face larger than the host's surface limit is a flat fill
    // of the base colour.
    static bool DrawFace(QPainter *p, const QRect &r, gel::FaceKind k, const QPalette &pal, bool Down,
                         bool Default, bool Enabled);
};

#endif
