// Plays the default tune through a private sound server several times and
// prints, from the recorded sound, how well the notes keep the beat and what
// each one costs the program (without its recorder) and the sound server.
// Run by hand: bench_rhythm [runs] (5 by default). Variables set for the
// run reach the program only, never the server or its recorder.
#include "clipbank.h"
#include "clips.h"
#include "headless.h"
#include "mainwindow.h"
#include "measure.h"
#include "notefinder.h"
#include "notes.h"
#include "soundserver.h"
#include "tunerecording.h"

#include <QApplication>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// A run's exit code when its sound does not match its log: a stream ran dry
// and its clip was cut, or a note was wrong.
constexpr int soundDiffers = 3;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

double mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / double(values.size());
}

double deviation(const std::vector<double> &values)
{
    const double m = mean(values);
    double sum = 0;
    for (double v : values)
        sum += (v - m) * (v - m);
    return std::sqrt(sum / double(values.size() - 1));
}

double frameMilliseconds(std::int64_t frames)
{
    return double(frames) * 1000 / SoundServer::rate;
}

struct RunFigures
{
    double meanInterval, intervalDeviation, firstExtra, firstLost, clickToFirst, latency, cpuPerNote,
        serverCpuPerNote, bothCpuPerNote;
};

// Figures of one run, or false when the sound does not match the log.
bool figures(const TuneRecording &tune, const std::vector<HeardNote> &heard, double cpu,
             double serverCpu, RunFigures *out)
{
    std::vector<std::size_t> audibleSteps; // the logged steps whose note has a clip
    for (std::size_t step = 0; step < tune.log.size(); ++step) {
        const int note = tune.log[step].text.toInt();
        if (namesClip(note))
            audibleSteps.push_back(step);
    }
    if (heard.size() != audibleSteps.size() || heard.size() < 3) {
        std::fprintf(stderr, "heard %zu notes, the log has %zu:", heard.size(), audibleSteps.size());
        for (const HeardNote &note : heard)
            std::fprintf(stderr, " %d@%.1f", note.clip, frameMilliseconds(note.onsetFrame()));
        std::fprintf(stderr, "\n");
        return false;
    }
    std::vector<double> intervals; // per step, from one heard note to the next
    std::vector<double> latencies;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const LoggedLine &line = tune.log[audibleSteps[i]];
        if (heard[i].clip != line.text.toInt()) {
            std::fprintf(stderr, "note %zu: heard clip %d, logged %s\n", i, heard[i].clip,
                         qPrintable(line.text));
            return false;
        }
        latencies.push_back(double(frameNanoseconds(tune, heard[i].onsetFrame()) - line.nanoseconds) / 1e6);
        if (i > 0)
            intervals.push_back(frameMilliseconds(heard[i].onsetFrame() - heard[i - 1].onsetFrame())
                                / double(audibleSteps[i] - audibleSteps[i - 1]));
    }
    const std::vector<double> later(intervals.begin() + 1, intervals.end());
    const double firstNote = double(frameNanoseconds(tune, heard[0].onsetFrame()) - tune.clickNanoseconds) / 1e6;
    const double notes = double(tune.log.size());
    *out = {mean(intervals),
            deviation(intervals),
            mean(later) - intervals.front(),
            frameMilliseconds(heard[0].lostFrames),
            firstNote - stepMilliseconds * double(audibleSteps.front() + 1),
            median(latencies),
            cpu / notes,
            serverCpu / notes,
            (cpu + serverCpu) / notes};
    return true;
}

// One run in this process, its figures printed as one line.
int playOnce()
{
    if (!SoundServer::installed()) {
        std::fprintf(stderr, "pulseaudio or parec is not installed\n");
        return 2;
    }
    SoundServer server;
    QString whyNot;
    if (!server.startForPlayers(&whyNot)) {
        std::fprintf(stderr, "%s\n", qPrintable(whyNot));
        return 2;
    }
    ClipBank clips;
    if (!clips.load(&whyNot)) {
        std::fprintf(stderr, "%s\n", qPrintable(whyNot));
        return 2;
    }
    MainWindow window;
    TuneRecording tune;
    const double cpuBefore = cpuSeconds();
    const double serverCpuBefore = server.cpuMilliseconds();
    if (!recordTune(window, server, &tune, &whyNot)) {
        std::fprintf(stderr, "%s\n", qPrintable(whyNot));
        return 1;
    }
    const double cpu = (cpuSeconds() - cpuBefore) * 1e3 - tune.recorderCpuMilliseconds;
    const double serverCpu = server.cpuMilliseconds() - serverCpuBefore;
    RunFigures f{};
    if (!figures(tune, findNotes(tune.sound, clips), cpu, serverCpu, &f))
        return soundDiffers;
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", f.meanInterval, f.intervalDeviation,
                f.firstExtra, f.firstLost, f.clickToFirst, f.latency, f.cpuPerNote, f.serverCpuPerNote,
                f.bothCpuPerNote);
    return 0;
}

void printRow(const char *name, const std::vector<double> &row)
{
    std::printf("%-7s", name);
    for (double value : row)
        std::printf(" %15.2f", value);
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    preferHeadless();
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--once")))
        return playOnce();

    // Each run is a fresh process, so each first note is the program's first.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("%-7s %15s %15s %15s %15s %15s %15s %15s %15s %15s\n", "run", "interval ms", "SD ms",
                "1st extra ms", "1st lost ms", "click-1st ms", "latency ms", "CPU ms/note",
                "server ms/note", "both ms/note");
    std::vector<std::vector<double>> columns(9);
    int attempts = 0;
    int differing = 0;
    while (int(columns.front().size()) < runs && attempts < 3 * runs) {
        ++attempts;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), {QStringLiteral("--once")});
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit) {
            std::fprintf(stderr, "run %d did not finish\n", attempts);
            return 1;
        }
        if (child.exitCode() == soundDiffers) {
            ++differing;
            continue;
        }
        const QStringList fields = QString::fromLatin1(child.readAllStandardOutput()).split(
            QLatin1Char(' '), Qt::SkipEmptyParts);
        std::vector<double> row;
        for (const QString &field : fields)
            row.push_back(field.toDouble());
        if (child.exitCode() != 0 || row.size() != columns.size()) {
            std::fprintf(stderr, "run %d failed\n", attempts);
            return 1;
        }
        for (std::size_t c = 0; c < row.size(); ++c)
            columns[c].push_back(row[c]);
        printRow(qPrintable(QString::number(attempts)), row);
    }
    std::printf("runs whose sound differed from the log: %d of %d\n", differing, attempts);
    if (columns.front().empty())
        return 1;
    std::vector<double> medians;
    for (const std::vector<double> &column : columns)
        medians.push_back(median(column));
    printRow("median", medians);
    return 0;
}
