/*
 * Presses the window's button, follows its timer until the tune ends and keeps the debug messages,
 * the click's time and, in recordTune, the sound. Recording wraps around playing, so it has
 * started before the click and takes in the last note's ringing. Log, click and frame times share
 * one clock.
 */
#include "tunerecording.h"

#include "mainwindow.h"
#include "measure.h"
#include "notelog.h"
#include "soundserver.h"
#include "windowprobe.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace {

// A clip rings for about 2.06 s; the sound server adds its own buffering.
constexpr int ringOutMilliseconds = 2600;
constexpr int longestTuneMilliseconds = 120000;

} // namespace

bool playTune(MainWindow &window, TuneRecording *tune, QString *whyNot)
{
    WindowProbe probe(window);
    {
        const DebugMessages log([tune](const QString &text) {
            tune->log.push_back({steadyNanoseconds(), text});
        });
        // A real event loop, as the program runs: QTest::qWait polls and sleeps
        // between polls, which would hold up the players' work.
        QEventLoop loop;
        // A timeout that finds the timer stopped marks the end of the tune; while it is active the
        // loop goes on.
        QObject::connect(&probe.timer(), &QTimer::timeout, &loop, [&] {
            if (!probe.timer().isActive())
                loop.quit();
        });
        // Exit code 1 tells a tune that did not end from the plain quit above.
        QTimer::singleShot(longestTuneMilliseconds, &loop, [&] { loop.exit(1); });
        tune->clickNanoseconds = steadyNanoseconds();
        QTest::mouseClick(probe.widget<QPushButton>("pushButton"), Qt::LeftButton);
        if (loop.exec() != 0) {
            *whyNot = QStringLiteral("the tune did not end");
            return false;
        }
    }
    QEventLoop ringing;
    QTimer::singleShot(ringOutMilliseconds, &ringing, &QEventLoop::quit);
    ringing.exec();
    return true;
}

bool recordTune(MainWindow &window, const SoundServer &server, TuneRecording *tune, QString *whyNot)
{
    SoundRecorder recorder(server);
    // The recorder must run before the click, or the opening would be lost.
    if (!recorder.start(whyNot) || !playTune(window, tune, whyNot))
        return false;
    tune->sound = recorder.stop();
    tune->firstFrameNanoseconds = recorder.firstFrameNanoseconds();
    tune->recorderCpuMilliseconds = recorder.readerCpuMilliseconds();
    return true;
}

std::int64_t frameNanoseconds(const TuneRecording &tune, std::int64_t frame)
{
    // Multiplies first, since dividing first would round to whole seconds.
    return tune.firstFrameNanoseconds + frame * 1000000000 / SoundServer::rate;
}
