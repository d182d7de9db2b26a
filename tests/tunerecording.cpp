/*
 * Clicks the window's button while a recorder runs, then waits for the tune to end and its last
 * clip to ring out. Debug messages logged meanwhile are kept with steady-clock times, and the
 * click is stamped from the same clock. The recording's first frame time lets a frame number be
 * turned into a time afterwards.
 */
#include "tunerecording.h"

#include "mainwindow.h"
#include "soundserver.h"
#include "windowprobe.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>

namespace {

// A clip rings for about 2.06 s; the sound server adds its own buffering.
constexpr int ringOutMilliseconds = 2600;
constexpr int longestTuneMilliseconds = 120000;

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Keeps the window's debug messages, with their times, while alive.
class TimedLog
{
public:
    explicit TimedLog(std::vector<LoggedLine> *lines)
    {
        // Set before the handler goes in, because a message may arrive at once.
        target = lines;
        previous = qInstallMessageHandler(&TimedLog::record);
    }
    ~TimedLog()
    {
        qInstallMessageHandler(previous);
        target = nullptr;
    }
    TimedLog(const TimedLog &) = delete;
    TimedLog &operator=(const TimedLog &) = delete;

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtDebugMsg)
            target->push_back({steadyNanoseconds(), text});
        else if (previous)
            previous(type, context, text);
    }
    // Static because a Qt message handler is a plain function with no object, so only one log may
    // be alive at a time.
    static inline std::vector<LoggedLine> *target = nullptr;
    static inline QtMessageHandler previous = nullptr;
};

} // namespace

bool recordTune(MainWindow &window, const SoundServer &server, TuneRecording *tune, QString *whyNot)
{
    WindowProbe probe(window);
    SoundRecorder recorder(server);
    if (!recorder.start(whyNot))
        return false;
    {
        const TimedLog log(&tune->log);
        // A real event loop, as the program runs: QTest::qWait polls and sleeps
        // between polls, which would hold up the players' work.
        QEventLoop loop;
        // Slots run in connection order, so a stop made by an earlier slot is seen in the same
        // timeout.
        QObject::connect(&probe.timer(), &QTimer::timeout, &loop, [&] {
            if (!probe.timer().isActive())
                loop.quit();
        });
        // Exit code 1 tells this time limit from quit(), which gives 0.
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
    tune->sound = recorder.stop();
    tune->firstFrameNanoseconds = recorder.firstFrameNanoseconds();
    tune->recorderCpuMilliseconds = recorder.readerCpuMilliseconds();
    return true;
}

std::int64_t frameNanoseconds(const TuneRecording &tune, std::int64_t frame)
{
    // Multiplying first keeps fractions of a second: at 44100 frames a second, frame 441 adds
    // 10000000 ns, not 0.
    return tune.firstFrameNanoseconds + frame * 1000000000 / SoundServer::rate;
}
