#include "mainwindow.h"
#include "processsetup.h"

#include "clipengine.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    prepareProcess();
#ifdef Q_OS_WIN
    // The window's 694 x 613 are logical pixels: on a scaled Windows display
    // it grows with its text, by the display's own factor (1.5, not 2, at
    // 150 %). On Linux Qt scales by QT_SCALE_FACTOR alone, as the desktop
    // sets it, and not by a screen's physical size.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
    QApplication app(argc, argv);
    // Once the application object is made: the engine's threads use Qt, and
    // Qt takes the first thread that does for the program's main thread.
    useClipEngine();
    // Wayland compositors match the window to its menu entry by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pellavine.Pellavine"));
    MainWindow window;
    window.show();
    return app.exec();
}
