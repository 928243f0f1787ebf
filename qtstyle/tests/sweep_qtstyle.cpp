// Allocation-failure sweep of the gel style: QStyle's paint of a push button
// (CE_PushButton, CE_PushButtonBevel), a combo box (CC_ComboBox, editable and
// not) and a header section (CE_HeaderSection) into a QImage at ratio 1 and
// 2, every paint with a cold face cache so that the face is rendered inside
// the failing run, on the warm (GUI) thread and on a new thread per run.
//
// Only the allocations of our own code fail: the style plug-in, the skin
// engine and the host (ListedCallersOnly). Qt's own allocations (QImage
// pixels, QPainter, fonts, Fusion's drawing) never fail here: failing them
// would test Qt, which is not ours to fix, and Qt itself does not promise
// to survive them.
//
// What the style may draw: the clean picture, or the fallback it documents
// for a face it cannot render, which is Fusion's drawing of that part (the
// base style's, with the gel style still the proxy of whatever that calls),
// never the painters' magenta. Every failing paint must let no exception
// out of the style and draw no magenta, and with every allocation failing
// it must draw Fusion's part; the sweep adds the clean run afterwards from
// cold caches and, in the sanitizer build, the leak check. The strict form
// holds every failing paint to the clean picture or a fallback, and the same
// paint with memory right after it, from the face cache as the failure left
// it, to the clean picture.
#include <dlfcn.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "alloc_sweep.h"

namespace
{

QStyle *Gel()
{
    static QStyle *s = QStyleFactory::create(QStringLiteral("gel"));
    return s;
}

// The sweep plug-in's hook (sweep_hooks.cpp): empties this thread's face
// cache.
typedef void (*ClearFaceCacheFn)();

ClearFaceCacheFn ClearFaceCache()
{
    static ClearFaceCacheFn f = [] {
        void *h = dlopen(GEL_SWEEP_PLUGIN_DIR "/styles/libgelstyle.so", RTLD_NOW | RTLD_NOLOAD);
        return h ? (ClearFaceCacheFn)dlsym(h, "GelSweep_ClearFaceCache") : (ClearFaceCacheFn) nullptr;
    }();
    return f;
}

// Every paint starts from the same caches: no faces, and on the GUI thread
// (the only one where QPixmapCache keeps anything) none of Fusion's
// pictures, which would otherwise skip the face the fallback asks for.
bool ClearCaches()
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        QPixmapCache::clear();
    ClearFaceCacheFn f = ClearFaceCache();
    if (f)
        f();
    return f != nullptr;
}

// The gel style with chosen face paints refused, as a failed render refuses
// them: a proxy over a second gel style that sends those paints to the gel
// style's base (Fusion). QStyle::proxy() resolves to the outermost proxy,
// so whatever Fusion and the gel style call goes through this one. Outer:
// the control's own face (CE_PushButtonBevel, CE_HeaderSection,
// CC_ComboBox); Panel: PE_PanelButtonCommand, which Fusion's fallback for a
// button or combo box asks the proxy for.
class Refused : public QProxyStyle
{
public:
    bool Outer = false, Panel = false;

    Refused() : QProxyStyle(QStyleFactory::create(QStringLiteral("gel")))
    {
    }

    QStyle *Fusion() const
    {
        QProxyStyle *g = qobject_cast<QProxyStyle *>(baseStyle());
        return g ? g->baseStyle() : nullptr;
    }

    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p,
                       const QWidget *w = nullptr) const override
    {
        if (Panel && pe == PE_PanelButtonCommand)
            Fusion()->drawPrimitive(pe, opt, p, w);
        else
            QProxyStyle::drawPrimitive(pe, opt, p, w);
    }
    void drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p,
                     const QWidget *w = nullptr) const override
    {
        if (Outer && (ce == CE_PushButtonBevel || ce == CE_HeaderSection))
            Fusion()->drawControl(ce, opt, p, w);
        else
            QProxyStyle::drawControl(ce, opt, p, w);
    }
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *w = nullptr) const override
    {
        if (Outer && cc == CC_ComboBox)
            Fusion()->drawComplexControl(cc, opt, p, w);
        else
            QProxyStyle::drawComplexControl(cc, opt, p, w);
    }
};

Refused *Model()
{
    static Refused *s = new Refused;
    return s;
}

enum class Control
{
    PushButton,
    PushButtonBevel,
    ComboBox,
    EditableComboBox,
    HeaderSection,
};

struct Case
{
    const char *Name;
    Control What;
    QSize Size; // logical pixels
};

const Case kCases[] = {
    {"PushButton", Control::PushButton, QSize(75, 23)},
    {"PushButtonBevel", Control::PushButtonBevel, QSize(75, 23)},
    {"ComboBox", Control::ComboBox, QSize(90, 22)},
    {"EditableComboBox", Control::EditableComboBox, QSize(90, 24)},
    {"HeaderSection", Control::HeaderSection, QSize(80, 20)},
};

// The options of one paint, made before the paint (they allocate through
// Qt): a focused default button with a label, a pressed plain button, a
// focused combo box with text, a pressed header section.
struct Options
{
    QStyleOptionButton Button;
    QStyleOptionComboBox Combo;
    QStyleOptionHeader Header;

    Options(const Case &c)
    {
        QPalette Pal = Gel()->standardPalette();
        QRect r(QPoint(0, 0), c.Size);
        Button.rect = r;
        Button.palette = Pal;
        Button.fontMetrics = QFontMetrics(QApplication::font());
        if (c.What == Control::PushButton)
        {
            Button.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_HasFocus;
            Button.features = QStyleOptionButton::DefaultButton;
            Button.text = QStringLiteral("Apply");
        }
        else
            Button.state = QStyle::State_Enabled | QStyle::State_Sunken;
        Combo.rect = r;
        Combo.palette = Pal;
        Combo.fontMetrics = Button.fontMetrics;
        Combo.state = QStyle::State_Enabled | QStyle::State_HasFocus;
        Combo.editable = c.What == Control::EditableComboBox;
        Combo.currentText = QStringLiteral("Second");
        Combo.subControls = QStyle::SC_All;
        Header.rect = r;
        Header.palette = Pal;
        Header.state = QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_Horizontal;
        Header.orientation = Qt::Horizontal;
        Header.position = QStyleOptionHeader::Middle;
    }
};

void Draw(const QStyle *s, const Case &c, const Options &o, QPainter &p)
{
    switch (c.What)
    {
    case Control::PushButton:
        s->drawControl(QStyle::CE_PushButton, &o.Button, &p, nullptr);
        break;
    case Control::PushButtonBevel:
        s->drawControl(QStyle::CE_PushButtonBevel, &o.Button, &p, nullptr);
        break;
    case Control::ComboBox:
    case Control::EditableComboBox:
        s->drawComplexControl(QStyle::CC_ComboBox, &o.Combo, &p, nullptr);
        break;
    case Control::HeaderSection:
        s->drawControl(QStyle::CE_HeaderSection, &o.Header, &p, nullptr);
        break;
    }
}

// An opaque target of the control's size at the ratio, as a widget's
// backing store.
QImage Target(const Case &c, qreal Ratio)
{
    QImage img(c.Size * Ratio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(Ratio);
    img.fill(0xFFD8D8D8u);
    return img;
}

typedef std::vector<uint32_t> Picture;

Picture PixelsOf(const QImage &img)
{
    Picture p((size_t)img.width() * (size_t)img.height());
    for (int y = 0; y < img.height(); y++)
        std::copy_n(reinterpret_cast<const uint32_t *>(img.constScanLine(y)), img.width(),
                    p.begin() + (size_t)y * img.width());
    return p;
}

bool HasMagenta(const Picture &p)
{
    return std::any_of(p.begin(), p.end(), [](uint32_t v) { return (v & 0xFFFFFF) == 0xFF00FF; });
}

// One clean paint by the style, from cold caches.
Picture Paint(const QStyle *s, const Case &c, qreal Ratio)
{
    Options o(c);
    QImage img = Target(c, Ratio);
    ClearCaches();
    {
        QPainter p(&img);
        Draw(s, c, o, p);
    }
    return PixelsOf(img);
}

// What the style may draw for the case: the clean picture first, then the
// fallbacks (duplicates left out); AllRefused: every face refused.
struct Allowed
{
    Picture Clean;
    std::vector<Picture> Any;
    Picture AllRefused;
};

Allowed AllowedPictures(const Case &c, qreal Ratio)
{
    Allowed a;
    a.Clean = Paint(Gel(), c, Ratio);
    a.Any.push_back(a.Clean);
    for (int Knobs = 1; Knobs < 4; Knobs++)
    {
        Model()->Outer = Knobs & 1;
        Model()->Panel = Knobs & 2;
        Picture p = Paint(Model(), c, Ratio);
        if (Knobs == 3)
            a.AllRefused = p;
        if (std::find(a.Any.begin(), a.Any.end(), p) == a.Any.end())
            a.Any.push_back(p);
    }
    Model()->Outer = Model()->Panel = false;
    return a;
}

struct Param
{
    int Case;
    int Ratio;
    bool Fresh;
};

void PrintTo(const Param &p, std::ostream *os)
{
    *os << kCases[p.Case].Name << " at ratio " << p.Ratio << (p.Fresh ? ", fresh thread" : ", warm thread");
}

class QtStyleSweep : public ::testing::TestWithParam<Param>
{
};

// The sweep of one case. Every failing paint must let no exception out of
// the style, draw no magenta and, with every allocation failing, draw
// Fusion's picture; the sweep adds the clean run afterwards from cold
// caches and the leak check. Strict adds what a face cache needs: the
// failing paint draws the clean face or a fallback, and the same paint
// right after, from the cache the failure left, is the clean picture.
long long SweepCase(bool Strict)
{
    const Case &c = kCases[::testing::TestWithParam<Param>::GetParam().Case];
    const qreal Ratio = ::testing::TestWithParam<Param>::GetParam().Ratio;
    const bool Fresh = ::testing::TestWithParam<Param>::GetParam().Fresh;
    EXPECT_TRUE(ClearFaceCache()) << "the sweep plug-in's hook is missing";

    // The pictures allowed, on the thread kind of the sweep (Fusion keeps
    // pictures only on the GUI thread).
    Allowed a;
    if (Fresh)
        sweep_detail::OnNewThread([&] { a = AllowedPictures(c, Ratio); });
    else
        a = AllowedPictures(c, Ratio);
    EXPECT_FALSE(HasMagenta(a.Clean));
    EXPECT_NE(a.AllRefused, a.Clean) << "the fallback draws the clean picture: the sweep could not tell them apart";

    auto Scenario = [&](SweepRun &r) {
        Options o(c);
        QImage Failing = Target(c, Ratio), After = Target(c, Ratio);
        if (!ClearCaches())
            r.Problem("no face cache hook");
        {
            QPainter p(&Failing);
            r.Arm(true);
            Draw(Gel(), c, o, p);
            r.Disarm();
        }
        {
            QPainter p(&After);
            Draw(Gel(), c, o, p);
        }
        Picture f = PixelsOf(Failing), m = PixelsOf(After);
        r.Check(!HasMagenta(f), "magenta in the picture");
        if (r.FailAt == 1 && r.FailAfter)
            r.Check(f == a.AllRefused, "with every allocation failing, the picture is not Fusion's");
        if (Strict)
        {
            r.Check(std::find(a.Any.begin(), a.Any.end(), f) != a.Any.end(),
                    "the picture is neither the face nor the style's fallback");
            r.Check(m == a.Clean, "the same paint with memory right after is not the clean picture");
        }
        r.Pixels = f;
        r.Pixels.insert(r.Pixels.end(), m.begin(), m.end());
    };
    long long n = Sweep(Scenario, Fresh);
    EXPECT_GT(n, 0) << "the paint allocates nothing of ours";
    return n;
}

TEST_P(QtStyleSweep, PaintSurvivesEveryFailedAllocation)
{
    long long n = SweepCase(false);
    printf("%s at ratio %d (%s thread): %lld allocations, %lld failing runs\n", kCases[GetParam().Case].Name,
           GetParam().Ratio, GetParam().Fresh ? "fresh" : "warm", n, 2 * n);
}

// A face the engine drew with a step left out (a brush without its stops, a
// fill without its memory) is neither drawn nor kept: the paint falls back,
// and the next paint renders the face again.
TEST_P(QtStyleSweep, PaintIsTheFaceOrTheFallbackAndKeepsNoWrongFace)
{
    SweepCase(true);
}

std::vector<Param> Params()
{
    std::vector<Param> v;
    for (int i = 0; i < (int)(sizeof kCases / sizeof kCases[0]); i++)
        for (int Ratio : {1, 2})
            for (bool Fresh : {false, true})
                v.push_back({i, Ratio, Fresh});
    return v;
}

INSTANTIATE_TEST_SUITE_P(, QtStyleSweep, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param> &i) {
                             return std::string(kCases[i.param.Case].Name) + "_Ratio" +
                                    std::to_string(i.param.Ratio) + (i.param.Fresh ? "_Fresh" : "_Warm");
                         });

} // namespace

// Leaks that are Qt's, told to the leak sanitizer by allocation site
// (nothing of the style's: its paints lay out no host text, the host's one
// use of fontconfig). Qt's font database keeps fontconfig's pattern blocks
// where the leak check cannot see them, from the first label on; and Qt 5's
// offscreen platform never deletes its screen (a QScreen, its platform
// screen, their private parts and a guarded pointer to it).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:libqoffscreen.so\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QObject::QObject\n"
#endif
        ;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::addLibraryPath(QStringLiteral(GEL_SWEEP_PLUGIN_DIR));
    QApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!Gel() || !Model()->Fusion())
    {
        fprintf(stderr, "the gel style did not load from %s\n", GEL_SWEEP_PLUGIN_DIR);
        return 1;
    }
    for (const char *Lib : {"libgelstyle", "dozuzozido", "vurori"})
        if (!AllocFailListCaller(Lib))
        {
            fprintf(stderr, "%s is not loaded\n", Lib);
            return 1;
        }
    return RUN_ALL_TESTS();
}
