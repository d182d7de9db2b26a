#pragma once

#include "soundserver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

// Where the players' sound goes in one run of a sound benchmark, by name:
// "pulseaudio" and "pipewire" start that desktop stack privately, and the
// players use the program's own choice of sink; "pulseaudio:pulsesink"
// (any GStreamer sink after the colon) makes them use that sink instead;
// "fakesink" starts no server and drops the sound: the floor of what a
// tune costs, the players' pipelines without any output.
struct SoundOutput
{
    QString name;
    bool hasServer = false;
    SoundStack stack = SoundStack::PulseAudio;
    QByteArray sink; // empty: the program's own choice
};

// False, and says why, for a name that is none of the above.
bool soundOutputNamed(const QString &name, SoundOutput *output, QString *whyNot);

// Sets up this process's players for the output, before any player is
// made: starts its server, if it has one, into `server`.
bool prepareSoundOutput(const SoundOutput &output, std::unique_ptr<SoundServer> *server, QString *whyNot);

// The figures of every run, by output name, one column per figure.
using RunFigures = std::map<QString, std::vector<std::vector<double>>>;

// Runs this program again as `program --once OUTPUT` for each output in
// turn, `rounds` times over, so that the outputs share whatever the machine
// does meanwhile. Each child prints its figures as one line of numbers, or
// exits with `discarded` for a run whose figures do not count (it says why).
// Prints each run's line under `columns` as it comes; false when a child
// fails otherwise.
bool runInterleaved(const QString &program, const QStringList &outputs, int rounds,
                    const QStringList &columns, int discarded, RunFigures *figures);

// Prints, for each output, the median of each figure and its range.
void printMedians(const QStringList &outputs, const QStringList &columns, const RunFigures &figures);

double median(std::vector<double> values);
