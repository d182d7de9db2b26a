// The default tune played by the window's own 250 ms timer, as a user plays
// it, through a private sound server that works as a desktop's does: the CPU
// time of the whole process (the toolkit's and the sound system's threads
// too) over the tune's wall time, as a share of one core ("cpu_percent",
// goal <= 5), per note for the program ("cpu_ms_per_note") and the sound
// server ("server_ms_per_note"), and the resident memory it adds
// ("rss_growth_MB"). Five repetitions, each with a fresh window; read the
// medians. Nothing records the server, so its figure is the players' alone.
#include "mainwindow.h"
#include "measure.h"
#include "soundserver.h"
#include "windowprobe.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

double residentMegabytes()
{
    return double(residentBytes()) / (1024.0 * 1024.0);
}

// One server for all repetitions, started before the first player is made.
const SoundServer *privateServer(QString *whyNot)
{
    static std::unique_ptr<SoundServer> server;
    if (!server && SoundServer::installed()) {
        auto started = std::make_unique<SoundServer>();
        if (!started->startForPlayers(whyNot))
            return nullptr;
        server = std::move(started);
    }
    return server.get();
}

void defaultTune(benchmark::State &state)
{
    QString whyNot = QStringLiteral("pulseaudio or parec is not installed");
    const SoundServer *server = privateServer(&whyNot);
    if (!server) {
        state.SkipWithError(qPrintable(whyNot));
        return;
    }
    MainWindow window;
    WindowProbe probe(window);
    window.show();
    double cpu = 0;
    double serverCpu = 0;
    double wall = 0;
    double growth = 0;
    double notes = 0;
    for (auto _ : state) {
        const double residentBefore = residentMegabytes();
        const double cpuBefore = cpuSeconds();
        const double serverCpuBefore = server->cpuMilliseconds();
        QElapsedTimer clock;
        clock.start();
        probe.widget<QPushButton>("pushButton")->click();
        while (probe.timer().isActive())
            QTest::qWait(50);
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += cpuSeconds() - cpuBefore;
        serverCpu += server->cpuMilliseconds() - serverCpuBefore;
        notes += probe.stepIndex();
        growth = std::max(growth, residentMegabytes() - residentBefore);
    }
    state.counters["cpu_percent"] = 100 * cpu / wall;
    state.counters["cpu_ms_per_note"] = 1e3 * cpu / notes;
    state.counters["server_ms_per_note"] = serverCpu / notes;
    state.counters["rss_growth_MB"] = growth;
    state.counters["rss_MB"] = residentMegabytes();
}

} // namespace

BENCHMARK(defaultTune)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kSecond);
