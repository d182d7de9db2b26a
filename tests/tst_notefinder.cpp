#include "clipbank.h"
#include "notefinder.h"
#include "sampletune.h"
#include "soundformat.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The start-up tune's notes a little more than a step apart, as late
// players start them, so that several ring at once.
std::vector<int> tuneNotes()
{
    std::vector<int> notes;
    for (int note : defaultTune())
        if (note > 0)
            notes.push_back(note);
    return notes;
}
const std::vector<int> tune = tuneNotes();
constexpr std::int64_t firstStart = 1000;
constexpr std::int64_t apartFrames = soundRate * 28 / 100;
// How long the third note's player lets it ring when it stops it early.
constexpr std::int64_t stoppedAfterFrames = soundRate * 3 / 2;
constexpr std::size_t stoppedNote = 2;

std::int64_t startOf(std::size_t note)
{
    return firstStart + std::int64_t(note) * apartFrames;
}

// The notes mixed. In a rounded mix each note's samples come out a step off
// on about a quarter of them, as in a mix made in floating point.
std::vector<std::int16_t> mixOf(const ClipBank &clips, bool rounded, bool oneStopped)
{
    const std::size_t notes = tune.size();
    std::vector<std::int32_t> mix(std::size_t(2 * startOf(notes)) + clips.clip(tune[0]).size());
    std::uint32_t random = 1;
    for (std::size_t note = 0; note < notes; ++note) {
        const std::vector<std::int16_t> &clip = clips.clip(tune[note]);
        const std::size_t end = oneStopped && note == stoppedNote ? std::size_t(2 * stoppedAfterFrames)
                                                                  : clip.size();
        for (std::size_t i = 0; i < end; ++i) {
            random = random * 1664525u + 1013904223u;
            const int stray = !rounded ? 0 : random >> 29 == 0 ? -1 : random >> 29 == 1 ? 1 : 0;
            mix[std::size_t(2 * startOf(note)) + i] += clip[i] + stray;
        }
    }
    std::vector<std::int16_t> samples;
    for (const std::int32_t sample : mix)
        samples.push_back(std::int16_t(std::clamp(sample, -32768, 32767)));
    return samples;
}

QString described(const std::vector<HeardNote> &heard)
{
    QStringList notes;
    for (const HeardNote &note : heard)
        notes << QStringLiteral("%1@%2").arg(note.clip).arg(note.startFrame);
    return notes.join(QLatin1Char(' '));
}

QString tuneAsHeard()
{
    std::vector<HeardNote> notes;
    for (std::size_t note = 0; note < tune.size(); ++note)
        notes.push_back({tune[note], startOf(note), 0});
    return described(notes);
}

} // namespace

Q_DECLARE_METATYPE(Mixing)

class TestNoteFinder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mixes_data();
    void mixes();
    void stoppedAsAnotherStarts_data();
    void stoppedAsAnotherStarts();

private:
    ClipBank clips;
};

void TestNoteFinder::initTestCase()
{
    QString whyNot;
    QVERIFY2(clips.load(&whyNot), qPrintable(whyNot));
}

void TestNoteFinder::mixes_data()
{
    QTest::addColumn<bool>("rounded");
    QTest::addColumn<bool>("oneStopped");
    QTest::addColumn<Mixing>("mixing");
    QTest::addColumn<bool>("allFound");
    QTest::newRow("exact") << false << false << Mixing::exact << true;
    QTest::newRow("rounded, taken as exact") << true << false << Mixing::exact << false;
    QTest::newRow("rounded") << true << false << Mixing::rounded << true;
    QTest::newRow("a note stopped early") << false << true << Mixing::exact << true;
    QTest::newRow("rounded, a note stopped early") << true << true << Mixing::rounded << true;
}

// Every note and nothing else, each where it starts: a note its player
// stopped early is no sound of its own, and a rounded mix hides none.
void TestNoteFinder::mixes()
{
    QFETCH(bool, rounded);
    QFETCH(bool, oneStopped);
    QFETCH(Mixing, mixing);
    QFETCH(bool, allFound);
    const std::vector<HeardNote> heard = findNotes(mixOf(clips, rounded, oneStopped), clips, mixing);
    const QString found = described(heard);
    QVERIFY2((found == tuneAsHeard()) == allFound, qPrintable(found));
    if (allFound)
        QCOMPARE(heard.at(stoppedNote).stopFrame,
                 oneStopped ? startOf(stoppedNote) + stoppedAfterFrames : std::int64_t(-1));
}

void TestNoteFinder::stoppedAsAnotherStarts_data()
{
    QTest::addColumn<int>("stoppedClip");
    QTest::addColumn<std::int64_t>("rangFrames");
    QTest::addColumn<int>("nextClip");
    QTest::newRow("still ringing") << 51 << std::int64_t(soundRate / 2) << 34;
    // At 1.1 s the clip's rest is at most 8 steps of the sample from silence.
    QTest::newRow("next to silent") << 51 << std::int64_t(soundRate * 11 / 10) << 34;
    // Stopped 4 frames past one of the frames the finder tries, every 256th
    // from just after the clip's onset, where the rest is still loud.
    QTest::newRow("just past a frame tried") << 40 << std::int64_t(46375) << 45;
}

// A player that starts a new clip stops the one it played a few frames
// before: the stopped clip is no sound of its own, and the new one is heard
// where it starts, however quiet the rest that was cut off.
void TestNoteFinder::stoppedAsAnotherStarts()
{
    QFETCH(int, stoppedClip);
    QFETCH(std::int64_t, rangFrames);
    QFETCH(int, nextClip);
    const std::vector<std::int16_t> &stopped = clips.clip(stoppedClip);
    const std::vector<std::int16_t> &next = clips.clip(nextClip);
    const std::int64_t nextStart = firstStart + rangFrames + 3;
    std::vector<std::int16_t> mix(std::size_t(2 * nextStart) + next.size());
    std::copy(stopped.begin(), stopped.begin() + 2 * rangFrames, mix.begin() + 2 * firstStart);
    std::copy(next.begin(), next.end(), mix.begin() + 2 * nextStart);
    const std::vector<HeardNote> heard = findNotes(mix, clips);
    QCOMPARE(described(heard), QStringLiteral("%1@%2 %3@%4").arg(stoppedClip).arg(firstStart).arg(nextClip).arg(nextStart));
    // Where a clip's rest crosses silence the stop is seen a little later.
    QVERIFY2(heard.front().stopFrame >= firstStart + rangFrames, qPrintable(QString::number(heard.front().stopFrame)));
}

QTEST_GUILESS_MAIN(TestNoteFinder)
#include "tst_notefinder.moc"
