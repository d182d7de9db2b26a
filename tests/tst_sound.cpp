#include "clipbank.h"
#include "mainwindow.h"
#include "missingtool.h"
#include "notefinder.h"
#include "notes.h"
#include "sanitizers.h"
#include "soundserver.h"
#include "streamcounter.h"
#include "texts.h"
#include "tunerecording.h"
#include "windowprobe.h"

#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

constexpr std::int64_t stepFrames = SoundServer::rate * stepMilliseconds / 1000;
constexpr int attempts = 3;
// The first note sounds within this time of its step, counted from the
// click, so that one 100 ms late fails: on PulseAudio it comes 5-15 ms late
// here, under AddressSanitizer 11-38 ms, and 38-43 ms on two busy cores.
constexpr double firstNoteLateMilliseconds = plainOrSanitized(60.0, 85.0);
// PipeWire's pulse server takes the stream in blocks of 512 frames and
// changes only what it has not yet taken: its notes come some 18 ms after
// their steps here, against 1-2 ms on PulseAudio.
constexpr double pipeWireLateMilliseconds = 40;
// Each onset may stray this far from its place on the beat's grid: a note
// sounds where its step's play() came, and the window's timer fires late by
// tens of milliseconds on a busy machine, more under AddressSanitizer...
constexpr int onsetToleranceMilliseconds = plainOrSanitized(100, 200);
constexpr std::int64_t onsetToleranceFrames = SoundServer::rate * onsetToleranceMilliseconds / 1000;
// ...but the beat as a whole, fitted through all onsets, stays this close to the step.
constexpr double beatToleranceMilliseconds = 10;
// All players share one stream: at most the three streams Qt's platform
// backend opened for a whole tune, its start-up check's two among them;
// players with a stream each would open one for every note.
constexpr int mostStreamsOfAnyTune = 3;

// The stack the test plays through: SOUND_STACK=pipewire for Debian's
// desktop stack, else PulseAudio.
SoundStack stackUnderTest()
{
    return qEnvironmentVariable("SOUND_STACK") == QLatin1String("pipewire") ? SoundStack::PipeWire
                                                                            : SoundStack::PulseAudio;
}

// The least-squares slope of y against x.
double slope(const QList<int> &x, const QList<double> &y)
{
    double meanX = 0;
    double meanY = 0;
    for (int i = 0; i < x.size(); ++i) {
        meanX += x.at(i);
        meanY += y.at(i);
    }
    meanX /= x.size();
    meanY /= y.size();
    double covariance = 0;
    double variance = 0;
    for (int i = 0; i < x.size(); ++i) {
        covariance += (x.at(i) - meanX) * (y.at(i) - meanY);
        variance += (x.at(i) - meanX) * (x.at(i) - meanX);
    }
    return covariance / variance;
}

QString heardAsText(const std::vector<HeardNote> &heard)
{
    QStringList notes;
    for (const HeardNote &note : heard)
        notes.append(QStringLiteral("%1@%2").arg(note.clip).arg(note.onsetFrame()));
    return notes.join(QLatin1Char(' '));
}

} // namespace

class TestSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void melody_data();
    void melody();

private:
    QString playAndCheck(const QString &text, const QList<int> &steps);

    std::unique_ptr<SoundServer> server;
    ClipBank clips;
};

void TestSound::initTestCase()
{
    if (!SoundServer::installed(stackUnderTest()))
        SKIP_FOR_MISSING_TOOL("the sound server or parec is not installed (Debian: pulseaudio, "
                              "pulseaudio-utils; for SOUND_STACK=pipewire also pipewire, pipewire-pulse, "
                              "wireplumber, dbus-daemon)");
    server = std::make_unique<SoundServer>(stackUnderTest());
    QString whyNot;
    QVERIFY2(server->startForPlayers(&whyNot), qPrintable(whyNot));
    QVERIFY2(clips.load(&whyNot), qPrintable(whyNot));
}

void TestSound::melody_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("steps"); // the note of every step, 0 for a rest

    // The top and bottom clips, rests, a note repeated, and players 0 and 1 reused.
    QTest::newRow("twelve lines")
        << linesOfLength({37, 1, 0, 20, 20, 10, 37, 5, 0, 30, 1, 12})
        << QList<int>{52, 16, 0, 34, 34, 24, 52, 19, 0, 45, 16, 27};
}

// Plays the text through the real window and checks what the sound server
// heard; says what was wrong, or nothing.
QString TestSound::playAndCheck(const QString &text, const QList<int> &steps)
{
    StreamCounter streams(*server);
    QString whyNot;
    if (!streams.start(&whyNot))
        return whyNot;
    MainWindow window;
    WindowProbe(window).widget<QTextEdit>("textEdit")->setPlainText(text);
    TuneRecording tune;
    if (!recordTune(window, *server, &tune, &whyNot))
        return whyNot;
    const std::vector<HeardNote> heard = findNotes(tune.sound, clips);

    QList<int> expected;
    QList<int> audibleSteps;
    for (int step = 0; step < steps.size(); ++step) {
        if (steps.at(step) > 0) {
            expected.append(steps.at(step));
            audibleSteps.append(step);
        }
    }
    QList<int> notes;
    for (const HeardNote &note : heard)
        notes.append(note.clip);
    if (notes != expected)
        return QStringLiteral("heard ") + heardAsText(heard);
    // The recording's own stream is opened before the counting starts.
    if (streams.opened() > mostStreamsOfAnyTune)
        return QStringLiteral("the tune opened %1 streams for %2 notes").arg(streams.opened()).arg(expected.size());

    QList<double> onsets;
    for (const HeardNote &note : heard)
        onsets.append(framesToMilliseconds(note.onsetFrame()));
    const double beat = slope(audibleSteps, onsets);
    if (std::abs(beat - stepMilliseconds) > beatToleranceMilliseconds)
        return QStringLiteral("the beat is %1 ms").arg(beat);

    const HeardNote &first = heard.front();
    // Time zero is the click: the first step is due one step after it.
    const double firstLate = double(frameNanoseconds(tune, first.onsetFrame()) - tune.clickNanoseconds) / 1e6
        - stepMilliseconds * (audibleSteps.front() + 1);
    const double firstLateBound = firstNoteLateMilliseconds
        + (stackUnderTest() == SoundStack::PipeWire ? pipeWireLateMilliseconds : 0);
    if (firstLate > firstLateBound)
        return QStringLiteral("the first note sounds %1 ms after its step").arg(firstLate);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const std::int64_t due = (audibleSteps.at(int(i)) - audibleSteps.front()) * stepFrames;
        const std::int64_t late = heard[i].onsetFrame() - first.onsetFrame() - due;
        if (std::abs(late) > onsetToleranceFrames)
            return QStringLiteral("note %1 is %2 ms off the beat; heard %3")
                .arg(i)
                .arg(framesToMilliseconds(late))
                .arg(heardAsText(heard));
    }
    return QString();
}

void TestSound::melody()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, steps);

    // A shared machine can starve the sound server for a moment and chop a
    // recording; a wrong note, order or tempo fails every attempt alike.
    QString failure;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        failure = playAndCheck(text, steps);
        if (failure.isEmpty())
            return;
        qWarning("attempt %d of %d: %s", attempt, attempts, qPrintable(failure));
    }
    QFAIL(qPrintable(failure));
}

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
