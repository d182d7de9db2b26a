#pragma once

#include "soundserver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// Where the players' sound goes in one run of a sound benchmark, by name:
// "pulseaudio" and "pipewire" start that desktop stack privately, and the
// players play through the program's own clip engine;
// "pulseaudio:gstreamer" and "pipewire:gstreamer" make them use Qt's
// platform backend instead (QT_MULTIMEDIA_PREFERRED_PLUGINS=gstreamer),
// with its own choice of sink; "fakesink" starts no server and gives the
// platform backend a sink that drops the sound: the floor of what a tune
// costs it, its pipelines without any output; "silent" starts no server
// and leaves the clip engine no server to find, the engine's floor, the
// window and the players with the mix going nowhere.
struct BenchOutput
{
    QString name;
    bool hasServer = false;
    SoundStack stack = SoundStack::PulseAudio;
    bool platformBackend = false;
    QByteArray sink; // the platform backend's sink; empty: its own choice
};

// False, and says why, for a name that is none of the above.
bool soundOutputNamed(const QString &name, BenchOutput *output, QString *whyNot);

// The output a name in the benchmarks' figures is compared with in its
// round: the platform backend on the same stack, for the clip engine's.
QString platformBackendOf(const QString &name);

// Sets up this process's players for the output, before any player is
// made: starts its server, if it has one, into `server`.
bool prepareSoundOutput(const BenchOutput &output, std::unique_ptr<SoundServer> *server, QString *whyNot);

// Waits, with the window shown, until the program has done what it does
// once at its start (loading its backend, decoding clips, opening its
// output): until it uses less than a twentieth of a core, or 5 s. A user
// clicks a second or more after the window shows; a click at once would
// put that one-off work in the first tune's figures. Returns the CPU
// milliseconds the process used from its start to then.
double settleAfterStart();

// The figures of every run, by output name, one column per figure.
using RunFigures = std::map<QString, std::vector<std::vector<double>>>;

// The main() of a sound benchmark. Given "--once OUTPUT", one run in this
// process: `playOnce` prints its figures as one line of numbers, under
// `columns`, and returns the exit code, `discarded` for a run whose figures
// do not count (saying why). Otherwise the command line is [rounds]
// [OUTPUT...], 5 rounds of `defaults` where it does not say: the program
// runs itself once per output in turn, round after round, so that the
// outputs share whatever the machine does meanwhile, and prints each run as
// it comes, then the medians, then what `report` adds.
int runSoundBenchmark(int argc, char **argv, const QStringList &defaults, const QStringList &columns,
                      int discarded, const std::function<int(const QString &output)> &playOnce,
                      const std::function<void(const QStringList &outputs, const RunFigures &runs)> &report = {});

double median(std::vector<double> values);
