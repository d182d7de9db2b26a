// The clip engine without a window: the cache, the mix and its placement
// driven directly, as an output would drive them, and the statuses and
// errors a real QMediaPlayer reports through the engine.
#include "clipcache.h"
#include "clipengine.h"
#include "mixer.h"
#include "streamclock.h"

#include <QFile>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

// QTest carries a column's values in QVariant, which needs these types declared before addColumn
// and QFETCH can use them.
Q_DECLARE_METATYPE(QList<QMediaPlayer::MediaStatus>)
Q_DECLARE_METATYPE(std::vector<std::int64_t>)
Q_DECLARE_METATYPE(std::vector<std::int16_t>)
Q_DECLARE_METATYPE(StreamClock::Line)

namespace {

using Clock = Mixer::Clock;
// The origin of the made-up timeline: moments are computed from it and never waited for, so the
// mixer and clock tests don't depend on how fast they run.
const Clock::time_point start = Clock::now();
constexpr int rate = DecodedClip::rate;

// A clip of `frames` frames, every sample `value`, on `sides` sides.
std::shared_ptr<const DecodedClip> steadyClip(std::int64_t frames, std::int16_t value, int sides = DecodedClip::channels)
{
    auto clip = std::make_shared<DecodedClip>();
    clip->sides = sides;
    // A one-sided clip holds one sample per frame, a two-sided one two, so the same `frames` lasts
    // equally long either way.
    clip->samples.assign(std::size_t(frames * sides), value);
    return clip;
}

// The moment of a frame, counted from `start`, as an output's clock maps it.
Clock::time_point momentOf(std::int64_t frame)
{
    // The cast cuts to the clock's tick: with nanosecond ticks and 44100 frames a second, frame 1
    // lies at 22675 ns instead of 22675.7.
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frame) / rate));
}

std::int64_t frameOf(Clock::time_point at)
{
    // Rounding undoes that cut. 22675 ns comes to 0.99997 frames, which is frame 1 again, where
    // truncation would give 0 and put notes a frame early.
    return std::int64_t(std::llround(std::chrono::duration<double>(at - start).count() * rate));
}

// The mix's left sample at each frame of [first, first + frames).
std::vector<std::int16_t> mixed(Mixer &mixer, std::int64_t first, std::int64_t frames)
{
    std::vector<std::int16_t> both(std::size_t(frames * DecodedClip::channels));
    mixer.mix(first, both.data(), frames);
    std::vector<std::int16_t> left;
    // Steps over the right channel, so that an index into the result is a frame number counted
    // from `first`.
    for (std::size_t i = 0; i < both.size(); i += DecodedClip::channels)
        left.push_back(both[i]);
    return left;
}

QByteArray clipBytes(int note)
{
    QFile clip(QStringLiteral(":/piano/piano/%1.mp3").arg(note));
    // A resource that does not open gives empty bytes, which a test then meets as a clip that does
    // not decode.
    return clip.open(QIODevice::ReadOnly) ? clip.readAll() : QByteArray();
}

} // namespace

// Each test runs once per row of its _data method, where it has one. The mixer tests share an
// order: play, stop or setLevel names a moment, place turns the moments waiting into frames
// through frameOf, and only then does mix produce samples to compare at known frame numbers.
class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodes_data();
    void decodes();
    void cacheDecodesOnceAndShares();
    void mixSumsAndClips_data();
    void mixSumsAndClips();
    void newNoteOnAPlayerEndsItsLast_data();
    void newNoteOnAPlayerEndsItsLast();
    void noteLandsOnTheFrameOfItsMoment_data();
    void noteLandsOnTheFrameOfItsMoment();
    void clipLongerThanWhatIsWrittenAhead();
    void sidesReachTheirChannels_data();
    void sidesReachTheirChannels();
    void changeInWhatWasMixedIsHeard_data();
    void changeInWhatWasMixedIsHeard();
    void levelScalesThePlayersNotes_data();
    void levelScalesThePlayersNotes();
    void clockKeepsItsLine_data();
    void clockKeepsItsLine();
    void clockStartsOnceTheOutputPlays_data();
    void clockStartsOnceTheOutputPlays();
    void playerReports_data();
    void playerReports();

private:
    // Holds the files that playerReports_data writes, and removes them with the test object.
    QTemporaryDir dir;
};

void TestEngine::initTestCase()
{
    QVERIFY(dir.isValid());
    // Before the first player is made, as main does it.
    QVERIFY(preferClipEngine());
}

void TestEngine::decodes_data()
{
    QTest::addColumn<QByteArray>("mp3");
    QTest::addColumn<bool>("decodes");

    const QByteArray clip = clipBytes(16);
    // Stops here if the resource cannot be read, since the rows below are built from these bytes.
    QVERIFY(!clip.isEmpty());
    QTest::newRow("a clip of the bank") << clip << true;
    QTest::newRow("the top clip") << clipBytes(52) << true;
    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("no MP3 at all") << QByteArray(4096, 'x') << false;
    QTest::newRow("an MP3 header and nothing after it") << clip.left(4) << false;
    QTest::newRow("a text") << QByteArray("qrc:/piano/piano/16.mp3\n") << false;
}

void TestEngine::decodes()
{
    QFETCH(QByteArray, mp3);
    QFETCH(bool, decodes);
    const auto clip = ClipCache::decode(mp3);
    // decode tells failure by a null pointer; the rows that expect one have nothing further to
    // look at.
    QCOMPARE(bool(clip), decodes);
    if (!clip)
        return;
    // The bank's clips ring for some two seconds, at the mix's rate and in stereo.
    QVERIFY2(clip->frames() > rate && clip->frames() < 4 * rate, qPrintable(QString::number(clip->frames())));
    // Both sides of each of the bank's clips are the same: kept once.
    QCOMPARE(clip->sides, 1);
    // A decode that gave only silence would have the right length too, so one sample must be
    // clearly louder than noise.
    QVERIFY(std::any_of(clip->samples.begin(), clip->samples.end(), [](std::int16_t s) { return std::abs(s) > 1000; }));
}

void TestEngine::cacheDecodesOnceAndShares()
{
    ClipCache cache;
    const QString key = QStringLiteral("qrc:/piano/piano/20.mp3");
    // decoded only looks a key up, so it finds nothing before clip has been asked for that key.
    QVERIFY(!cache.decoded(key));
    const auto first = cache.clip(key, clipBytes(20));
    QVERIFY(first);
    // The empty bytes could not be decoded, so getting the same clip back shows that the key alone
    // was used.
    const auto again = cache.clip(key, QByteArray());
    QCOMPARE(again.get(), first.get());
    QCOMPARE(cache.decoded(key).get(), first.get());
    QCOMPARE(cache.decodeCount(), 1);
    // One that does not decode is remembered as such, and not decoded again.
    QVERIFY(!cache.clip(QStringLiteral("file:/nothing.mp3"), QByteArray("nothing")));
    // Good bytes under the failed key still give null: the stored failure answers before the bytes
    // are looked at.
    QVERIFY(!cache.clip(QStringLiteral("file:/nothing.mp3"), clipBytes(20)));
    // One decode for the piano clip and one for the bytes that failed; the repeated requests add
    // none.
    QCOMPARE(cache.decodeCount(), 2);
}

void TestEngine::mixSumsAndClips_data()
{
    // The tables give values as int, so that a sum can be written beside its limits; the test
    // narrows the two inputs to 16 bits.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("sum");
    QTest::addColumn<int>("firstSides"); // of each clip
    QTest::addColumn<int>("secondSides");

    QTest::newRow("summed as they are") << 1000 << 2345 << 3345 << 2 << 2;
    QTest::newRow("opposite") << 12000 << -12000 << 0 << 2 << 2;
    // 16384 + 16383 is 32767, the largest 16-bit sample, so this sum must come through without
    // being cut.
    QTest::newRow("at the top") << 16384 << 16383 << 32767 << 2 << 2;
    QTest::newRow("clipped above") << 30000 << 30000 << 32767 << 2 << 2;
    QTest::newRow("clipped below") << -30000 << -30000 << -32768 << 2 << 2;
    // Clips of one side are summed apart from the others: the sum of all is clipped.
    QTest::newRow("one side each, clipped above") << 30000 << 30000 << 32767 << 1 << 1;
    QTest::newRow("one side with stereo, summed") << 1000 << 2345 << 3345 << 1 << 2;
    QTest::newRow("one side with stereo, clipped below") << -30000 << -30000 << -32768 << 2 << 1;
    // Neither clip may be cut before the two kinds are added, or the opposite values would still
    // have to meet at exactly 0.
    QTest::newRow("one side with stereo, opposite") << 30000 << -30000 << 0 << 1 << 2;
}

void TestEngine::mixSumsAndClips()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, sum);
    QFETCH(int, firstSides);
    QFETCH(int, secondSides);
    Mixer mixer;
    // The first clip covers frames 10 to 109 and the second 60 to 159. Frame 30 therefore holds
    // the first alone, 80 both, 140 the second alone, and 5 and 170 silence.
    mixer.play(0, steadyClip(100, std::int16_t(first), firstSides), momentOf(10));
    mixer.play(1, steadyClip(100, std::int16_t(second), secondSides), momentOf(60));
    // With an earliest frame of 0 nothing counts as played yet, so both notes keep the frames of
    // their moments.
    mixer.place(frameOf, 0);
    const auto left = mixed(mixer, 0, 200);
    QCOMPARE(int(left[5]), 0);
    QCOMPARE(int(left[30]), first);
    QCOMPARE(int(left[80]), sum);
    QCOMPARE(int(left[140]), second);
    QCOMPARE(int(left[170]), 0);
}

void TestEngine::newNoteOnAPlayerEndsItsLast_data()
{
    QTest::addColumn<int>("secondVoice");
    QTest::addColumn<bool>("secondIsAClip"); // else the player is stopped
    QTest::addColumn<int>("heardAfter");

    // A player holds one note at a time: the new clip's 200 replaces the old 100, while on another
    // player the two ring together as 300.
    QTest::newRow("same player, new clip") << 0 << true << 200;
    QTest::newRow("same player, stopped") << 0 << false << 0;
    QTest::newRow("another player") << 1 << true << 300;
}

void TestEngine::newNoteOnAPlayerEndsItsLast()
{
    QFETCH(int, secondVoice);
    QFETCH(bool, secondIsAClip);
    QFETCH(int, heardAfter);
    Mixer mixer;
    mixer.play(0, steadyClip(1000, 100), momentOf(0));
    // Places the first note by itself, so that the next call to place has only the change at frame
    // 500 to report.
    mixer.place(frameOf, 0);
    if (secondIsAClip)
        mixer.play(secondVoice, steadyClip(1000, 200), momentOf(500));
    else
        mixer.stop(secondVoice, momentOf(500));
    // The change reaches the mix from the frame it is placed on, not before.
    QCOMPARE(mixer.place(frameOf, 0), std::int64_t(500));
    // Frames 499 and 500 lie on either side of the change. Frame 999 is the last of the first
    // clip, so a note that was not ended would still be heard there.
    const auto left = mixed(mixer, 0, 1000);
    QCOMPARE(int(left[499]), 100);
    QCOMPARE(int(left[500]), heardAfter);
    QCOMPARE(int(left[999]), heardAfter);
}

void TestEngine::noteLandsOnTheFrameOfItsMoment_data()
{
    // The row's note starts on the later of `playedOn` and `earliest`: a moment the output has
    // already passed is moved up to the first frame it can still change.
    QTest::addColumn<std::int64_t>("playedOn"); // the frame of play()'s moment
    QTest::addColumn<std::int64_t>("earliest"); // the first frame the output can change
    QTest::addColumn<std::int64_t>("startsOn");

    QTest::newRow("ahead of the output") << std::int64_t(44100) << std::int64_t(1000) << std::int64_t(44100);
    // A frame that is no multiple of a round block size shows that notes are not moved onto block
    // boundaries.
    QTest::newRow("an odd frame") << std::int64_t(12345) << std::int64_t(0) << std::int64_t(12345);
    QTest::newRow("on what can still change") << std::int64_t(5000) << std::int64_t(5000) << std::int64_t(5000);
    QTest::newRow("already played: as soon as it can") << std::int64_t(100) << std::int64_t(8000) << std::int64_t(8000);
}

void TestEngine::noteLandsOnTheFrameOfItsMoment()
{
    QFETCH(std::int64_t, playedOn);
    QFETCH(std::int64_t, earliest);
    QFETCH(std::int64_t, startsOn);
    Mixer mixer;
    mixer.play(3, steadyClip(10, 7), momentOf(playedOn));
    // place returns the first frame its changes touch, which for a single new note is the frame it
    // starts on.
    QCOMPARE(mixer.place(frameOf, earliest), startsOn);
    // Starts one frame early: index 0 is the silence before the note, 1 to 10 are its ten frames,
    // and 11 is the silence after. A late note also keeps its whole length, as nothing is cut from
    // its front.
    const auto left = mixed(mixer, startsOn - 1, 12);
    QCOMPARE(int(left[0]), 0);
    QCOMPARE(int(left[1]), 7);
    QCOMPARE(int(left[10]), 7);
    QCOMPARE(int(left[11]), 0);
    // The end is exclusive: it names the first frame after the note, not its last.
    QCOMPARE(mixer.soundEnd(), startsOn + 10);
}

// An output writes a little at a time; a clip rings on across many writes,
// all of it, and is forgotten once played.
void TestEngine::clipLongerThanWhatIsWrittenAhead()
{
    const auto clip = ClipCache::decode(clipBytes(40));
    QVERIFY(clip);
    Mixer mixer;
    // The clip starts exactly one block in, so the first write is silence and the second begins
    // with the clip's first frame.
    mixer.play(0, clip, momentOf(441));
    constexpr std::int64_t block = 441; // 10 ms
    std::vector<std::int16_t> heard;
    // Runs two blocks past the clip's end, enough to hear silence after it and to let the mixer
    // forget it.
    for (std::int64_t at = 0; at < 441 + clip->frames() + 2 * block; at += block) {
        // Passes the block's own start as the earliest frame, as everything before it has already
        // been written.
        mixer.place(frameOf, at);
        std::vector<std::int16_t> part(std::size_t(block * DecodedClip::channels));
        mixer.mix(at, part.data(), block);
        heard.insert(heard.end(), part.begin(), part.end());
        // Comes after the mix of the block, because a clip ending inside it is still needed until
        // then.
        mixer.forgetBefore(at + block);
    }
    const std::size_t lead = 441 * DecodedClip::channels;
    const std::size_t played = std::size_t(clip->frames() * DecodedClip::channels);
    QVERIFY(std::all_of(heard.begin(), heard.begin() + std::ptrdiff_t(lead), [](std::int16_t s) { return s == 0; }));
    // Output sample i belongs to frame i / channels. With two channels, sample 5 is frame 2 on the
    // right: a one-sided clip gives samples[2], a two-sided one samples[5].
    for (std::size_t i = 0; i < played; ++i)
        QCOMPARE(heard[lead + i], clip->samples[i / DecodedClip::channels * std::size_t(clip->sides) + i % std::size_t(clip->sides)]);
    QVERIFY(std::all_of(heard.begin() + std::ptrdiff_t(lead + played), heard.end(), [](std::int16_t s) { return s == 0; }));
    // Without forgetting, each finished note would stay in the mixer for as long as the output
    // runs.
    QCOMPARE(mixer.placedCount(), std::size_t(0));
}

void TestEngine::sidesReachTheirChannels_data()
{
    QTest::addColumn<int>("sides");
    QTest::addColumn<std::vector<std::int16_t>>("samples"); // two frames
    QTest::addColumn<std::vector<std::int16_t>>("heard"); // left, right of each

    QTest::newRow("stereo") << 2 << std::vector<std::int16_t>{100, -200, 300, -400}
                            << std::vector<std::int16_t>{100, -200, 300, -400};
    QTest::newRow("one side for both") << 1 << std::vector<std::int16_t>{100, -200}
                                       << std::vector<std::int16_t>{100, 100, -200, -200};
}

void TestEngine::sidesReachTheirChannels()
{
    QFETCH(int, sides);
    QFETCH(std::vector<std::int16_t>, samples);
    QFETCH(std::vector<std::int16_t>, heard);
    auto clip = std::make_shared<DecodedClip>();
    clip->sides = sides;
    clip->samples = samples;
    // Two samples on one side and four on two sides both make two frames, which is what the
    // expected row is built on.
    QCOMPARE(clip->frames(), std::int64_t(2));
    Mixer mixer;
    mixer.play(0, clip, momentOf(1));
    mixer.place(frameOf, 0);
    // Four frames leave one of silence on each side of the clip, which starts on frame 1 and fills
    // frames 1 and 2.
    std::vector<std::int16_t> both(4 * DecodedClip::channels);
    mixer.mix(0, both.data(), 4);
    // The outer parentheses keep the commas in the braces from being taken as separate macro
    // arguments.
    QCOMPARE(both, (std::vector<std::int16_t>{0, 0, heard[0], heard[1], heard[2], heard[3], 0, 0}));
}

void TestEngine::changeInWhatWasMixedIsHeard_data()
{
    QTest::addColumn<QString>("change"); // on voice `voice` at frame `at`
    QTest::addColumn<int>("voice");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("sides"); // of the clip of a new note
    // Where the second mix starts. It is often before `at`, since frames ahead of the change are
    // written again too and must come out as they were.
    QTest::addColumn<int>("mixedAgainFrom");

    QTest::newRow("a note placed") << QStringLiteral("note") << 2 << 700 << 1 << 600;
    QTest::newRow("a note of both sides placed") << QStringLiteral("note") << 2 << 700 << 2 << 600;
    // Voice 0 still rings at frame 700, so its old note has to end there as the new one begins.
    QTest::newRow("a note placed on a voice that rings") << QStringLiteral("note") << 0 << 700 << 1 << 700;
    QTest::newRow("a note ended") << QStringLiteral("stop") << 1 << 900 << 1 << 850;
    QTest::newRow("a note turned down while it rings") << QStringLiteral("level") << 0 << 800 << 1 << 800;
    // Voice 1 starts at frame 400, so a level set at 200 applies to the whole of a note already
    // placed and mixed.
    QTest::newRow("a note turned down before it starts") << QStringLiteral("level") << 1 << 200 << 1 << 0;
    QTest::newRow("mixed again from past what was mixed") << QStringLiteral("note") << 2 << 2500 << 1 << 2500;
}

// What is mixed after a change in frames already mixed (a note written
// over the queue) is what a mix of it all at once gives.
void TestEngine::changeInWhatWasMixedIsHeard()
{
    QFETCH(QString, change);
    QFETCH(int, voice);
    QFETCH(int, at);
    QFETCH(int, sides);
    QFETCH(int, mixedAgainFrom);
    // Each seed gives a different rising and wrapping wave, so a sample taken from the wrong frame
    // or voice shows. Sample 600 with seed 37 is 22200 % 20000 - 10000, or -7800. Even three
    // voices together stay within 16 bits, so clipping cannot hide a difference.
    const auto varied = [](int clipSides, int seed) {
        auto clip = std::make_shared<DecodedClip>();
        clip->sides = clipSides;
        for (int i = 0; i < 3000 * clipSides; ++i)
            clip->samples.push_back(std::int16_t((i * seed) % 20000 - 10000));
        return std::shared_ptr<const DecodedClip>(clip);
    };
    const auto played = [&](Mixer &mixer) {
        mixer.play(0, varied(1, 37), momentOf(100));
        mixer.play(1, varied(1, 91), momentOf(400), 60);
    };
    // Shared by both mixers, so the only thing that differs between them is whether frames were
    // mixed before the change.
    const auto changed = [&](Mixer &mixer) {
        if (change == QLatin1String("note"))
            mixer.play(voice, varied(sides, 53), momentOf(at));
        else if (change == QLatin1String("stop"))
            mixer.stop(voice, momentOf(at));
        else
            mixer.setLevel(voice, 30, momentOf(at));
    };
    // Frames 0 to 1999 are mixed before the change, so a change at 700 falls in them and one at
    // 2500 does not.
    constexpr std::int64_t mixedFirst = 2000;
    constexpr std::int64_t end = 4000;
    Mixer inTurn;
    played(inTurn);
    inTurn.place(frameOf, 0);
    // This output is thrown away. The call matters for what the mixer may keep from it, which the
    // change must then put right.
    std::vector<std::int16_t> ignored(std::size_t(mixedFirst * DecodedClip::channels));
    inTurn.mix(0, ignored.data(), mixedFirst);
    changed(inTurn);
    inTurn.place(frameOf, 0);
    // The reference gets the change before it mixes anything, so it can hold nothing out of date.
    Mixer atOnce;
    played(atOnce);
    changed(atOnce);
    atOnce.place(frameOf, 0);
    std::vector<std::int16_t> heard(std::size_t((end - mixedAgainFrom) * DecodedClip::channels));
    std::vector<std::int16_t> expected(heard.size());
    inTurn.mix(mixedAgainFrom, heard.data(), end - mixedAgainFrom);
    atOnce.mix(mixedAgainFrom, expected.data(), end - mixedAgainFrom);
    // Two silent buffers would be equal as well, so the comparison counts only if something is
    // heard.
    QVERIFY(std::any_of(expected.begin(), expected.end(), [](std::int16_t sample) { return sample != 0; }));
    QCOMPARE(heard, expected);
}

void TestEngine::levelScalesThePlayersNotes_data()
{
    QTest::addColumn<int>("levelAtPlay"); // the player's volume, 0 when muted
    QTest::addColumn<int>("changedVoice"); // whose level changes at frame 500 (-1: none)
    QTest::addColumn<int>("changedTo");
    QTest::addColumn<int>("heardBefore"); // the note's sample, before and after frame 500
    QTest::addColumn<int>("heardAfter");

    // 12345 scaled at all would come out another number.
    QTest::newRow("full volume: the clip as it is") << 100 << -1 << 0 << 12345 << 12345;
    // Half of 12345 is 6172.5, and the fraction is dropped.
    QTest::newRow("half volume") << 50 << -1 << 0 << 6172 << 6172;
    QTest::newRow("muted") << 0 << -1 << 0 << 0 << 0;
    // 12345 * 20 / 100 is 2469 exactly, from frame 500 on.
    QTest::newRow("turned down while it rings") << 100 << 0 << 20 << 12345 << 2469;
    // A muted note keeps its place in time: at level 0 it runs on unheard, and from frame 500 the
    // rest of it sounds in full.
    QTest::newRow("unmuted while it rings") << 0 << 0 << 100 << 0 << 12345;
    QTest::newRow("another player turned down") << 100 << 1 << 0 << 12345 << 12345;
}

void TestEngine::levelScalesThePlayersNotes()
{
    QFETCH(int, levelAtPlay);
    QFETCH(int, changedVoice);
    QFETCH(int, changedTo);
    QFETCH(int, heardBefore);
    QFETCH(int, heardAfter);
    Mixer mixer;
    // The note covers frames 100 to 1099, so the change at 500 falls inside it and the checks at
    // 99 and 1100 must find silence.
    mixer.play(0, steadyClip(1000, 12345), momentOf(100), levelAtPlay);
    mixer.place(frameOf, 0);
    // Placed once before the change and again after it, so the new level reaches a note that
    // already has its frames.
    if (changedVoice >= 0) {
        mixer.setLevel(changedVoice, changedTo, momentOf(500));
        mixer.place(frameOf, 0);
    }
    const auto left = mixed(mixer, 0, 1200);
    QCOMPARE(int(left[99]), 0);
    QCOMPARE(int(left[100]), heardBefore);
    QCOMPARE(int(left[499]), heardBefore);
    QCOMPARE(int(left[500]), heardAfter);
    QCOMPARE(int(left[1099]), heardAfter);
    QCOMPARE(int(left[1100]), 0);
}

void TestEngine::clockKeepsItsLine_data()
{
    QTest::addColumn<StreamClock::Line>("line");
    QTest::addColumn<std::vector<std::int64_t>>("reports"); // pairs: milliseconds, frame
    QTest::addColumn<std::int64_t>("atMilliseconds");
    QTest::addColumn<std::int64_t>("frame");

    const auto latest = StreamClock::Line::throughLatest;
    const auto mean = StreamClock::Line::throughMean;
    // One report fixes the line: frame 1000 at 0 ms, and a second later 44100 more, which is
    // 45100.
    QTest::newRow("one report") << latest << std::vector<std::int64_t>{0, 1000} << std::int64_t(1000)
                                << std::int64_t(45100);
    // A server that reads in blocks of 1024 frames reports a staircase: the
    // line goes through the steps' tops, not through the latest step.
    QTest::newRow("blocks") << latest
                            << std::vector<std::int64_t>{0, 1024, 10, 1024, 20, 1024, 23, 2048, 30, 2048, 40, 2048}
                            << std::int64_t(46) << std::int64_t(2048 + 23 * 441 / 10);
    // At 100 ms the line stands at 48510 and the report says 48069, 10 ms behind. Together with
    // the one frame of tolerance below, the line may have given way by two frames at most.
    QTest::newRow("a late report does not pull it back")
        << latest << std::vector<std::int64_t>{0, 44100, 100, 44100 + 4410 - 441} << std::int64_t(1000)
        << std::int64_t(44100 + 44100 - 1);
    // Reports 200 frames early, then late: the line moves an eighth of the
    // way each time.
    QTest::newRow("scattered reports")
        << mean << std::vector<std::int64_t>{0, 1000, 100, 4410 + 1200, 200, 8820 + 800} << std::int64_t(1000)
        << std::int64_t(44100 + 997);
    // Both kinds of line must do this. The jump back reports frame 0 where the line stands at
    // 132300, the jump ahead 88200 where it stands at 44100; gaps that wide are followed whole
    // instead of being smoothed or ignored.
    for (const auto line : {latest, mean}) {
        const char *name = line == latest ? "through the latest" : "through the mean";
        QTest::addRow("a jump back is followed at once, %s", name)
            << line << std::vector<std::int64_t>{0, 88200, 1000, 0} << std::int64_t(1000) << std::int64_t(0);
        QTest::addRow("a jump ahead is followed at once, %s", name)
            << line << std::vector<std::int64_t>{0, 0, 1000, 88200} << std::int64_t(2000)
            << std::int64_t(88200 + 44100);
    }
}

// In the row of scattered reports the line starts 1000 frames up. The report at 100 ms is 200
// above it, and an eighth lifts it to 1025. The one at 200 ms is then 225 below, and an eighth
// brings it to 996.9, hence 997 after a second.
void TestEngine::clockKeepsItsLine()
{
    QFETCH(StreamClock::Line, line);
    QFETCH(std::vector<std::int64_t>, reports);
    QFETCH(std::int64_t, atMilliseconds);
    QFETCH(std::int64_t, frame);
    StreamClock clock(rate, line);
    // Before the first report there is no line, so callers have to ask known() before they use
    // frameAt.
    QVERIFY(!clock.known());
    for (std::size_t i = 0; i < reports.size(); i += 2)
        clock.report(start + std::chrono::milliseconds(reports[i]), reports[i + 1]);
    QVERIFY(clock.known());
    const std::int64_t onLine = clock.frameAt(start + std::chrono::milliseconds(atMilliseconds));
    QVERIFY2(std::abs(onLine - frame) <= 1, qPrintable(QString::number(onLine)));
    // A reset drops the line, and the clock waits for a report again, as when new.
    clock.reset();
    QVERIFY(!clock.known());
}

void TestEngine::clockStartsOnceTheOutputPlays_data()
{
    QTest::addColumn<StreamClock::Line>("line");
    QTest::addColumn<std::vector<std::int64_t>>("reports"); // triples: milliseconds, frame, whether it plays
    QTest::addColumn<bool>("known");
    QTest::addColumn<std::int64_t>("frameAtASecond");
    QTest::addColumn<bool>("seeking");

    const auto latest = StreamClock::Line::throughLatest;
    // PipeWire's pulse server: frame 0 before it takes anything, then a first
    // block ahead of its rate, then steadily, from 5 500 at 150 ms: 62 ms
    // behind a line through that block.
    const std::vector<std::int64_t> pipeWireStart{0, 0, 0, 10, 2048, 0, 150, 5500, 1};
    // From the report at 150 ms to a full second are 850 ms, or 37485 frames. A line through the
    // block at 10 ms would stand 2722 frames higher.
    QTest::newRow("through the latest, from the first report of the output playing")
        << latest << pipeWireStart << true << std::int64_t(5500 + 37485) << true;
    QTest::newRow("through the latest, none from an output not playing yet")
        << latest << std::vector<std::int64_t>{0, 0, 0, 10, 2048, 0} << false << std::int64_t(0) << true;
    // Adds reports every 5 ms until reportsToFindTops of them come from a playing output; counting
    // starts at 1 because pipeWireStart already ends with one. Their frames are cut to whole
    // numbers, 220 for 220.5, so they lie on or just under the line and do not raise it.
    std::vector<std::int64_t> reportsApart = pipeWireStart;
    for (std::int64_t report = 1; report < StreamClock::reportsToFindTops; ++report)
        reportsApart.insert(reportsApart.end(), {150 + 5 * report, 5500 + 5 * report * rate / 1000, 1});
    QTest::newRow("through the latest, found once reports have met the tops")
        << latest << reportsApart << true << std::int64_t(5500 + 37485) << false;
    // PulseAudio: the frame played, less the sink's latency, counts down to
    // the start before the server plays.
    QTest::newRow("through the mean, from an output not playing yet")
        << StreamClock::Line::throughMean << std::vector<std::int64_t>{0, -1000, 0} << true
        << std::int64_t(-1000 + 44100) << false;
}

void TestEngine::clockStartsOnceTheOutputPlays()
{
    QFETCH(StreamClock::Line, line);
    QFETCH(std::vector<std::int64_t>, reports);
    QFETCH(bool, known);
    QFETCH(std::int64_t, frameAtASecond);
    QFETCH(bool, seeking);
    StreamClock clock(rate, line);
    // Each report takes three numbers; the last is 0 or 1 for whether the output plays.
    for (std::size_t i = 0; i < reports.size(); i += 3)
        clock.report(start + std::chrono::milliseconds(reports[i]), reports[i + 1],
                     reports[i + 2] ? StreamClock::Motion::playing : StreamClock::Motion::notYet);
    QCOMPARE(clock.known(), known);
    // known and seeking are separate: a line through the latest reports can be used at once and
    // still be looking for the tops of the steps.
    QCOMPARE(clock.seeking(), seeking);
    // Rows without a line carry 0 as their frame, which stands for nothing and is not compared.
    if (known) {
        const std::int64_t onLine = clock.frameAt(start + std::chrono::seconds(1));
        QVERIFY2(std::abs(onLine - frameAtASecond) <= 1, qPrintable(QString::number(onLine)));
    }
}

void TestEngine::playerReports_data()
{
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<QList<QMediaPlayer::MediaStatus>>("statuses");
    QTest::addColumn<bool>("resourceError");

    const QString clipFile = dir.filePath(QStringLiteral("clip.mp3"));
    const QString noSound = dir.filePath(QStringLiteral("nosound.mp3"));
    // QFile::copy does not overwrite, so a file left in the way would make it fail.
    QFile::remove(clipFile);
    QVERIFY(QFile::copy(QStringLiteral(":/piano/piano/30.mp3"), clipFile));
    QFile text(noSound);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(2048, 'x'));
    // Closing writes the buffered bytes out before a player opens the file by its path.
    text.close();

    using S = QMediaPlayer::MediaStatus;
    // A clip passes through these four in this order, from a resource or from a file alike.
    const QList<S> played{S::LoadingMedia, S::LoadedMedia, S::BufferedMedia, S::EndOfMedia};
    QTest::newRow("a clip") << QUrl(QStringLiteral("qrc:/piano/piano/16.mp3")) << played << false;
    QTest::newRow("a clip's file") << QUrl::fromLocalFile(clipFile) << played << false;
    // This address goes straight to InvalidMedia, whereas the files in the next rows report
    // LoadingMedia before they fail.
    QTest::newRow("an address naming no clip")
        << QUrl(QStringLiteral("qrc:/piano/piano/53.mp3")) << QList<S>{S::InvalidMedia} << true;
    QTest::newRow("a file that is not there")
        << QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.mp3"))) << QList<S>{S::LoadingMedia, S::InvalidMedia}
        << true;
    QTest::newRow("a file that does not decode")
        << QUrl::fromLocalFile(noSound) << QList<S>{S::LoadingMedia, S::InvalidMedia} << true;
}

// What any code watching a player sees, as with Qt's own backends.
void TestEngine::playerReports()
{
    QFETCH(QUrl, address);
    QFETCH(QList<QMediaPlayer::MediaStatus>, statuses);
    QFETCH(bool, resourceError);
    QMediaPlayer player(nullptr, QMediaPlayer::Flags());
    QList<QMediaPlayer::MediaStatus> seen;
    // Connected before setMedia, which may already change the status, so that the first one is not
    // missed.
    connect(&player, &QMediaPlayer::mediaStatusChanged, this,
        [&seen](QMediaPlayer::MediaStatus status) { seen.append(status); });
    // QMediaPlayer has both a getter and a signal called error; the overload with an argument is
    // the signal.
    QSignalSpy errors(&player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
    QSignalSpy states(&player, &QMediaPlayer::stateChanged);

    player.setMedia(QMediaContent(address));
    player.play();
    // Waits for the number of statuses only. Their order is compared afterwards, so that a wrong
    // one shows as the full list and not as a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), statuses.size(), 5000);
    QTest::qWait(100); // nothing more comes
    QCOMPARE(seen, statuses);
    // Holds for both outcomes: a clip that has ended and an address that failed leave the player
    // stopped.
    QCOMPARE(player.state(), QMediaPlayer::StoppedState);
    QCOMPARE(errors.size(), resourceError ? 1 : 0);
    if (resourceError) {
        QCOMPARE(errors.front().front().value<QMediaPlayer::Error>(), QMediaPlayer::ResourceError);
    } else {
        QCOMPARE(states.size(), 2); // playing, then stopped at the clip's end
        // The duration is in milliseconds, so a clip must report more than a second.
        QVERIFY(player.duration() > 1000);
    }
}

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
