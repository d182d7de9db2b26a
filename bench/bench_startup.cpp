// Start-up to a shown window, each time in a fresh process (this program
// again, with --child window, platform or bare): the program's window,
// started as its main starts it, against a bare QMainWindow with ten
// QMediaPlayers, the part no such program can do without, and against the
// same window on Qt's platform backend. Each child exits as soon as its
// window is exposed; all are timed in turn in each iteration: the counter
// "ratio" is window over bare, "over_platform" window over platform.
#include "benchmarkmain.h"
#include "clipengine.h"
#include "mainwindow.h"
#include "processsetup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QProcess>
#include <QTest>

#include <array>
#include <cstring>

namespace {

int showAndExit(QWidget &window)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window) ? 0 : 1;
}

int child(int argc, char **argv, const char *kind)
{
    const bool bare = std::strcmp(kind, "bare") == 0;
    if (std::strcmp(kind, "platform") == 0)
        qputenv("QT_MULTIMEDIA_PREFERRED_PLUGINS", "gstreamer");
    // as the program's main does
    if (!bare)
        prepareProcess();
    QApplication app(argc, argv);
    if (!bare) {
        useClipEngine();
        MainWindow window;
        return showAndExit(window);
    }
    QMainWindow window;
    std::array<QMediaPlayer *, 10> players; // kept, like the program's
    for (QMediaPlayer *&player : players) {
        player = new QMediaPlayer(nullptr, QMediaPlayer::Flags());
        player->setVolume(100);
    }
    return showAndExit(window);
}

double secondsToShow(const char *kind, benchmark::State &state)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QLatin1String(kind)});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        state.SkipWithError(kind);
    return double(clock.nsecsElapsed()) * 1e-9;
}

void startUpAgainstBareWindow(benchmark::State &state)
{
    double window = 0;
    double bare = 0;
    double platform = 0;
    for (auto _ : state) {
        const double shown = secondsToShow("window", state);
        bare += secondsToShow("bare", state);
        platform += secondsToShow("platform", state);
        window += shown;
        state.SetIterationTime(shown);
    }
    state.counters["bare_ms"] = 1e3 * bare / double(state.iterations());
    state.counters["platform_ms"] = 1e3 * platform / double(state.iterations());
    state.counters["ratio"] = window / bare;
    state.counters["over_platform"] = window / platform;
}

} // namespace

BENCHMARK(startUpAgainstBareWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    preferHeadless();
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, argv[2]);
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
