// qt-demo - one Qt dialog under Fusion and under gel (ratio 1 and ratio 2),
// side by side in one PNG: push buttons in every state, a default button,
// combo boxes, and a table whose header has a sorted and a pressed section.
//
//   qt-demo OUT.png        (the gel plug-in found through QT_PLUGIN_PATH)
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QTableWidget>

#include <cstdio>
#include <memory>

namespace
{

// The dialog, built under the application's current style. Pressed and
// focused states are set for real: a button held down, a header section
// pressed with the mouse and kept so while the picture is taken.
struct Demo
{
    QDialog Dlg;
    QHeaderView *Header = nullptr;
    QPoint PressAt;

    Demo()
    {
        Dlg.setWindowTitle(QStringLiteral("gel"));
        Dlg.setAttribute(Qt::WA_DontShowOnScreen);
        QGridLayout *g = new QGridLayout(&Dlg);
        auto Button = [&](const char *Text, int Row, int Col) {
            QPushButton *b = new QPushButton(QString::fromUtf8(Text));
            // Only the default button shows the default outline (a dialog
            // would lend it to whichever auto-default button has the focus).
            b->setAutoDefault(false);
            g->addWidget(b, Row, Col);
            return b;
        };
        Button("Normal", 0, 0);
        QPushButton *Def = Button("Default", 0, 1);
        Def->setDefault(true);
        QPushButton *Down = Button("Pressed", 0, 2);
        Down->setObjectName(QStringLiteral("down"));
        QPushButton *Checked = Button("Checked", 1, 0);
        Checked->setCheckable(true);
        Checked->setChecked(true);
        Button("Disabled", 1, 1)->setEnabled(false);
        QPushButton *Focus = Button("&Focused", 1, 2);
        Focus->setObjectName(QStringLiteral("focus"));

        QComboBox *c1 = new QComboBox;
        c1->addItems({QStringLiteral("Combo box"), QStringLiteral("Second")});
        QComboBox *c2 = new QComboBox;
        c2->setEditable(true);
        c2->addItems({QStringLiteral("Editable"), QStringLiteral("Other")});
        QComboBox *c3 = new QComboBox;
        c3->addItem(QStringLiteral("Disabled"));
        c3->setEnabled(false);
        g->addWidget(c1, 2, 0);
        g->addWidget(c2, 2, 1);
        g->addWidget(c3, 2, 2);

        QTableWidget *t = new QTableWidget(3, 3);
        t->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Kind")});
        const char *Cells[3][3] = {{"gel.png", "12 kB", "Picture"}, {"notes.txt", "3 kB", "Text"},
                                   {"build", "—", "Folder"}};
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                t->setItem(r, c, new QTableWidgetItem(QString::fromUtf8(Cells[r][c])));
        t->setSortingEnabled(true);
        t->sortByColumn(0, Qt::AscendingOrder);
        t->verticalHeader()->hide();
        t->setMinimumHeight(120);
        g->addWidget(t, 3, 0, 1, 3);
        Header = t->horizontalHeader();

        Dlg.resize(360, 250);
        Dlg.show();
        QApplication::setActiveWindow(&Dlg);
        Focus->setFocus();
        Down->setDown(true);
        QApplication::processEvents();

        PressAt = QPoint(Header->sectionViewportPosition(1) + Header->sectionSize(1) / 2, Header->height() / 2);
        QMouseEvent Press(QEvent::MouseButtonPress, PressAt, Header->viewport()->mapToGlobal(PressAt),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Header->viewport(), &Press);
    }

    ~Demo()
    {
        QMouseEvent Release(QEvent::MouseButtonRelease, PressAt, Header->viewport()->mapToGlobal(PressAt),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Header->viewport(), &Release);
    }

    // The dialog rendered at a device-pixel ratio.
    QImage Picture(qreal Ratio)
    {
        QImage img(Dlg.size() * Ratio, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(Ratio);
        img.fill(Dlg.palette().color(QPalette::Window));
        Dlg.render(&img);
        return img;
    }
};

QImage Shot(const QString &Style, qreal Ratio)
{
    QStyle *s = QStyleFactory::create(Style);
    if (!s)
    {
        std::fprintf(stderr, "qt-demo: no style '%s' (QT_PLUGIN_PATH?)\n", qPrintable(Style));
        return QImage();
    }
    QApplication::setStyle(s);
    Demo d;
    return d.Picture(Ratio);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: qt-demo OUT.png\n");
        return 2;
    }
    QImage Fusion = Shot(QStringLiteral("Fusion"), 1.0);
    QImage Gel1 = Shot(QStringLiteral("gel"), 1.0);
    QImage Gel2 = Shot(QStringLiteral("gel"), 2.0);
    if (Fusion.isNull() || Gel1.isNull() || Gel2.isNull())
        return 1;
    for (QImage *i : {&Fusion, &Gel1, &Gel2})
        i->setDevicePixelRatio(1.0);

    // Fusion and gel at ratio 1 side by side, gel at ratio 2 below them.
    const int Gap = 16, Title = 22;
    int W = std::max(Fusion.width() + Gap + Gel1.width(), Gel2.width()) + 2 * Gap;
    int H = Title + Fusion.height() + Gap + Title + Gel2.height() + 2 * Gap;
    QImage Sheet(W, H, QImage::Format_ARGB32_Premultiplied);
    Sheet.fill(QColor(0x60, 0x60, 0x60));
    QPainter p(&Sheet);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    int y = Gap;
    p.drawText(Gap, y + 15, QStringLiteral("Fusion"));
    p.drawText(2 * Gap + Fusion.width(), y + 15, QStringLiteral("gel, ratio 1"));
    y += Title;
    p.drawImage(Gap, y, Fusion);
    p.drawImage(2 * Gap + Fusion.width(), y, Gel1);
    y += Fusion.height() + Gap;
    p.drawText(Gap, y + 15, QStringLiteral("gel, ratio 2"));
    y += Title;
    p.drawImage(Gap, y, Gel2);
    p.end();
    if (!Sheet.save(QString::fromLocal8Bit(argv[1])))
    {
        std::fprintf(stderr, "qt-demo: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d x %d\n", argv[1], Sheet.width(), Sheet.height());
    return 0;
}
