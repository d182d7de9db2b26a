// The real program, playing its start-up tune through a private sound server
// that lets it down: killed and restarted, its stream ended, its sink taken
// away or another made the default, stopped for a while and let go on, or
// hung from the program's start. Each row has a server and a program of its
// own. The window must keep answering and stepping meanwhile, and from the
// moment the server plays again every note logged is heard, on its beat,
// none louder than the tune itself makes, with memory where it was.
#include "clipbank.h"
#include "heardaslogged.h"
#include "measure.h"
#include "missingtool.h"
#include "notefinder.h"
#include "notes.h"
#include "programlog.h"
#include "realprogram.h"
#include "sampletune.h"
#include "serverprocess.h"
#include "soundserver.h"
#include "streamcounter.h"
#include "texts.h"
#include "windowmanager.h"
#include "xtestinput.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

#ifdef __SANITIZE_ADDRESS__
constexpr int sanitizerSlowdown = 4;
// AddressSanitizer keeps freed memory in quarantine: resident memory then
// says nothing of what the program keeps.
constexpr bool residentMemoryMeansQueues = false;
#else
constexpr int sanitizerSlowdown = 1;
constexpr bool residentMemoryMeansQueues = true;
#endif
// How far a step may stray from the 250 ms beat, as logged by the program.
constexpr std::int64_t stepToleranceMilliseconds = 100 * sanitizerSlowdown;
// What the program may grow by over an outage: the sound system settling
// in (2-6 MB in tst_longrun), not a queue of what the server did not read.
constexpr std::int64_t allowedGrowth = 8 * 1024 * 1024;
// A clip rings for about 2.06 s; the sound server adds its own buffering.
constexpr int ringOutMilliseconds = 2600;
// The window shows within this time of the program's start, whatever the
// server does.
constexpr int shownMilliseconds = 1000 * sanitizerSlowdown;
const QString otherSink = QStringLiteral("other");

// The longest and shortest step between notes of one tune of `tuneSteps`
// logged from `from` on.
std::pair<std::int64_t, std::int64_t> stepRange(const std::vector<LoggedNote> &notes, int tuneSteps,
                                                std::int64_t from)
{
    std::int64_t longest = 0;
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 1; i < notes.size(); ++i) {
        if (notes[i].nanoseconds < from || i % std::size_t(tuneSteps) == 0)
            continue;
        const std::int64_t step = (notes[i].nanoseconds - notes[i - 1].nanoseconds) / 1000000;
        longest = std::max(longest, step);
        shortest = std::min(shortest, step);
    }
    return {longest, shortest};
}

// Says where the steps stray from the beat.
QString offBeat(const std::vector<LoggedNote> &notes, int tuneSteps, std::int64_t from)
{
    const auto range = stepRange(notes, tuneSteps, from);
    if (range.first - stepMilliseconds > stepToleranceMilliseconds
        || stepMilliseconds - range.second > stepToleranceMilliseconds)
        return QStringLiteral("steps %1 to %2 ms apart").arg(range.second).arg(range.first);
    return QString();
}

enum class Fault { restart, endStreams, removeSink, changeDefaultSink, stop };
enum class Moment { atStart, firstStreamEnded, streamsOpen };

} // namespace

Q_DECLARE_METATYPE(SoundStack)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Moment)

class TestServerFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void notesHeardAfterFault_data();
    void notesHeardAfterFault();
    void hungServer_data();
    void hungServer();

private:
    // Puts the text in the program's editor as a user pastes it.
    bool paste(const RealProgram &run, Window window, const QString &text);

    XServer xServer;
    Display *display = nullptr;
    ClipBank clips;
};

void TestServerFaults::initTestCase()
{
    if (!xServer.start())
        SKIP_FOR_MISSING_TOOL("Xvfb is not installed (Debian: xvfb)");
    display = xServer.display();
    QVERIFY2(display, qPrintable(xServer.name()));
    if (!SoundServer::installed(SoundStack::PulseAudio) || !SoundServer::installed(SoundStack::PipeWire))
        SKIP_FOR_MISSING_TOOL("a sound server or parec is not installed (Debian: pulseaudio, pulseaudio-utils, "
                              "pipewire, pipewire-pulse, wireplumber, dbus-daemon)");
    QString whyNot;
    QVERIFY2(clips.load(&whyNot), qPrintable(whyNot));
}

bool TestServerFaults::paste(const RealProgram &run, Window window, const QString &text)
{
    QProcess clipboard;
    clipboard.setProcessEnvironment(run.environment());
    clipboard.start(QStringLiteral(CLIPBOARD_OWNER_BINARY), QStringList());
    clipboard.write(text.toUtf8());
    clipboard.closeWriteChannel();
    if (!clipboard.waitForReadyRead(10000))
        return false;
    click(display, window, 347, 400); // into the editor
    pressWithControl(display, XK_a);
    pressWithControl(display, XK_v);
    // The editor asks for the text at once and takes it in a moment.
    longestAnswer(display, window, 500);
    clipboard.kill();
    clipboard.waitForFinished();
    return true;
}

void TestServerFaults::notesHeardAfterFault_data()
{
    QTest::addColumn<SoundStack>("stack");
    QTest::addColumn<Fault>("fault");
    // What the program plays: its start-up text, or one pasted.
    QTest::addColumn<QString>("text");
    // The note logged last before the fault, or 0 for once the tune has rung out.
    QTest::addColumn<int>("atNote");
    // How long the server stays down, gone or stopped, before it plays again.
    QTest::addColumn<int>("outageMilliseconds");
    // Whether the next tune is played and heard too, once this one is over.
    QTest::addColumn<bool>("nextTune");
    // The sink recorded once the fault is over.
    QTest::addColumn<QString>("sink");

    // A recording starts when nothing rings, so that every clip in it can
    // be taken apart from its start: mid-tune faults come at the start of
    // 3 s of rests, while the tune goes on, and a stopped server is let go
    // on once the tune it stopped in has rung out.
    const QString sample;
    QList<int> lengths{37, 20, 30, 10, 25, 33, 15, 28, 36, 22, 18, 35};
    lengths += lengthsOf(12, [](int) { return 0; });
    lengths += {12, 37, 24, 31, 8, 27, 19, 34, 26, 14, 29, 21, 33, 11, 23, 30, 17, 36, 25, 32};
    const QString rests = linesOfLength(lengths);
    const QString rec = QStringLiteral("rec");
    for (const SoundStack stack : {SoundStack::PulseAudio, SoundStack::PipeWire}) {
        const QByteArray name = soundStackName(stack).toUtf8();
        QTest::newRow(name + " restarted between tunes")
            << stack << Fault::restart << sample << 0 << 1000 << true << rec;
        QTest::newRow(name + " restarted mid-tune") << stack << Fault::restart << rests << 12 << 1000 << false << rec;
    }
    QTest::newRow("stream ended by the server")
        << SoundStack::PulseAudio << Fault::endStreams << rests << 12 << 0 << true << rec;
    QTest::newRow("sink removed, another there")
        << SoundStack::PulseAudio << Fault::removeSink << rests << 12 << 0 << false << otherSink;
    QTest::newRow("default sink changed")
        << SoundStack::PulseAudio << Fault::changeDefaultSink << rests << 12 << 0 << false << otherSink;
    // The tune steps on through the stop and ends in it.
    QTest::newRow("stopped for 5 s") << SoundStack::PulseAudio << Fault::stop << sample << 40 << 5000 << false << rec;
    QTest::newRow("stopped for 60 s") << SoundStack::PulseAudio << Fault::stop << sample << 10 << 60000 << false << rec;
}

void TestServerFaults::notesHeardAfterFault()
{
    QFETCH(SoundStack, stack);
    QFETCH(Fault, fault);
    QFETCH(QString, text);
    QFETCH(int, atNote);
    QFETCH(int, outageMilliseconds);
    QFETCH(bool, nextTune);
    QFETCH(QString, sink);

    SoundServer server(stack);
    QString whyNot;
    QVERIFY2(server.start(&whyNot), qPrintable(whyNot));
    if (sink == otherSink)
        QVERIFY2(server.addSink(otherSink, &whyNot), qPrintable(whyNot));
    RealProgram run(QStringLiteral(PELLAVINE_BINARY), xServer, server.address());
    const Window window = startLoggingNotes(run, display);
    QProcess &program = run.process();
    QVERIFY2(window, program.readAllStandardError().constData());
    ProgramLog log(program);
    if (!text.isEmpty())
        QVERIFY2(paste(run, window, text), "the clipboard did not take the text");
    const int tuneSteps = text.isEmpty() ? sampleLineLengths().size() : int(text.count(QLatin1Char('\n'))) + 1;

    click(display, window, 60, 35); // Convert
    QVERIFY2(waitForNotes(log, display, window, atNote > 0 ? atNote : tuneSteps), "the tune does not step");
    // A pasted text starts on its longest line, which the start-up tune does not.
    QCOMPARE(log.notes().front().note == highestPlayedNote, !text.isEmpty());
    if (atNote == 0)
        QTest::qWait(ringOutMilliseconds);

    // The fault, and the time it lasts.
    const std::int64_t faultAt = steadyNanoseconds();
    const std::int64_t residentBefore = residentBytes(program.processId());
    switch (fault) {
    case Fault::restart:
        server.crash();
        break;
    case Fault::endStreams:
        QVERIFY2(server.endPlaybackStreams(&whyNot), qPrintable(whyNot));
        break;
    case Fault::removeSink:
        QVERIFY2(server.removeSink(QStringLiteral("rec"), &whyNot), qPrintable(whyNot));
        break;
    case Fault::changeDefaultSink:
        QVERIFY2(server.setDefaultSink(otherSink, &whyNot), qPrintable(whyNot));
        break;
    case Fault::stop:
        server.stopAnswering();
        break;
    }
    const qint64 longestWait = longestAnswer(display, window, outageMilliseconds);
    const std::int64_t residentAfter = residentBytes(program.processId());
    if (fault == Fault::stop)
        server.answerAgain();
    if (fault == Fault::restart)
        QVERIFY2(server.restart(&whyNot), qPrintable(whyNot));
    // What was played before rings out, with the window answering.
    std::int64_t lastSound = 0;
    for (const LoggedNote &logged : log.notes())
        lastSound = logged.note > 0 ? logged.nanoseconds : lastSound;
    const std::int64_t quiet = lastSound + std::int64_t(ringOutMilliseconds) * 1000000 - steadyNanoseconds();
    const qint64 longestAfter = longestAnswer(display, window, quiet / 1000000);

    // From the moment the server plays again, every note logged is heard.
    SoundRecorder recorder(server, sink);
    QVERIFY2(recorder.start(&whyNot), qPrintable(whyNot));
    const std::int64_t from = steadyNanoseconds();
    int lastNote = (int(log.notes().size()) + tuneSteps - 1) / tuneSteps * tuneSteps;
    if (nextTune || int(log.notes().size()) == lastNote) {
        QVERIFY2(waitForNotes(log, display, window, lastNote), "the tune does not step");
        click(display, window, 60, 35);
        lastNote += tuneSteps;
    }
    QVERIFY2(waitForNotes(log, display, window, lastNote), "the tune does not step after the fault");
    QTest::qWait(ringOutMilliseconds);
    const std::vector<std::int16_t> sound = recorder.stop();

    QStringList wrong;
    if (std::max(longestWait, longestAfter) > answerMilliseconds)
        wrong.append(QStringLiteral("the window took %1 ms to answer").arg(std::max(longestWait, longestAfter)));
    const QString steps = offBeat(log.notes(), tuneSteps, faultAt);
    if (!steps.isEmpty())
        wrong.append(steps);
    const std::int64_t growth = residentAfter - residentBefore;
    if (residentMemoryMeansQueues && growth > allowedGrowth)
        wrong.append(QStringLiteral("resident memory grew by %1 MB").arg(double(growth) / (1 << 20), 0, 'f', 1));
    const double late = lateMilliseconds + (stack == SoundStack::PipeWire ? pipeWireLateMilliseconds : 0);
    wrong += wrongInRecording(sound, log.notes(), clips, recorder.firstFrameNanoseconds(), from,
                              server.recordingBlockMilliseconds(), late);
    qInfo("longest answer %lld ms; resident memory %.1f -> %.1f MB", longestWait,
          double(residentBefore) / (1 << 20), double(residentAfter) / (1 << 20));
    if (!closesWithExitCodeZero(display, window, program))
        wrong.append(QStringLiteral("the window did not close with exit code 0"));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

void TestServerFaults::hungServer_data()
{
    QTest::addColumn<SoundStack>("stack");
    // When the server stops: as soon as the program has started, once the
    // program's first stream has ended (a check that the server plays, say),
    // or once its streams are open and quiet.
    QTest::addColumn<Moment>("moment");

    QTest::newRow("PulseAudio, from the start") << SoundStack::PulseAudio << Moment::atStart;
    QTest::newRow("PulseAudio, once a stream has ended") << SoundStack::PulseAudio << Moment::firstStreamEnded;
    QTest::newRow("PulseAudio, once streams are open") << SoundStack::PulseAudio << Moment::streamsOpen;
    QTest::newRow("PipeWire, once a stream has ended") << SoundStack::PipeWire << Moment::firstStreamEnded;
}

// A server that stops answering holds none of the window's waits: it shows
// at once, steps on the beat, answers and closes.
void TestServerFaults::hungServer()
{
    QFETCH(SoundStack, stack);
    QFETCH(Moment, moment);

    SoundServer server(stack);
    QString whyNot;
    QVERIFY2(server.start(&whyNot), qPrintable(whyNot));
    StreamCounter streams(server);
    QVERIFY2(streams.start(&whyNot), qPrintable(whyNot));
    RealProgram run(QStringLiteral(PELLAVINE_BINARY), xServer, server.address());
    run.setEnvironmentVariable(QStringLiteral("QT_MESSAGE_PATTERN"), notesWithTimePattern);
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(run.start());
    QProcess &program = run.process();
    // Where no stream ends, the server stops once the window has had its time.
    const auto due = [&] {
        switch (moment) {
        case Moment::atStart:
            return true;
        case Moment::firstStreamEnded:
            return streams.ended() > 0 || sinceStart.elapsed() > shownMilliseconds;
        case Moment::streamsOpen:
            return streams.opened() > 0 || sinceStart.elapsed() > shownMilliseconds;
        }
        return true;
    };
    bool stopped = false;
    Window window = 0;
    qint64 shownAfter = 0;
    while ((!stopped || !window) && sinceStart.elapsed() < 20000 && program.state() == QProcess::Running) {
        if (!stopped && due()) {
            server.stopAnswering();
            stopped = true;
        }
        if (!window && (window = findWindow(display, DefaultRootWindow(display), "Pellavine")))
            shownAfter = sinceStart.elapsed();
        QTest::qWait(5);
    }
    if (!stopped)
        server.stopAnswering();
    QVERIFY2(window, program.readAllStandardError().constData());

    ProgramLog log(program);
    const std::int64_t clicked = steadyNanoseconds();
    click(display, window, 60, 35); // Convert
    const int tuneSteps = sampleLineLengths().size();
    const bool stepped = waitForNotes(log, display, window, tuneSteps);
    const qint64 longestWait = longestAnswer(display, window, 0);
    QElapsedTimer closing;
    closing.start();
    const bool closed = closesWithExitCodeZero(display, window, program);
    qInfo("shown after %lld ms; %d notes; longest answer %lld ms; closed after %lld ms", shownAfter,
          int(log.notes().size()), longestWait, closing.elapsed());
    server.answerAgain();

    QVERIFY2(shownAfter <= shownMilliseconds, qPrintable(QStringLiteral("shown after %1 ms").arg(shownAfter)));
    QVERIFY2(stepped, qPrintable(QStringLiteral("%1 notes logged").arg(log.notes().size())));
    const QString steps = offBeat(log.notes(), tuneSteps, clicked);
    QVERIFY2(steps.isEmpty(), qPrintable(steps));
    QVERIFY2(longestWait <= answerMilliseconds, qPrintable(QString::number(longestWait)));
    QVERIFY2(closed, "the window did not close with exit code 0");
}

QTEST_GUILESS_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"
