// The style's cost per repaint: QStyle::drawControl of a 75 x 23 push
// button (CE_PushButton: face, label) and of an 80 x 20 header section
// (CE_HeaderSection), under gel and under Fusion, at ratio 1 and 2, into a
// raster image of the device size. Both styles cache what repeats (Fusion
// through QPixmapCache, gel through its face cache), so the rows measure the
// steady state of repainting the same control. Two backdrops:
//   - the plain rows draw over a transparent image, again and again over
//     their own picture: gel shows its faces with alpha there;
//   - the on_window rows fill the control's rectangle with the palette's
//     Window colour before each draw, as a widget's backing store is
//     repainted (the window's background, then the control): gel shows its
//     faces rendered over that colour.
// The face_render rows are what a cache miss costs: one face rendered
// afresh, with alpha (two passes of the painter and the alpha pass) or over
// one colour (one pass).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <cstdio>
#include <memory>

#include "GelFace.h"

namespace
{

std::unique_ptr<QStyle> GelStyle, FusionStyle;

QStyle *StyleOf(int Which)
{
    return Which == 0 ? GelStyle.get() : FusionStyle.get();
}

void Run(benchmark::State &State, QStyle *Style, QStyle::ControlElement Ce, QStyleOption &Opt, qreal Ratio,
         bool OnWindow)
{
    QImage Target(Opt.rect.size() * Ratio, QImage::Format_ARGB32_Premultiplied);
    Target.setDevicePixelRatio(Ratio);
    Target.fill(Qt::transparent);
    QPainter p(&Target);
    Opt.palette = Style->standardPalette();
    const QColor Window = Opt.palette.color(QPalette::Window);
    for (auto _ : State)
    {
        if (OnWindow)
            p.fillRect(Opt.rect, Window);
        Style->drawControl(Ce, &Opt, &p, nullptr);
        benchmark::DoNotOptimize(Target.constBits());
    }
}

void Button(benchmark::State &State, int Which, qreal Ratio, bool OnWindow)
{
    QStyleOptionButton o;
    o.rect = QRect(0, 0, 75, 23);
    o.state = QStyle::State_Enabled | QStyle::State_Raised;
    o.text = QStringLiteral("Apply");
    o.fontMetrics = QFontMetrics(QApplication::font());
    Run(State, StyleOf(Which), QStyle::CE_PushButton, o, Ratio, OnWindow);
}

void Header(benchmark::State &State, int Which, qreal Ratio, bool OnWindow)
{
    QStyleOptionHeader o;
    o.rect = QRect(0, 0, 80, 20);
    o.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Horizontal;
    o.orientation = Qt::Horizontal;
    o.position = QStyleOptionHeader::Middle;
    Run(State, StyleOf(Which), QStyle::CE_HeaderSection, o, Ratio, OnWindow);
}

void FaceRender(benchmark::State &State, gel::FaceKind Kind, qreal Ratio, QRgb Backdrop)
{
    gel::FaceKey k;
    k.Kind = Kind;
    k.Width = (int)(75 * Ratio);
    k.Height = (int)(23 * Ratio);
    k.ScaleMilli = (int)(Ratio * 1000);
    k.Base = 0xEFEFEF;
    k.Backdrop = Backdrop;
    for (auto _ : State)
    {
        gel::Face Face = gel::RenderFace(k);
        benchmark::DoNotOptimize(Face.Image.constBits());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::addLibraryPath(QStringLiteral(GEL_PLUGIN_DIR));
    QApplication App(argc, argv);
    GelStyle.reset(QStyleFactory::create(QStringLiteral("gel")));
    FusionStyle.reset(QStyleFactory::create(QStringLiteral("Fusion")));
    if (!GelStyle || !FusionStyle)
    {
        std::fprintf(stderr, "qtstyle_bench: the gel style did not load\n");
        return 1;
    }
    const char *Names[] = {"gel", "fusion"};
    for (bool OnWindow : {false, true})
        for (qreal Ratio : {1.0, 2.0})
            for (int Which : {0, 1})
            {
                std::string r = Ratio == 1.0 ? "1" : "2", On = OnWindow ? "_on_window" : "";
                benchmark::RegisterBenchmark(("push_button_75x23" + On + "/ratio" + r + "/" + Names[Which]).c_str(),
                                             Button, Which, Ratio, OnWindow);
                benchmark::RegisterBenchmark(
                    ("header_section_80x20" + On + "/ratio" + r + "/" + Names[Which]).c_str(), Header, Which, Ratio,
                    OnWindow);
            }
    for (qreal Ratio : {1.0, 2.0})
    {
        std::string r = Ratio == 1.0 ? "1" : "2";
        benchmark::RegisterBenchmark(("face_render_button_75x23/ratio" + r).c_str(), FaceRender,
                                     gel::FaceKind::Button, Ratio, 0u);
        benchmark::RegisterBenchmark(("face_render_button_75x23_over_colour/ratio" + r).c_str(), FaceRender,
                                     gel::FaceKind::Button, Ratio, 0xFFEFEFEFu);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
