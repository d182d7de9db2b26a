#pragma once

// For tests that run the real program on a private X server: start the
// server, and treat the program's window the way a window manager does.
#include "childprocess.h"
#include "missingtool.h"

#include <QProcess>
#include <QString>
#include <QTest>

#include <X11/Xlib.h>

// A private X server, Xvfb, and the test's own connection to it; both go
// with the object.
class XServer
{
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts Xvfb and connects to it; false where Xvfb is not installed.
    bool start();
    // What DISPLAY must hold for a client to use this server.
    QString name() const { return displayName; }
    // The test's connection, or null where none opened.
    Display *display() const { return connection; }

private:
    ChildProcess server;
    QString displayName;
    Display *connection = nullptr;
};

// For initTestCase(): starts `xServer`, skipping the test where Xvfb is
// missing and failing it where the server takes no connection.
#define START_X_SERVER(xServer)                                                                    \
    do {                                                                                           \
        if (!(xServer).start())                                                                    \
            SKIP_FOR_MISSING_TOOL("Xvfb is not installed (Debian: xvfb)");                         \
        QVERIFY2((xServer).display(), qPrintable((xServer).name()));                               \
    } while (false)

// Finds a mapped top-level window by its title.
Window findWindow(Display *display, Window under, const char *title);

// Waits up to 20 s for the program's window to show, while the program runs.
Window waitForWindow(Display *display, const QProcess &program, const char *title);

// Asks the window to close, as a window manager's close button does.
void askToClose(Display *display, Window window);

// Pings the window as a window manager does to tell a frozen program, and
// waits up to `milliseconds` for the answer, which comes by the root window.
bool answersPing(Display *display, Window window, int milliseconds);
