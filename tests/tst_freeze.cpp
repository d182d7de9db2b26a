// The real program, shown on a private X server and playing through a private
// sound server, against what a hostile or unlucky user may do to it: a huge
// paste, closed standard error, a hung sound server, tight process limits.
// Whatever it is, the window keeps answering the window manager's pings,
// the tune is logged and the window closes with exit code 0. A paste of any
// shape goes in with the window answering each ping within a bound.
#include "missingtool.h"
#include "notes.h"
#include "realprogram.h"
#include "sanitizers.h"
#include "sampletune.h"
#include "soundserver.h"
#include "texts.h"
#include "windowmanager.h"
#include "xtestinput.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>

namespace {

// A frozen window never answers; one that is busy for a while answers late.
constexpr int answerMilliseconds = 60000;
// How often a window manager pings, and how much longer an answer may take
// under the sanitizers.
constexpr int pingMilliseconds = 100;
constexpr int sanitizerSlowdown = plainOrSanitized(1, 4);
// Longer than the largest paste here takes to go in under the sanitizers.
constexpr int pasteMilliseconds = 300000;
// The start-up text's tune, and the note of a line as long as the longest.
const int sampleNotes = sampleLineLengths().size();
const QString topNote = QString::number(highestPlayedNote);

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

// Pings the window every 100 ms until `finished`; false at the first ping
// not answered within a minute, as a frozen window never answers. `worst`
// gets the longest wait for one.
bool answersEveryPing(Display *display, Window window, const std::function<bool()> &finished, qint64 *worst)
{
    QElapsedTimer clock;
    do {
        clock.start();
        if (!answersPing(display, window, answerMilliseconds))
            return false;
        *worst = std::max(*worst, clock.elapsed());
        QTest::qWait(int(std::max<qint64>(0, pingMilliseconds - clock.elapsed())));
    } while (!finished());
    return true;
}

// The longest wait for an answer to the pings of the `milliseconds` after
// `act`, or -1 for a ping never answered.
qint64 worstGapAfter(Display *display, Window window, int milliseconds, const std::function<void()> &act)
{
    act();
    QElapsedTimer since;
    since.start();
    qint64 worst = 0;
    if (!answersEveryPing(display, window, [&] { return since.elapsed() > milliseconds; }, &worst))
        return -1;
    return worst;
}

// Lines of one letter after a first one of two, whose note only it plays.
QList<int> shortLinesAfterLongest(int count)
{
    return lengthsOf(count, [](int line) { return line ? 1 : 2; });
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
    void pasteKeepsAnswering_data();
    void pasteKeepsAnswering();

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
    START_X_SERVER(xServer);
    display = xServer.display();
    int event, error, major, minor;
    QVERIFY(XTestQueryExtension(display, &event, &error, &major, &minor));
    if (!SoundServer::installed())
        SKIP_FOR_MISSING_TOOL("pulseaudio is not installed (Debian: pulseaudio)");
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
    // What the shell does before it starts the program, and whether the
    // sound server hangs.
    QTest::addColumn<QString>("shell");
    QTest::addColumn<bool>("serverStopped");
    QTest::addColumn<bool>("serverBroken");
    QTest::addColumn<bool>("logged");

    // Descriptor 2 would become the X connection, and the log would go into it.
    QTest::newRow("standard error closed") << "exec 2>&-;" << false << false << false;
    QTest::newRow("sound server stopped") << QString() << true << false << true;
    // PipeWire without its session manager, as a broken desktop session has it.
    QTest::newRow("sound server never plays") << QString() << false << true << true;
    // A few descriptors more than the program holds at start (34 on X11,
    // 36 for a moment while the start-up clip decodes beside the players'
    // stream): the sound system's plugins load as the tune starts, and
    // GStreamer once fell back to JACK and spun there.
    QTest::newRow("38 descriptors") << "ulimit -n 38;" << false << false << true;
#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer reserves terabytes of shadow memory
    QTest::newRow("1.5 GB address space") << "ulimit -v 1500000;" << false << false << true;
    QTest::newRow("2 GB address space") << "ulimit -v 2000000;" << false << false << true;
#endif
}

void TestFreeze::windowKeepsAnswering()
{
    QFETCH(QString, shell);
    QFETCH(bool, serverStopped);
    QFETCH(bool, serverBroken);
    QFETCH(bool, logged);

    if (serverStopped)
        QCOMPARE(kill(pid_t(soundServer.processId()), SIGSTOP), 0);
    RealProgram run(QStringLiteral(PELLAVINE_BINARY), xServer, (serverBroken ? brokenServer : soundServer).address());
    QVERIFY(run.start({}, shell));
    QProcess &program = run.process();
    const Window window = waitForWindow(display, program, "Pellavine");
    QVERIFY2(window, program.readAllStandardError().constData());

    click(display, window, 60, 35); // Convert
    QTest::qWait(1000);
    QVERIFY2(answersPing(display, window, answerMilliseconds), "no answer after Convert");
    if (logged) {
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT(notesIn(log += program.readAllStandardError()).size() >= sampleNotes,
                                 sampleNotes * 1000);
        QVERIFY2(answersPing(display, window, answerMilliseconds), "no answer at the tune's end");
        QCOMPARE(notesIn(log).size(), sampleNotes);
    }

    askToClose(display, window);
    QVERIFY2(program.waitForFinished(20000), "the window did not close");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestFreeze::pasteKeepsAnswering_data()
{
    // What another program offers on the clipboard, whether as HTML too,
    // whether it is cut and pasted back once in, and how long the window may
    // take to answer a ping meanwhile (four times that under the sanitizers).
    // Each text's first line is its longest, so that its tune starts on the
    // top note.
    QTest::addColumn<QString>("paste");
    QTest::addColumn<bool>("html");
    QTest::addColumn<bool>("cutAndPasteBack");
    QTest::addColumn<int>("gapMilliseconds");

    const QList<int> lines200k = shortLinesAfterLongest(200000);
    // Qt's text layout once looked for a next page for ever below 8,388,607 px.
    QTest::newRow("500,000 lines") << linesOfLength(shortLinesAfterLongest(500000)) << false << false << 250;
    // Lines of varied lengths up to 159, the longest first. Qt's X11
    // clipboard hands over all 30 MB in one piece (some 150 to 220 ms here).
    QTest::newRow("30 MB") << linesOfLength(lengthsUpTo(30 << 20, [](int i) { return 159 - (i * 7) % 160; }))
                           << false << false << 500;
    // Beyond 21,474,836 px QTextEdit's scroll range wrapped, and beyond
    // 33,554,431 px Qt's layout positions do.
    QTest::newRow("2,000,000 lines") << linesOfLength(shortLinesAfterLongest(2000000)) << false << false << 250;
    QTest::newRow("200,000 lines ending in CR")
        << linesOfLength(lines200k, QStringLiteral("\r")) << false << false << 250;
    QTest::newRow("200,000 lines separated by U+2028")
        << linesOfLength(lines200k, QString(QChar::LineSeparator)) << false << false << 250;
    // Minified scripts: Qt lays out a line in one piece, 1.8 s for 6 MB,
    // 3 s for 10 MB and 17 s for 50 MB; a paste that laid it out again for
    // every slice held the window for two minutes.
    QTest::newRow("one line of 6 MB") << lineOfWords(6 << 20) << false << false << 250;
    QTest::newRow("one line of 10 MB") << lineOfWords(10 << 20) << false << false << 250;
    // Of a 50 MB line, the clipboard's handover, its decoding and the text's
    // own insertion hold the window some 0.75 s on a quiet machine; the row
    // allows 2 s, twice the 1 s aimed at, as room for a loaded one.
    QTest::newRow("one line of 50 MB") << lineOfWords(50 << 20) << false << false << 2000;
    QTest::newRow("1,600,000 lines") << linesOfLength(shortLinesAfterLongest(1600000)) << false << false << 250;
    QTest::newRow("200,000 lines as HTML too") << linesOfLength(lines200k) << true << false << 250;
    QTest::newRow("200,000 lines cut and pasted back") << linesOfLength(lines200k) << false << true << 250;
    QTest::newRow("150,000 numbered lines cut and pasted back")
        << numberedLines(lengthsOf(150000, [](int line) { return line ? 60 : 61; })) << false << true << 250;
}

void TestFreeze::pasteKeepsAnswering()
{
    QFETCH(QString, paste);
    QFETCH(bool, html);
    QFETCH(bool, cutAndPasteBack);
    QFETCH(int, gapMilliseconds);

    RealProgram run(QStringLiteral(PELLAVINE_BINARY), xServer, soundServer.address());
    QVERIFY(run.start());
    QProcess &program = run.process();
    const Window window = waitForWindow(display, program, "Pellavine");
    QVERIFY2(window, program.readAllStandardError().constData());

    clipboard.setProcessEnvironment(run.environment());
    clipboard.start(QStringLiteral(CLIPBOARD_OWNER_BINARY),
                    html ? QStringList{QStringLiteral("--html")} : QStringList());
    QVERIFY(clipboard.waitForStarted());
    clipboard.write(paste.toUtf8());
    clipboard.closeWriteChannel();
    QVERIFY(clipboard.waitForReadyRead(60000));

    // Convert does nothing until a paste has all gone in. A click that
    // works starts the tune on the top note, which no later line plays
    // again; only a click before that note would start it once more.
    const int bound = gapMilliseconds * sanitizerSlowdown;
    QByteArray log;
    QElapsedTimer sinceConvert;
    const auto topNotes = [&] { return notesIn(log += program.readAllStandardError()).count(topNote); };
    const auto pastesIn = [&](int topNotesBefore) {
        pressWithControl(display, XK_v);
        sinceConvert.start();
        qint64 worst = 0;
        QElapsedTimer pasting;
        pasting.start();
        const bool answered = answersEveryPing(display, window, [&] {
            if (sinceConvert.elapsed() > 1000) {
                click(display, window, 60, 35);
                sinceConvert.start();
            }
            return topNotes() > topNotesBefore || pasting.elapsed() > pasteMilliseconds;
        }, &worst);
        qInfo("longest wait for an answer %lld ms; in after %lld ms", worst, pasting.elapsed());
        return answered && topNotes() > topNotesBefore && worst <= bound;
    };
    // Whether the window answers within `stepBound` ms in the seconds after
    // a step done to the text once in, as the tune plays.
    const int stepBound = 250 * sanitizerSlowdown;
    const auto stepAnswers = [&](const char *step, const std::function<void()> &act) {
        const qint64 worst = worstGapAfter(display, window, 2000, act);
        qInfo("longest wait for an answer after %s %lld ms", step, worst);
        return worst >= 0 && worst <= stepBound;
    };
    click(display, window, 347, 400); // into the editor
    pressWithControl(display, XK_a);
    QVERIFY2(pastesIn(0), "a ping went unanswered, or the paste did not go in");
    // Selecting all the text shows it anew, and offers it as X11's primary
    // selection. The click into the editor before it is not timed: Qt finds
    // the line clicked on by going through the lines from the first. Now and
    // then a select all of the tallest texts meets something that holds the
    // window for 0.25 to 0.3 s (2,000,000 lines; most take 10 ms): one of two
    // must answer in time, which a select all that is slow every time fails.
    const auto selectsAll = [&] {
        for (int attempt = 0; attempt < 2; ++attempt) {
            click(display, window, 347, 400);
            if (!answersPing(display, window, answerMilliseconds))
                return false;
            if (stepAnswers("select all", [&] { pressWithControl(display, XK_a); }))
                return true;
        }
        return false;
    };
    QVERIFY2(selectsAll(), "select all held the window");
    if (cutAndPasteBack) {
        QVERIFY2(stepAnswers("the cut", [&] { pressWithControl(display, XK_x); }), "the cut held the window");
        // A desktop's clipboard keeper reads a cut's text as soon as it is
        // made, to keep it when the program goes.
        QProcess reader;
        reader.setProcessEnvironment(run.environment());
        QVERIFY2(stepAnswers("another program read the cut", [&] {
                     reader.start(QStringLiteral(CLIPBOARD_OWNER_BINARY), {QStringLiteral("--read")});
                 }),
                 "handing the cut over held the window");
        QTRY_COMPARE_WITH_TIMEOUT(reader.state(), QProcess::NotRunning, 60000);
        QCOMPARE(reader.readAllStandardOutput().trimmed().toInt(), paste.toUtf8().size());
        // Convert on what is left plays no top note: the cut took it all.
        const int topNotesBefore = topNotes();
        click(display, window, 60, 35);
        QTest::qWait(1000);
        QCOMPARE(topNotes(), topNotesBefore);
        click(display, window, 347, 400);
        QVERIFY2(pastesIn(topNotesBefore), "a ping went unanswered, or the paste back did not go in");
    }

    askToClose(display, window);
    QVERIFY2(program.waitForFinished(20000), "the window did not close");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestFreeze)
#include "tst_freeze.moc"
