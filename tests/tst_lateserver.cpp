// The real program started where no sound server runs yet, as a desktop
// whose server starts after it does (a session's autostart, a server
// started again by hand): the tune steps in silence, then a private server
// comes up at the address the program was given, and from a moment later
// every note logged is heard from the server's recording, on its beat, the
// window answering throughout.
#include "clipbank.h"
#include "heardaslogged.h"
#include "measure.h"
#include "missingtool.h"
#include "notefinder.h"
#include "programlog.h"
#include "realprogram.h"
#include "sampletune.h"
#include "soundserver.h"
#include "windowmanager.h"
#include "xtestinput.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Notes the tune plays in silence before the server starts.
constexpr int silentNotes = 8;
// The program finds a server that started this long after it does: it
// looks every 2 s while notes are played, each look bounded by a second.
constexpr std::int64_t foundMilliseconds = plainOrSanitized(4000, 6000);
// A clip rings for about 2.06 s; the sound server adds its own buffering.
constexpr int ringOutMilliseconds = 2600;

} // namespace

Q_DECLARE_METATYPE(SoundStack)

class TestLateServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void notesHeardOnceServerStarts_data();
    void notesHeardOnceServerStarts();

private:
    XServer xServer;
    ClipBank clips;
};

void TestLateServer::initTestCase()
{
    START_X_SERVER(xServer);
    if (!SoundServer::installed(SoundStack::PulseAudio) || !SoundServer::installed(SoundStack::PipeWire))
        SKIP_FOR_MISSING_TOOL("a sound server or parec is not installed (Debian: pulseaudio, pulseaudio-utils, "
                              "pipewire, pipewire-pulse, wireplumber, dbus-daemon)");
    QString whyNot;
    QVERIFY2(clips.load(&whyNot), qPrintable(whyNot));
}

void TestLateServer::notesHeardOnceServerStarts_data()
{
    QTest::addColumn<SoundStack>("stack");
    QTest::newRow("PulseAudio") << SoundStack::PulseAudio;
    QTest::newRow("PipeWire") << SoundStack::PipeWire;
}

void TestLateServer::notesHeardOnceServerStarts()
{
    QFETCH(SoundStack, stack);
    Display *display = xServer.display();

    // The server's socket shows at the program's address only once the
    // recording runs, so that every note in it can be taken apart from its
    // start.
    QTemporaryDir lateAddress;
    const QString socket = lateAddress.filePath(QStringLiteral("native"));
    SoundServer server(stack);
    RealProgram run(QStringLiteral(PELLAVINE_BINARY), xServer, QStringLiteral("unix:") + socket);
    const Window window = startLoggingNotes(run, display);
    QProcess &program = run.process();
    QVERIFY2(window, program.readAllStandardError().constData());
    ProgramLog log(program);
    const int tuneSteps = sampleLineLengths().size();

    // The window answers throughout: while the program looks for a server
    // in vain, and once it plays through one.
    qint64 longestWait = 0;
    click(display, window, 60, 35); // Convert
    QVERIFY2(waitForNotes(log, display, window, silentNotes, &longestWait), "the tune does not step without a server");
    QString whyNot;
    QVERIFY2(server.start(&whyNot), qPrintable(whyNot));
    SoundRecorder recorder(server);
    QVERIFY2(recorder.start(&whyNot), qPrintable(whyNot));
    QVERIFY(QFile::link(server.address().section(QLatin1Char(':'), 1), socket));
    const std::int64_t from = steadyNanoseconds() + foundMilliseconds * 1000000;

    // The rest of this tune, and once it has rung out, the whole of the next.
    QVERIFY2(waitForNotes(log, display, window, tuneSteps, &longestWait),
             "the tune does not step once the server starts");
    longestWait = std::max(longestWait, longestAnswer(display, window, ringOutMilliseconds));
    click(display, window, 60, 35);
    QVERIFY2(waitForNotes(log, display, window, 2 * tuneSteps, &longestWait), "the next tune does not step");
    longestWait = std::max(longestWait, longestAnswer(display, window, ringOutMilliseconds));

    // Every note from then on heard, on its beat; and the notes played while
    // nothing placed them not heard all at once.
    const double late = lateMilliseconds + (stack == SoundStack::PipeWire ? pipeWireLateMilliseconds : 0);
    const std::vector<std::int16_t> sound = recorder.stop();
    QStringList wrong = wrongInRecording(sound, log.notes(), clips, recorder.firstFrameNanoseconds(), from,
                                         server.recordingBlockMilliseconds(), late);
    if (longestWait > answerMilliseconds)
        wrong.append(QStringLiteral("the window took %1 ms to answer").arg(longestWait));
    if (!closesWithExitCodeZero(display, window, program))
        wrong.append(QStringLiteral("the window did not close with exit code 0"));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestLateServer)
#include "tst_lateserver.moc"
