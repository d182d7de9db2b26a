/*
 * Runs a private X server and acts on program windows over the test's own connection.
 * XServer::start must succeed and open a display first. A window is then found by title, and the
 * close request and the ping go to it as client messages built by one helper. The server picks its
 * own display number, so the name is known only after it has answered.
 */
#include "windowmanager.h"

#include <QElapsedTimer>

XServer::~XServer()
{
    // Closed while the server still runs, because Xlib ends the whole process when it meets a
    // broken connection.
    if (connection)
        XCloseDisplay(connection);
    server.terminate();
    server.waitForFinished();
}

bool XServer::start()
{
    // Xvfb writes the display number it chose to the given descriptor;
    // its standard output serves.
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                          QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1024x768x24")});
    if (!server.waitForStarted())
        return false;
    QElapsedTimer waited;
    waited.start();
    // Waits for the whole line, as half a display number would name another display. After ten
    // seconds the start goes on regardless, and a connection that does not open leaves display()
    // null.
    while (!server.canReadLine() && waited.elapsed() < 10000)
        server.waitForReadyRead(100);
    displayName = QLatin1Char(':') + QString::fromLatin1(server.readLine()).trimmed();
    connection = XOpenDisplay(displayName.toLatin1().constData());
    return true;
}

Window findWindow(Display *display, Window under, const char *title)
{
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count))
        return 0;
    // Searches depth first, since a window manager may put the titled window inside a frame. An
    // unmapped match is passed over, but its children are still searched.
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

Window waitForWindow(Display *display, const QProcess &program, const char *title)
{
    Window window = 0;
    QElapsedTimer waited;
    waited.start();
    while (!(window = findWindow(display, DefaultRootWindow(display), title))
           && waited.elapsed() < 20000 && program.state() == QProcess::Running)
        QTest::qWait(50);
    return window;
}

namespace {

XEvent protocolMessage(Display *display, Window window, const char *protocol)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, protocol, False));
    event.xclient.data.l[1] = CurrentTime;
    return event;
}

} // namespace

void askToClose(Display *display, Window window)
{
    XEvent event = protocolMessage(display, window, "WM_DELETE_WINDOW");
    // With an empty event mask the X server delivers the message to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

bool answersPing(Display *display, Window window, int milliseconds)
{
    static long token = 0;
    // A new number for each call keeps a late answer to an earlier ping from counting for this
    // one.
    ++token;
    const Window root = DefaultRootWindow(display);
    // The answer is sent to the root window, so events there must be selected before the ping goes
    // out.
    XSelectInput(display, root, StructureNotifyMask);
    XEvent event = protocolMessage(display, window, "_NET_WM_PING");
    event.xclient.data.l[1] = token;
    event.xclient.data.l[2] = long(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
        // Empties the queue before sleeping; events other than this ping's answer are dropped.
        while (XPending(display)) {
            XEvent reply;
            XNextEvent(display, &reply);
            if (reply.type == ClientMessage
                && reply.xclient.message_type == event.xclient.message_type
                && reply.xclient.data.l[0] == event.xclient.data.l[0]
                && reply.xclient.data.l[1] == token)
                return true;
        }
        QTest::qWait(10);
    }
    return false;
}
