// style-probe - what a Qt Widgets program started with `-style NAME` (or
// QT_STYLE_OVERRIDE) wears: prints the application style's name and the
// colour of a default push button's left edge, halfway down (the gel
// style's default outline is 282828 there).
//
//   style-probe -style gel        ->  style=gel outline=282828
#include <QApplication>
#include <QPushButton>
#include <QStyle>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication App(argc, argv);
    QPushButton Button(QStringLiteral("OK"));
    Button.setDefault(true);
    Button.resize(75, 23);
    QImage Face = Button.grab().toImage();
    std::printf("style=%s outline=%06x\n", qPrintable(App.style()->objectName().toLower()),
                Face.pixel(0, Face.height() / 2) & 0xFFFFFFu);
    return 0;
}
