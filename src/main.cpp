#include "mainwindow.h"
#include "processsetup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    prepareProcess();
    QApplication app(argc, argv);
    // Wayland compositors match the window to its menu entry by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pellavine.Pellavine"));
    MainWindow window;
    window.show();
    return app.exec();
}
