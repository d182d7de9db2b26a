// The default tune played by the window's own 250 ms timer, as a user plays
// it: the CPU time of the whole process (the toolkit's and the sound
// system's threads too) over the tune's wall time, as a share of one core
// ("cpu_percent", goal <= 5), and the resident memory it adds ("rss_growth_MB").
#include "mainwindow.h"
#include "windowprobe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return double(statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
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
