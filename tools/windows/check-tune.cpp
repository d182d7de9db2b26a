// What the Windows program should play and what it did play, for
// tools/check-windows.sh, with the rules and the recording analysis the
// Linux tests use.
//
//   check-tune notes [FILE]
//       prints the note of every step Convert plays for the text in FILE
//       (UTF-8), or for the editor's start-up text, one a line.
//   check-tune heard RECORDING CLICK_MS NOTE...
//       takes apart RECORDING (raw 16-bit stereo at 44.1 kHz from the sound
//       server), in which Convert was clicked CLICK_MS into it, and checks
//       that the clips in it are one per sounding step of the NOTEs, in
//       order, each the step's clip, and nothing else. Prints the onsets,
//       the first one's delay after the click and the spread of the
//       intervals; exits 1 when the notes heard differ or a sound that is
//       none of the clips is heard.
#include "clipbank.h"
#include "notefinder.h"
#include "notes.h"
#include "sampletune.h"
#include "soundserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "check-tune: %s\n", qPrintable(why));
    return 2;
}

// As Convert measures a text: every part between line feeds is a step.
QList<int> notesOfText(const QString &text)
{
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    int longest = 0;
    for (const QStringRef &line : lines)
        longest = std::max(longest, line.size());
    QList<int> notes;
    for (const QStringRef &line : lines)
        notes.append(noteOfLine(line.size(), longest));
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

double milliseconds(std::int64_t frames)
{
    return double(frames) * 1000 / SoundServer::rate;
}

int checkHeard(const QStringList &arguments)
{
    if (arguments.size() < 3)
        return fail(QStringLiteral("heard needs RECORDING CLICK_MS NOTE..."));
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
        onsets.append(QStringLiteral("%1@%2").arg(note.clip).arg(milliseconds(note.onsetFrame()), 0, 'f', 0));
    }
    std::printf("heard %d clips (clip@ms) and %d other sounds: %s\n", int(heard.size()), unknown,
                qPrintable(onsets.join(QLatin1Char(' '))));
    // A player that starts its clip late still stops it on its next turn.
    std::printf("%d notes stopped by their player's next turn before they rang out\n", stoppedEarly);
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
        offsets.push_back(milliseconds(heard[i].onsetFrame() - heard.front().onsetFrame()) - due);
    }
    std::vector<double> intervals;
    for (std::size_t i = 1; i < heard.size(); ++i) {
        const int steps = soundingSteps.at(int(i)) - soundingSteps.at(int(i - 1));
        intervals.push_back(milliseconds(heard[i].onsetFrame() - heard[i - 1].onsetFrame()) / steps);
    }
    const double mean = intervals.empty() ? 0
        : std::accumulate(intervals.begin(), intervals.end(), 0.0) / double(intervals.size());
    double squares = 0;
    for (double interval : intervals)
        squares += (interval - mean) * (interval - mean);
    const double spread = intervals.size() > 1 ? std::sqrt(squares / double(intervals.size() - 1)) : 0;
    const auto [early, late] = std::minmax_element(offsets.begin(), offsets.end());
    std::printf("beat: first note %.0f ms after the click; interval per step %.1f ms mean, "
                "%.1f ms SD; onsets %.0f ... %+.0f ms off the grid\n",
                milliseconds(heard.front().onsetFrame()) - clickMilliseconds, mean, spread,
                *early, *late);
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
    return fail(QStringLiteral("usage: check-tune notes [FILE] | heard RECORDING CLICK_MS NOTE..."));
}
