#include "clipbank.h"
#include "clips.h"
#include "fundamental.h"
#include "mp3frames.h"
#include "notes.h"
#include "sampletune.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QResource>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int sampleRate = 44100;

// The bank's fixed layout: zero bytes, then CBR frames up to the end.
constexpr int clipBytes = 33435;
constexpr int leadingZeros = 417;
constexpr int frameCount = 79;
constexpr int samplesPerFrame = 1152; // per channel, in MPEG-1 Layer III

constexpr double quietestRmsDbfs = -50.0;
constexpr double toleranceCents = 10.0;

// The fundamental is taken while the key is held, after the hammer's noise.
constexpr int steadyFrom = sampleRate * 15 / 100;
constexpr int steadyFrames = 32768;

// A note every step; no text may drive the players' mix above this.
constexpr int stepFrames = sampleRate * stepMilliseconds / 1000;
constexpr double mixCeilingDbfs = -1.0;

// A mono speaker hears the sum of both channels: over a note's first 0.5 s
// it may sound at most this much quieter than the two channels do.
constexpr int openingFrames = sampleRate / 2;
constexpr double mostMonoLossDb = 3.0;
// Louder than rounding noise: where a clip's sound begins.
constexpr int audible = 64;

QString clipPath(int clip)
{
    return QString::fromStdString(clipResourcePath(clip));
}

// Clip n is the n-th white key of an 88-key piano, counted from A0.
QString keyName(int clip)
{
    const int octave = (clip + 4) / 7; // a piano's octaves start at C
    return QString(QLatin1Char("ABCDEFG"[(clip - 1) % 7])) + QString::number(octave);
}

// Equal temperament, A4 = 440 Hz.
double keyHz(const QString &name)
{
    static const QString letters = QStringLiteral("CDEFGAB");
    static const int semitonesFromC[] = {0, 2, 4, 5, 7, 9, 11};
    const int midiKey = 12 * (name.mid(1).toInt() + 1) + semitonesFromC[letters.indexOf(name[0])];
    return 440.0 * std::exp2((midiKey - 69) / 12.0);
}

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

double dbfs(double level)
{
    return 20.0 * std::log10(level);
}

// Empty when every played clip keeps its level and sign folded to mono;
// otherwise the first clip that does not.
QString monoFault(const ClipBank &bank)
{
    for (int clip = lowestPlayedNote; clip <= clipCount; ++clip) {
        const std::vector<std::int16_t> &samples = bank.clip(clip);
        const auto loud = std::find_if(samples.begin(), samples.end(),
                                       [](std::int16_t s) { return std::abs(int(s)) > audible; });
        const auto onset = std::size_t(loud - samples.begin()) / 2;
        double left = 0.0, right = 0.0, product = 0.0, mono = 0.0;
        for (std::size_t frame = onset; frame < onset + openingFrames && 2 * frame < samples.size();
             ++frame) {
            const double l = samples[2 * frame], r = samples[2 * frame + 1];
            left += l * l;
            right += r * r;
            product += l * r;
            mono += (l + r) * (l + r) / 4.0;
        }
        const double lossDb = 10.0 * std::log10(mono / ((left + right) / 2.0));
        const double correlation = product / std::sqrt(left * right);
        if (lossDb < -mostMonoLossDb || correlation < 0.0)
            return QStringLiteral("clip %1 in mono: %2 dB, left/right correlation %3")
                .arg(clip).arg(lossDb, 0, 'f', 1).arg(correlation, 0, 'f', 2);
    }
    return {};
}

// The highest peak any text can give the mix, in dBFS. A clip ends before
// its player comes round again, so the clips sounding at one instant started
// different whole numbers of steps before it; per channel the mix is at most
// the sum, over those offsets, of the loudest any played clip is there.
double anyTextBoundDbfs(const ClipBank &bank)
{
    std::size_t longest = 0;
    for (int clip = lowestPlayedNote; clip <= clipCount; ++clip)
        longest = std::max(longest, bank.clip(clip).size());
    const std::size_t stepSamples = 2 * stepFrames;
    const std::size_t voices = (longest + stepSamples - 1) / stepSamples;
    std::vector<int> loudest(voices * stepSamples);
    for (int clip = lowestPlayedNote; clip <= clipCount; ++clip) {
        const std::vector<std::int16_t> &samples = bank.clip(clip);
        for (std::size_t i = 0; i < samples.size(); ++i)
            loudest[i] = std::max(loudest[i], std::abs(int(samples[i])));
    }
    int bound = 0;
    for (std::size_t i = 0; i < stepSamples; ++i) { // one frame's channel within a step
        int sum = 0;
        for (std::size_t voice = 0; voice < voices; ++voice)
            sum += loudest[voice * stepSamples + i];
        bound = std::max(bound, sum);
    }
    return dbfs(bound / 32768.0);
}

// The bank with its left channel's sign flipped and its level raised.
ClipBank damaged(ClipBank bank, bool invertLeft, double gainDb)
{
    const double gain = std::pow(10.0, gainDb / 20.0);
    for (int clip = 1; clip <= clipCount; ++clip) {
        std::vector<std::int16_t> samples = bank.clip(clip);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double sign = invertLeft && i % 2 == 0 ? -1.0 : 1.0;
            const double louder = std::round(sign * gain * samples[i]);
            samples[i] = std::int16_t(std::clamp(louder, -32768.0, 32767.0));
        }
        bank.replace(clip, std::move(samples));
    }
    return bank;
}

} // namespace

class TestClipBank : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void format_data();
    void format();
    void resourceTree();
    void playerUrls_data();
    void playerUrls();
    void sound_data();
    void sound();
    void mix_data();
    void mix();
    void generatorFigures();

private:
    ClipBank decoded;
};

void TestClipBank::initTestCase()
{
    // The clips as the players hear them: decoded by Qt Multimedia from
    // the compiled-in resources, 16-bit stereo at 44.1 kHz.
    QString whyNot;
    QVERIFY2(decoded.load(&whyNot), qPrintable(whyNot));
}

void TestClipBank::format_data()
{
    QTest::addColumn<int>("clip");
    for (int clip = 1; clip <= clipCount; ++clip)
        QTest::newRow(qPrintable(QString::number(clip))) << clip;
}

void TestClipBank::format()
{
    QFETCH(int, clip);
    QCOMPARE(QResource(clipPath(clip)).compressionAlgorithm(), QResource::NoCompression);
    QFile file(clipPath(clip));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QCOMPARE(data.size(), clipBytes);
    QCOMPARE(data.left(leadingZeros), QByteArray(leadingZeros, '\0'));

    const std::vector<Mp3Frame> frames = followFrames(data, leadingZeros);
    QCOMPARE(int(frames.size()), frameCount);
    for (const Mp3Frame &frame : frames) {
        const QByteArray where = "frame at byte " + QByteArray::number(frame.offset);
        const Mp3FrameHeader &h = frame.header;
        QVERIFY2(h.version == 1 && h.layer == 3, where);
        QVERIFY2(!h.crc, where);
        QVERIFY2(h.bitrate == 128 && h.sampleRate == sampleRate, where);
        QVERIFY2(h.channelMode == Mp3FrameHeader::Stereo, where);
    }
    QCOMPARE(frames.back().offset + frames.back().header.length(), data.size());

    // A Xing, Info or VBRI frame in front would tell decoders to trim or skip.
    const QByteArray tag = data.mid(leadingZeros + frames.front().header.tagOffset(), 4);
    for (const char *name : {"Xing", "Info", "VBRI"})
        QVERIFY2(tag != name, name);
}

void TestClipBank::resourceTree()
{
    QStringList names;
    QStringList paths;
    for (int clip = 1; clip <= clipCount; ++clip) {
        names << QStringLiteral("%1.mp3").arg(clip);
        paths << clipPath(clip);
    }
    QCOMPARE(sorted(QDir(QStringLiteral(":/piano/piano")).entryList()), sorted(names));
    QCOMPARE(QDir(QStringLiteral(":/piano")).entryList(), QStringList{QStringLiteral("piano")});

    // Qt keeps resources of its own beside ours at the top, so rather than
    // listing ":/", no clip may stand anywhere else in the tree.
    QStringList everyMp3;
    QDirIterator walk(QStringLiteral(":/"), {QStringLiteral("*.mp3")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        everyMp3 << walk.next();
    QCOMPARE(sorted(everyMp3), sorted(paths));
}

void TestClipBank::playerUrls_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("exists");
    QTest::newRow("lowest played") << QStringLiteral("qrc:/piano/piano/16.mp3") << true;
    QTest::newRow("highest") << QStringLiteral("qrc:/piano/piano/52.mp3") << true;
    QTest::newRow("rest") << QStringLiteral("qrc:/piano/piano/0.mp3") << false;
    QTest::newRow("above the bank") << QStringLiteral("qrc:/piano/piano/53.mp3") << false;
    QTest::newRow("leading zero") << QStringLiteral("qrc:/piano/piano/016.mp3") << false;
}

// The players are given qrc URLs; Qt opens them as the ":" path.
void TestClipBank::playerUrls()
{
    QFETCH(QString, address);
    QFETCH(bool, exists);
    const QUrl url(address, QUrl::TolerantMode);
    QCOMPARE(QFile::exists(QLatin1Char(':') + url.path()), exists);
}

void TestClipBank::sound_data()
{
    QTest::addColumn<int>("clip");
    QTest::addColumn<double>("hz");
    for (int clip = 1; clip <= clipCount; ++clip) {
        const QString key = keyName(clip);
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(clip).arg(key))) << clip << keyHz(key);
    }
}

void TestClipBank::sound()
{
    QFETCH(int, clip);
    QFETCH(double, hz);
    const std::vector<std::int16_t> &samples = decoded.clip(clip);
    QCOMPARE(int(samples.size()), 2 * frameCount * samplesPerFrame);

    // How loud a clip may be is a matter of the whole mix (see mix()).
    double energy = 0.0;
    for (const std::int16_t sample : samples)
        energy += (sample / 32768.0) * (sample / 32768.0);
    const double rms = std::sqrt(energy / double(samples.size()));
    QVERIFY2(dbfs(rms) > quietestRmsDbfs, qPrintable(QString::number(dbfs(rms))));

    if (clip < lowestPlayedNote)
        return;
    std::vector<double> mono(steadyFrames);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        const std::size_t frame = std::size_t(steadyFrom) + i;
        mono[i] = (samples[2 * frame] + samples[2 * frame + 1]) / 65536.0;
    }
    const double measured = fundamentalHz(mono, sampleRate, 80.0, 5000.0);
    const double cents = 1200.0 * std::log2(measured / hz);
    QVERIFY2(std::abs(cents) <= toleranceCents,
             qPrintable(QStringLiteral("%1 Hz, %2 cents").arg(measured).arg(cents)));
}

void TestClipBank::mix_data()
{
    QTest::addColumn<bool>("invertLeft");
    QTest::addColumn<double>("gainDb");
    QTest::addColumn<bool>("monoSafe");
    QTest::addColumn<bool>("neverClips");
    QTest::newRow("as compiled in") << false << 0.0 << true << true;
    // Damaged copies: each check must see its fault.
    QTest::newRow("left channel inverted") << true << 0.0 << false << true;
    QTest::newRow("3 dB too loud") << false << 3.0 << true << false;
}

// What a listener meets with any text: no note fades on a mono speaker, and
// no mix of notes clips.
void TestClipBank::mix()
{
    QFETCH(bool, invertLeft);
    QFETCH(double, gainDb);
    QFETCH(bool, monoSafe);
    QFETCH(bool, neverClips);
    const bool asCompiled = gainDb == 0.0 && !invertLeft;
    const ClipBank bank = asCompiled ? decoded : damaged(decoded, invertLeft, gainDb);

    const QString mono = monoFault(bank);
    QVERIFY2(mono.isEmpty() == monoSafe,
             qPrintable(mono.isEmpty() ? QStringLiteral("every clip holds in mono") : mono));
    const double bound = anyTextBoundDbfs(bank);
    QVERIFY2((bound <= mixCeilingDbfs) == neverClips,
             qPrintable(QStringLiteral("any text peaks at most at %1 dBFS").arg(bound, 0, 'f', 2)));
}

namespace {

// The value after "NAME = " in the clip generator, to the line's end or, for
// a list, to its closing bracket.
QString generatorFigure(const QString &script, const char *name)
{
    const QRegularExpression figure(QStringLiteral("^%1 = (\\[[^\\]]*\\]|.*)$").arg(QLatin1String(name)),
                                    QRegularExpression::MultilineOption);
    return figure.match(script).captured(1);
}

} // namespace

// The generator renders the bank and measures the default tune's loudness
// with figures of its own: they are the program's.
void TestClipBank::generatorFigures()
{
    QFile file(QStringLiteral(PELLAVINE_CLIP_GENERATOR));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QString script = QString::fromUtf8(file.readAll());
    QCOMPARE(generatorFigure(script, "CLIP_COUNT").toInt(), clipCount);
    QCOMPARE(generatorFigure(script, "LOWEST_PLAYED").toInt(), lowestPlayedNote);
    QCOMPARE(generatorFigure(script, "STEP_MS").toInt(), stepMilliseconds);
    QList<int> tune;
    const QString list = generatorFigure(script, "DEFAULT_TUNE");
    for (const QString &note : list.mid(1, list.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts))
        tune.append(note.trimmed().toInt());
    QCOMPARE(tune, defaultTune());
}

QTEST_GUILESS_MAIN(TestClipBank)
#include "tst_clipbank.moc"
