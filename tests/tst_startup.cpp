// Starts the real program on a private X server, as a user would, and
// closes its window the way a window manager does.
#include "missingtool.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Finds a mapped top-level window by its title.
Window findWindow(Display *display, Window under, const char *title)
{
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char *name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name
            && qstrcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &attributes)
            && attributes.map_state == IsViewable)
            found = children[i];
        XFree(name);
        if (!found)
            found = findWindow(display, children[i], title);
    }
    XFree(children);
    return found;
}

void askToClose(Display *display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void showsWindowAndExitsOnClose_data();
    void showsWindowAndExitsOnClose();

private:
    QProcess server;
    QString displayName;
    Display *display = nullptr;
};

void TestStartup::initTestCase()
{
    // Xvfb writes the display number it chose to the given descriptor;
    // its standard output serves.
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                          QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1024x768x24")});
    if (!server.waitForStarted())
        SKIP_FOR_MISSING_TOOL("Xvfb is not installed (Debian: xvfb)");
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
    displayName = QLatin1Char(':') + QString::fromLatin1(server.readLine()).trimmed();
    display = XOpenDisplay(displayName.toLatin1().constData());
    QVERIFY2(display, qPrintable(displayName));
}

void TestStartup::cleanupTestCase()
{
    if (display)
        XCloseDisplay(display);
    server.terminate();
    server.waitForFinished();
}

void TestStartup::showsWindowAndExitsOnClose_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList();
    // The toolkit takes its own options; the program has none to get wrong.
    QTest::newRow("toolkit style option") << QStringList{"-style", "fusion"};
}

void TestStartup::showsWindowAndExitsOnClose()
{
    QFETCH(QStringList, arguments);

    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), displayName);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PELLAVINE_BINARY), arguments);
    QVERIFY(program.waitForStarted());

    const Window root = DefaultRootWindow(display);
    Window window = 0;
    QElapsedTimer waited;
    waited.start();
    while (!(window = findWindow(display, root, "Pellavine")) && waited.elapsed() < 20000
           && program.state() == QProcess::Running)
        QTest::qWait(50);
    QVERIFY2(window, program.readAllStandardError().constData());
    QCOMPARE(program.state(), QProcess::Running);

    askToClose(display, window);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The program logs nothing before the first note. GStreamer, behind the
    // players, may report troubles of its own through GLib's log.
    const QRegularExpression gstreamer(QStringLiteral(R"(^\(pellavine:\d+\): GStreamer[-\w]* \*\*)"));
    QStringList log;
    for (const QString &line : QString::fromLocal8Bit(program.readAllStandardError()).split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !gstreamer.match(line).hasMatch())
            log.append(line);
    }
    QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
