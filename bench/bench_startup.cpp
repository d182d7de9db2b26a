// Start-up to a shown window, each time in a fresh process (this program
// again, with --child window or --child bare): the program's window against
// a bare QMainWindow with ten QMediaPlayers, the part no such program can do
// without. Each child exits as soon as its window is exposed; both are timed
// in turn in each iteration, and the counter "ratio" is window over bare.
#include "benchmarkmain.h"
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

int child(int argc, char **argv, bool bare)
{
    if (!bare)
        prepareProcess(); // as the program's main does
    QApplication app(argc, argv);
    if (!bare) {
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
    for (auto _ : state) {
        const double shown = secondsToShow("window", state);
        bare += secondsToShow("bare", state);
        window += shown;
        state.SetIterationTime(shown);
    }
    state.counters["bare_ms"] = 1e3 * bare / double(state.iterations());
    state.counters["ratio"] = window / bare;
}

} // namespace

BENCHMARK(startUpAgainstBareWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    preferHeadless();
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, std::strcmp(argv[2], "bare") == 0);
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
