// What the Windows program should play and what it did play, for
// tools/check-windows.sh, with the rules and the recording analysis the
// Linux tests use.
//
//   check-tune notes [FILE]
//       prints the note of every step Convert plays for the text in FILE
//       (UTF-8), or for the editor's start-up text, one a line.
//   check-tune heard [--logged FILE] [--from-step STEP] RECORDING CLICK_MS NOTE...
//       takes apart RECORDING (raw 16-bit stereo at 44.1 kHz from the sound
//       server), in which Convert was clicked CLICK_MS into it, and checks
//       that the clips in it are one per sounding step of the NOTEs, in
//       order, each the step's clip, and nothing else; with STEP (counted
//       from 0), for a sound that came back mid-tune, one per sounding step
//       from some step no later than STEP to the end. Prints the onsets,
//       how late the first one is after its step (counted from the click,
//       a step of 250 ms for each, the first included) and the spread of
//       the intervals; exits 1 when the notes heard differ or a sound that
//       is none of the clips is heard. FILE holds, one a line, the moment
//       each step's note was logged, in ms into the recording: then also
//       the spread of the logged steps (the window's timer) and each
//       note's latency from its log line (the sound's own way out).
#include "clipbank.h"
#include "notefinder.h"
#include "notes.h"
#include "profile.h"
#include "sampletune.h"
#include "soundformat.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "check-tune: %s\n", qPrintable(why));
    return 2;
}

// As Convert plays a text: a step for every line.
QList<int> notesOfText(const QString &text)
{
    const LineProfile profile = lineProfile(text.utf16(), std::size_t(text.size()));
    QList<int> notes;
    for (int length : profile.lengths)
        notes.append(noteOfLine(length, profile.longest));
    return notes;
}

int printNotes(const QStringList &arguments)
{
    QList<int> notes;
    if (arguments.isEmpty()) {
        notes = defaultTune();
    } else {
        QFile file(arguments.first());
        if (!file.open(QIODevice::ReadOnly))
            return fail(file.fileName() + QStringLiteral(": ") + file.errorString());
        notes = notesOfText(QString::fromUtf8(file.readAll()));
    }
    for (int note : notes)
        std::printf("%d\n", note);
    return 0;
}

// The median and the sample SD of `values`, which are not empty.
std::pair<double, double> medianAndDeviation(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    double mean = 0;
    for (double value : values)
        mean += value / double(values.size());
    double squares = 0;
    for (double value : values)
        squares += (value - mean) * (value - mean);
    return {median, values.size() < 2 ? 0.0 : std::sqrt(squares / double(values.size() - 1))};
}

// The moments, in ms into the recording, that FILE says each step was logged.
bool readLogged(const QString &name, std::vector<double> *logged, QString *whyNot)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *whyNot = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        bool number = false;
        const double at = line.trimmed().toDouble(&number);
        if (number)
            logged->push_back(at);
    }
    return true;
}

// The window's steps as logged, and each heard note against its log line.
void printLogged(const std::vector<double> &logged, const std::vector<HeardNote> &heard, const QList<int> &soundingSteps)
{
    std::vector<double> steps;
    for (std::size_t i = 1; i < logged.size(); ++i)
        steps.push_back(logged[i] - logged[i - 1]);
    std::vector<double> latencies;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const auto step = std::size_t(soundingSteps.at(int(i)));
        if (step < logged.size())
            latencies.push_back(framesToMilliseconds(heard[i].onsetFrame()) - logged[step]);
    }
    if (!steps.empty()) {
        const auto [median, deviation] = medianAndDeviation(steps);
        std::printf("window: steps logged %.1f ms apart (median), %.1f ms SD\n", median, deviation);
    }
    if (!latencies.empty()) {
        const auto [median, deviation] = medianAndDeviation(latencies);
        const auto [least, most] = std::minmax_element(latencies.begin(), latencies.end());
        std::printf("latency from the log line: first note %.1f ms, median %.1f ms, SD %.1f ms, "
                    "%.1f ... %.1f ms\n",
                    latencies.front(), median, deviation, *least, *most);
    }
}

int checkHeard(QStringList arguments)
{
    std::vector<double> logged;
    if (arguments.size() > 1 && arguments.first() == QLatin1String("--logged")) {
        QString whyNot;
        if (!readLogged(arguments.at(1), &logged, &whyNot))
            return fail(whyNot);
        arguments = arguments.mid(2);
    }
    int fromStep = 0;
    if (arguments.size() > 1 && arguments.first() == QLatin1String("--from-step")) {
        fromStep = arguments.at(1).toInt();
        arguments = arguments.mid(2);
    }
    if (arguments.size() < 3)
        return fail(QStringLiteral("heard needs [--logged FILE] [--from-step STEP] RECORDING CLICK_MS NOTE..."));
    QFile file(arguments.at(0));
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.fileName() + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    std::vector<std::int16_t> recording(std::size_t(bytes.size()) / sizeof(std::int16_t));
    std::memcpy(recording.data(), bytes.constData(), recording.size() * sizeof(std::int16_t));
    const double clickMilliseconds = arguments.at(1).toDouble();

    QList<int> expected;
    QList<int> soundingSteps;
    for (int step = 0; step + 2 < arguments.size(); ++step) {
        const int note = arguments.at(step + 2).toInt();
        if (note > 0) {
            expected.append(note);
            soundingSteps.append(step);
        }
    }

    ClipBank clips;
    QString whyNot;
    if (!clips.load(&whyNot))
        return fail(whyNot);
    std::vector<HeardNote> heard;
    int unknown = 0;
    int stoppedEarly = 0;
    // The Windows libmpg123 (32-bit x86 code) decodes a few samples of each
    // clip a step off the Linux decoder's.
    for (const HeardNote &note : findNotes(recording, clips, Mixing::rounded)) {
        if (note.clip > 0)
            heard.push_back(note);
        else
            ++unknown;
        if (note.stopFrame >= 0)
            ++stoppedEarly;
    }

    QList<int> notes;
    QStringList onsets;
    for (const HeardNote &note : heard) {
        notes.append(note.clip);
        onsets.append(QStringLiteral("%1@%2").arg(note.clip).arg(framesToMilliseconds(note.onsetFrame()), 0, 'f', 0));
    }
    std::printf("heard %d clips (clip@ms) and %d other sounds: %s\n", int(heard.size()), unknown,
                qPrintable(onsets.join(QLatin1Char(' '))));
    // A player that starts its clip late still stops it on its next turn.
    std::printf("%d notes stopped by their player's next turn before they rang out\n", stoppedEarly);
    // The steps before the sound came back are not heard.
    const auto stepsHeard = int(std::count_if(soundingSteps.begin(), soundingSteps.end(),
                                              [fromStep](int step) { return step >= fromStep; }));
    const int missed = std::min(int(expected.size() - notes.size()), int(expected.size()) - stepsHeard);
    if (missed > 0) {
        expected = expected.mid(missed);
        soundingSteps = soundingSteps.mid(missed);
    }
    if (notes != expected || unknown > 0) {
        std::printf("expected %d notes and nothing else: ", int(expected.size()));
        for (int note : expected)
            std::printf("%d ", note);
        std::printf("\n");
        return 1;
    }
    if (heard.empty())
        return 0;

    // The beat: how far each onset strays from the first one's 250 ms grid.
    std::vector<double> offsets;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const double due = (soundingSteps.at(int(i)) - soundingSteps.front()) * stepMilliseconds;
        offsets.push_back(framesToMilliseconds(heard[i].onsetFrame() - heard.front().onsetFrame()) - due);
    }
    const Beat beat = beatOf(heard, std::vector<std::size_t>(soundingSteps.begin(), soundingSteps.end()));
    const auto [early, late] = std::minmax_element(offsets.begin(), offsets.end());
    const double firstStep = clickMilliseconds + stepMilliseconds * (soundingSteps.front() + 1);
    std::printf("beat: first note %.0f ms after its step; interval per step %.1f ms mean, "
                "%.1f ms SD; onsets %.0f ... %+.0f ms off the grid\n",
                framesToMilliseconds(heard.front().onsetFrame()) - firstStep, beat.mean, beat.deviation, *early,
                *late);
    printLogged(logged, heard, soundingSteps);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Decoding the clips needs an event loop.
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (command == QLatin1String("notes"))
        return printNotes(arguments);
    if (command == QLatin1String("heard"))
        return checkHeard(arguments);
    return fail(QStringLiteral(
        "usage: check-tune notes [FILE] | heard [--logged FILE] [--from-step STEP] RECORDING CLICK_MS NOTE..."));
}
