// The real program, shown on a private X server and playing through a private
// sound server, against what a hostile or unlucky user may do to it: a huge
// paste, closed standard error, a hung sound server, tight process limits.
// Whatever it is, the window keeps answering the window manager's pings,
// the tune is logged and the window closes with exit code 0.
#include "missingtool.h"
#include "realprogram.h"
#include "soundserver.h"
#include "texts.h"
#include "windowmanager.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>

namespace {

// A frozen window never answers; one that is busy for a while answers late.
constexpr int answerMilliseconds = 60000;
// While a large paste goes in, the window still answers within this: a
// few times the wait a user would notice, for a loaded machine.
constexpr int pastingAnswerMilliseconds = 3000;
// Longer than the largest paste here takes to go in under the sanitizers.
constexpr int pasteMilliseconds = 180000;
// The start-up text's tune, and the note of a line as long as the longest.
constexpr int sampleNotes = 47;
const QString topNote = QStringLiteral("52");

void click(Display *display, Window window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

void pressWithControl(Display *display, KeySym key)
{
    const unsigned int control = XKeysymToKeycode(display, XK_Control_L);
    const unsigned int letter = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, letter, True, CurrentTime);
    XTestFakeKeyEvent(display, letter, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
}

// The notes in a debug log, leaving out what GStreamer reports of its own.
QStringList notesIn(const QByteArray &log)
{
    static const QRegularExpression note(QStringLiteral("^-?\\d+$"));
    QStringList notes;
    for (const QString &line : QString::fromLocal8Bit(log).split(QLatin1Char('\n'))) {
        if (note.match(line).hasMatch())
            notes.append(line);
    }
    return notes;
}

} // namespace

class TestFreeze : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void windowKeepsAnswering_data();
    void windowKeepsAnswering();

private:
    XServer xServer;
    Display *display = nullptr;
    SoundServer soundServer;
    // Takes clients and makes their streams, but never starts one.
    SoundServer brokenServer{SoundStack::PipeWireWithoutSessionManager};
    QProcess clipboard;
};

void TestFreeze::initTestCase()
{
    if (!xServer.start())
        SKIP_FOR_MISSING_TOOL("Xvfb is not installed (Debian: xvfb)");
    display = xServer.display();
    QVERIFY2(display, qPrintable(xServer.name()));
    int event, error, major, minor;
    QVERIFY(XTestQueryExtension(display, &event, &error, &major, &minor));
    if (!SoundServer::installed())
        SKIP_FOR_MISSING_TOOL("pulseaudio is not installed (Debian: pulseaudio)");
    // The pastes go through the clipboard; a missing tool skips the whole
    // test, which CTest can show, rather than some of its rows, which it cannot.
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        SKIP_FOR_MISSING_TOOL("xclip is not installed (Debian: xclip)");
    if (!SoundServer::installed(SoundStack::PipeWireWithoutSessionManager))
        SKIP_FOR_MISSING_TOOL("pipewire, pipewire-pulse or dbus-daemon is not installed "
                              "(Debian: pipewire, pipewire-pulse, dbus-daemon)");
    QString whyNot;
    QVERIFY2(soundServer.start(&whyNot), qPrintable(whyNot));
    QVERIFY2(brokenServer.start(&whyNot), qPrintable(whyNot));
}

void TestFreeze::cleanup()
{
    if (soundServer.processId() > 0)
        kill(pid_t(soundServer.processId()), SIGCONT);
    clipboard.kill();
    clipboard.waitForFinished();
}

void TestFreeze::windowKeepsAnswering_data()
{
    // What the shell does before it starts the program, what is pasted over
    // the start-up text before Convert, and whether the sound server hangs.
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QByteArray>("paste");
    QTest::addColumn<bool>("serverStopped");
    QTest::addColumn<bool>("serverBroken");
    QTest::addColumn<bool>("logged");

    // Qt's text layout once looked for a next page for ever below 8,388,607 px.
    QTest::newRow("paste of 500,000 lines")
        << QString() << linesOfLength(lengthsOf(500000, [](int) { return 1; })).toUtf8() << false << false << true;
    // Lines of varied lengths up to 159, the longest first.
    QTest::newRow("paste of 30 MB")
        << QString() << linesOfLength(lengthsUpTo(30 << 20, [](int i) { return 159 - (i * 7) % 160; })).toUtf8()
        << false << false << true;
    // Descriptor 2 would become the X connection, and the log would go into it.
    QTest::newRow("standard error closed") << "exec 2>&-;" << QByteArray() << false << false << false;
    QTest::newRow("sound server stopped") << QString() << QByteArray() << true << false << true;
    // PipeWire without its session manager, as a broken desktop session has it.
    QTest::newRow("sound server never plays") << QString() << QByteArray() << false << true << true;
    // A few descriptors more than the program holds at start: the sound
    // system's plugins load, its clients of the sound server run out, and
    // GStreamer once fell back to JACK and spun there.
    QTest::newRow("35 descriptors") << "ulimit -n 35;" << QByteArray() << false << false << true;
#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer reserves terabytes of shadow memory
    QTest::newRow("1.5 GB address space") << "ulimit -v 1500000;" << QByteArray() << false << false << true;
    QTest::newRow("2 GB address space") << "ulimit -v 2000000;" << QByteArray() << false << false << true;
#endif
}

void TestFreeze::windowKeepsAnswering()
{
    QFETCH(QString, shell);
    QFETCH(QByteArray, paste);
    QFETCH(bool, serverStopped);
    QFETCH(bool, serverBroken);
    QFETCH(bool, logged);

    if (serverStopped)
        QCOMPARE(kill(pid_t(soundServer.processId()), SIGSTOP), 0);
    RealProgram run(QStringLiteral(PELLAVINE_BINARY), xServer, serverBroken ? &brokenServer : &soundServer);
    QVERIFY(run.start({}, shell));
    QProcess &program = run.process();
    const Window window = waitForWindow(display, program, "Pellavine");
    QVERIFY2(window, program.readAllStandardError().constData());

    QByteArray log;
    if (!paste.isEmpty()) {
        clipboard.setProcessEnvironment(run.environment());
        clipboard.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                  QStringLiteral("clipboard")});
        QVERIFY(clipboard.waitForStarted());
        clipboard.write(paste);
        clipboard.closeWriteChannel();
        const Atom selection = XInternAtom(display, "CLIPBOARD", False);
        QTRY_VERIFY_WITH_TIMEOUT(XGetSelectionOwner(display, selection) != None, 20000);
        click(display, window, 347, 400); // into the editor
        pressWithControl(display, XK_a);
        pressWithControl(display, XK_v);
        // Convert does nothing until the paste has all gone in; the window
        // answers all the while. A click that works starts the tune, and
        // only a click before its first note would start it again.
        QElapsedTimer pasting;
        pasting.start();
        do {
            QVERIFY2(answersPing(display, window, pastingAnswerMilliseconds),
                     qPrintable(QStringLiteral("no answer %1 ms into the paste").arg(pasting.elapsed())));
            click(display, window, 60, 35); // Convert
            QTest::qWait(1000); // time for Convert and the first note
        } while (notesIn(log += program.readAllStandardError()).isEmpty()
                 && pasting.elapsed() < pasteMilliseconds);
    } else {
        click(display, window, 60, 35); // Convert
    }
    QTest::qWait(1000);
    QVERIFY2(answersPing(display, window, answerMilliseconds), "no answer after Convert");

    if (logged && paste.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(notesIn(log += program.readAllStandardError()).size() >= sampleNotes,
                                 sampleNotes * 1000);
        QVERIFY2(answersPing(display, window, answerMilliseconds), "no answer at the tune's end");
        QCOMPARE(notesIn(log).size(), sampleNotes);
    } else if (logged) {
        // The pasted text's first line is as long as its longest.
        QTRY_VERIFY_WITH_TIMEOUT(!notesIn(log += program.readAllStandardError()).isEmpty(), 20000);
        QCOMPARE(notesIn(log).first(), topNote);
    }

    askToClose(display, window);
    QVERIFY2(program.waitForFinished(20000), "the window did not close");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestFreeze)
#include "tst_freeze.moc"
