// The default tune played by the window's own 250 ms timer, as a user plays
// it: the CPU time of the whole process (the toolkit's and the sound
// system's threads too) over the tune's wall time, as a share of one core
// ("cpu_percent", goal <= 5), and the resident memory it adds ("rss_growth_MB").
#include "mainwindow.h"
#include "measure.h"
#include "windowprobe.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

double residentMegabytes()
{
    return double(residentBytes()) / (1024.0 * 1024.0);
}

void defaultTune(benchmark::State &state)
{
    MainWindow window;
    WindowProbe probe(window);
    window.show();
    double cpu = 0;
    double wall = 0;
    double growth = 0;
    for (auto _ : state) {
        const double residentBefore = residentMegabytes();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        probe.widget<QPushButton>("pushButton")->click();
        while (probe.timer().isActive())
            QTest::qWait(50);
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += cpuSeconds() - cpuBefore;
        growth = std::max(growth, residentMegabytes() - residentBefore);
    }
    state.counters["cpu_percent"] = 100 * cpu / wall;
    state.counters["rss_growth_MB"] = growth;
    state.counters["rss_MB"] = residentMegabytes();
}

} // namespace

BENCHMARK(defaultTune)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
