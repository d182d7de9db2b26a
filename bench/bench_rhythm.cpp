// Plays the default tune through private sound servers, each run a fresh
// process, and prints from the recorded sound how well the notes keep the
// beat, how late the first note comes after the click, and what each note
// costs the program (without its recorder) and the server(s) (with the
// recording's stream, which bench_cpu leaves out).
// Run by hand: bench_rhythm [rounds] [OUTPUT...]: 5 rounds of the clip
// engine and Qt's platform backend on each stack by default; see
// soundoutputs.h for the outputs. The outputs
// take turns in every round. Variables set for the run reach the program
// only, never the servers or the recorder.
#include "clipbank.h"
#include "clips.h"
#include "mainwindow.h"
#include "measure.h"
#include "notefinder.h"
#include "notes.h"
#include "soundoutputs.h"
#include "tunerecording.h"

#include <algorithm>
#include <cstdio>

namespace {

// A run's exit code when its sound does not match its log: a stream ran dry
// and its clip was cut, or a note was wrong.
constexpr int soundDiffers = 3;

const QStringList columns{QStringLiteral("interval ms"),   QStringLiteral("SD ms"),
                          QStringLiteral("1st late ms"),   QStringLiteral("latency ms"),
                          QStringLiteral("least lat. ms"), QStringLiteral("CPU ms/note"),
                          QStringLiteral("server ms/note"), QStringLiteral("both ms/note")};

// The figures of one run in the order of `columns`, or none when the sound
// does not match the log.
std::vector<double> figures(const TuneRecording &tune, const std::vector<HeardNote> &heard, double cpu,
                            double serverCpu)
{
    std::vector<std::size_t> audibleSteps; // the logged steps whose note has a clip
    for (std::size_t step = 0; step < tune.log.size(); ++step) {
        if (namesClip(tune.log[step].text.toInt()))
            audibleSteps.push_back(step);
    }
    if (heard.size() != audibleSteps.size() || heard.size() < 3) {
        std::fprintf(stderr, "heard %zu notes, the log has %zu:", heard.size(), audibleSteps.size());
        for (const HeardNote &note : heard)
            std::fprintf(stderr, " %d@%.1f", note.clip, framesToMilliseconds(note.onsetFrame()));
        std::fprintf(stderr, "\n");
        return {};
    }
    std::vector<double> latencies; // from each note's log line to its sound
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const LoggedLine &line = tune.log[audibleSteps[i]];
        if (heard[i].clip != line.text.toInt()) {
            std::fprintf(stderr, "note %zu: heard clip %d, logged %s\n", i, heard[i].clip, qPrintable(line.text));
            return {};
        }
        latencies.push_back(double(frameNanoseconds(tune, heard[i].onsetFrame()) - line.nanoseconds) / 1e6);
    }
    const Beat beat = beatOf(heard, audibleSteps);
    // Time zero is the click; the first step is due one step after it.
    const double firstLate = double(frameNanoseconds(tune, heard[0].onsetFrame()) - tune.clickNanoseconds) / 1e6
        - stepMilliseconds * double(audibleSteps.front() + 1);
    const double notes = double(heard.size());
    return {beat.mean,
            beat.deviation,
            firstLate,
            median(latencies),
            *std::min_element(latencies.begin(), latencies.end()),
            cpu / notes,
            serverCpu / notes,
            (cpu + serverCpu) / notes};
}

// One run in this process, its figures printed as one line.
int playOnce(const QString &name)
{
    BenchOutput output;
    std::unique_ptr<SoundServer> server;
    QString whyNot;
    if (!soundOutputNamed(name, &output, &whyNot) || !output.hasServer
        || !prepareSoundOutput(output, &server, &whyNot)) {
        std::fprintf(stderr, "%s\n", whyNot.isEmpty() ? "fakesink cannot be recorded" : qPrintable(whyNot));
        return 2;
    }
    // The window comes first, as in the program: its players start the
    // engine, and nothing here may load what the platform backend loads.
    MainWindow window;
    TuneRecording tune;
    const double cpuBefore = cpuSeconds();
    const double serverCpuBefore = server->cpuMilliseconds();
    if (!recordTune(window, *server, &tune, &whyNot)) {
        std::fprintf(stderr, "%s\n", qPrintable(whyNot));
        return 1;
    }
    const double cpu = (cpuSeconds() - cpuBefore) * 1e3 - tune.recorderCpuMilliseconds;
    const double serverCpu = server->cpuMilliseconds() - serverCpuBefore;
    ClipBank clips;
    if (!clips.load(&whyNot)) {
        std::fprintf(stderr, "%s\n", qPrintable(whyNot));
        return 2;
    }
    const std::vector<double> row = figures(tune, findNotes(tune.sound, clips), cpu, serverCpu);
    if (row.empty())
        return soundDiffers;
    for (double value : row)
        std::printf("%.3f ", value);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    return runSoundBenchmark(argc, argv,
                             {QStringLiteral("pulseaudio"), QStringLiteral("pulseaudio:gstreamer"),
                              QStringLiteral("pipewire"), QStringLiteral("pipewire:gstreamer")},
                             columns, soundDiffers, playOnce);
}
