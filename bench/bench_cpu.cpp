// The default tune played by the window's own 250 ms timer, as a user plays
// it, each run a fresh process with its window shown: the CPU time, user and
// system, that the program (all its threads) and the sound server(s) use
// from the click until the last note has rung out, per sounding note, the
// resident memory the tune adds, and the playback streams the program opens
// on the server from its start to the tune's end; the click comes once the
// program has settled after its start, and what it used until then is a
// figure of its own; and the process's resident memory at the tune's end and
// at its highest (the engine holds every clip the melody can play from its
// start, so any tune's end holds as much). Nothing records the servers, so their
// figures are the players' alone. Run by hand: bench_cpu [rounds]
// [OUTPUT...]: 5 rounds of the clip engine and Qt's platform backend on
// each stack, and the platform backend's fakesink floor, by default (see
// soundoutputs.h), taking turns in every round; the goal is the engine's
// program and server(s) together at most 0.15 times the platform
// backend's on the same stack in the same round. "silent" is the engine's
// floor: what the window and its players cost with no server at all. The
// window's thread and the output's (libpulse's loop) are also counted on
// their own, from the scheduler's count of each thread, which is finer than
// the process's ticks of 10 ms.
#include "clips.h"
#include "mainwindow.h"
#include "measure.h"
#include "soundoutputs.h"
#include "streamcounter.h"
#include "tunerecording.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QStringList columns{QStringLiteral("CPU ms/note"),   QStringLiteral("server ms/note"),
                          QStringLiteral("both ms/note"),  QStringLiteral("pulse ms/note"),
                          QStringLiteral("wireplumber"),   QStringLiteral("pipewire"),
                          QStringLiteral("RSS growth MB"), QStringLiteral("streams"),
                          QStringLiteral("start CPU ms"),  QStringLiteral("RSS MB"),
                          QStringLiteral("peak RSS MB"),   QStringLiteral("window ms/note"),
                          QStringLiteral("output ms/note")};

// The process's highest resident memory so far, in bytes.
double peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return -1;
}

// The CPU time this process's threads have used so far, in milliseconds,
// by thread name (the window's thread as "window").
std::map<QString, double> threadCpu()
{
    std::map<QString, double> used;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &thread : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = QStringLiteral("/proc/self/task/") + thread;
        QFile name(folder + QStringLiteral("/comm"));
        QFile ran(folder + QStringLiteral("/schedstat"));
        if (!name.open(QIODevice::ReadOnly) || !ran.open(QIODevice::ReadOnly))
            continue;
        const QString key = thread == self ? QStringLiteral("window") : QString::fromLocal8Bit(name.readAll().trimmed());
        used[key] += ran.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return used;
}

// What the server's processes have used so far, by program name.
std::map<QString, double> serverCpu(const SoundServer *server)
{
    std::map<QString, double> used;
    if (server) {
        for (const auto &[program, milliseconds] : server->cpuMillisecondsByProgram())
            used[program] = milliseconds;
    }
    return used;
}

int playOnce(const QString &name)
{
    BenchOutput output;
    std::unique_ptr<SoundServer> server;
    QString whyNot;
    if (!soundOutputNamed(name, &output, &whyNot) || !prepareSoundOutput(output, &server, &whyNot)) {
        std::fprintf(stderr, "%s\n", qPrintable(whyNot));
        return 2;
    }
    std::unique_ptr<StreamCounter> streams;
    if (server) {
        streams = std::make_unique<StreamCounter>(*server);
        if (!streams->start(&whyNot)) {
            std::fprintf(stderr, "%s\n", qPrintable(whyNot));
            return 1;
        }
    }
    MainWindow window;
    window.show();
    TuneRecording tune;
    const double startCpu = settleAfterStart();
    const std::map<QString, double> serverBefore = serverCpu(server.get());
    const std::int64_t residentBefore = residentBytes();
    const double cpuBefore = cpuSeconds();
    const std::map<QString, double> threadsBefore = threadCpu();
    if (!playTune(window, &tune, &whyNot)) {
        std::fprintf(stderr, "%s\n", qPrintable(whyNot));
        return 1;
    }
    const double cpu = (cpuSeconds() - cpuBefore) * 1e3;
    std::map<QString, double> threads = threadCpu();
    for (auto &[thread, milliseconds] : threads)
        milliseconds -= threadsBefore.count(thread) ? threadsBefore.at(thread) : 0;
    std::map<QString, double> used = serverCpu(server.get());
    double serverTotal = 0;
    for (auto &[program, milliseconds] : used) {
        milliseconds -= serverBefore.at(program);
        serverTotal += milliseconds;
    }
    double notes = 0;
    for (const LoggedLine &line : tune.log)
        notes += namesClip(line.text.toInt()) ? 1 : 0;
    const double pulse = used[QStringLiteral("pulseaudio")] + used[QStringLiteral("pipewire-pulse")];
    constexpr double megabyte = 1024.0 * 1024.0;
    // libpulse names its loop's thread, the engine's output, "threaded-ml".
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %.3f %d %.1f %.1f %.1f %.3f %.3f\n", cpu / notes, serverTotal / notes,
                (cpu + serverTotal) / notes, pulse / notes, used[QStringLiteral("wireplumber")] / notes,
                used[QStringLiteral("pipewire")] / notes,
                double(residentBytes() - residentBefore) / megabyte, streams ? streams->opened() : 0, startCpu,
                double(residentBytes()) / megabyte, peakResidentBytes() / megabyte, threads[QStringLiteral("window")] / notes,
                threads[QStringLiteral("threaded-ml")] / notes);
    return 0;
}

// Program and server(s) of each output against another output's in the same
// round, where that ran: `reference` names it for each output.
void printAgainst(const QString &what, const QStringList &outputs, const RunFigures &runs,
                  const std::function<QString(const QString &)> &reference)
{
    constexpr std::size_t both = 2;
    bool headed = false;
    for (const QString &output : outputs) {
        const auto against = runs.find(reference(output));
        const auto own = runs.find(output);
        if (against == runs.end() || own == runs.end() || against == own)
            continue;
        if (!headed)
            std::printf("\nboth ms/note over %s of the same round: median [lowest, highest]\n", qPrintable(what));
        headed = true;
        std::vector<double> ratios;
        for (std::size_t round = 0; round < own->second.size() && round < against->second.size(); ++round)
            ratios.push_back(own->second[round][both] / against->second[round][both]);
        const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("  %-32s %9.2f  [%.2f, %.2f]\n", qPrintable(output), median(ratios), *lowest, *highest);
    }
}

void printRatios(const QStringList &outputs, const RunFigures &runs)
{
    printAgainst(QStringLiteral("the platform backend on the same stack"), outputs, runs, platformBackendOf);
    printAgainst(QStringLiteral("the platform backend's fakesink floor"), outputs, runs,
                 [](const QString &) { return QStringLiteral("fakesink"); });
    printAgainst(QStringLiteral("the clip engine's silent floor"), outputs, runs,
                 [](const QString &) { return QStringLiteral("silent"); });
}

} // namespace

int main(int argc, char *argv[])
{
    // No run is discarded: every tune's CPU counts, whatever it sounded like.
    constexpr int noneDiscarded = -1;
    return runSoundBenchmark(argc, argv,
                             {QStringLiteral("pulseaudio"), QStringLiteral("pulseaudio:gstreamer"),
                              QStringLiteral("pipewire"), QStringLiteral("pipewire:gstreamer"),
                              QStringLiteral("fakesink"), QStringLiteral("silent")},
                             columns, noneDiscarded, playOnce, printRatios);
}
