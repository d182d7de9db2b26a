// Whatever a user pastes is played to the end: no crash, no hang, one
// debug message per line, and the bar reaches its end.
#include "mainwindow.h"
#include "notelog.h"
#include "notes.h"
#include "nothingshown.h"
#include "texts.h"
#include "windowprobe.h"

#include <QApplication>
#include <QClipboard>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <climits>

namespace {

// A text and the lengths of its lines, its profile.
struct Lines
{
    QString text;
    QList<int> lengths;
};

Lines linesWith(const QList<int> &lengths)
{
    return {linesOfLength(lengths), lengths};
}

// Lines played through the slot at the start and at the end of a long tune.
constexpr int playedAtEachEnd = 20;

} // namespace

Q_DECLARE_METATYPE(Lines)

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void pastedText_data();
    void pastedText();
    void burstOfClicksInTheMiddle();
};

void TestHostile::pastedText_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<bool>("throughClipboard");

    QString controls; // every C0 control, then DEL, NEL, a BOM, non-characters, lone surrogates
    for (int c = 0; c < 0x20; ++c)
        controls.append(QChar(c));
    for (int c : {0x7f, 0x85, 0xfeff, 0xfffe, 0xffff, 0xd800, int('z'), 0xdc00})
        controls.append(QChar(c));

    QTest::newRow("empty") << Lines{QString(), {0}} << false;
    QTest::newRow("only line breaks: 0 / 0") << Lines{"\n\n\n", {0, 0, 0, 0}} << false;
    // The editor makes a paragraph of every kind of line break.
    QTest::newRow("CR LF and lone CR")
        << Lines{"one\r\ntwo\rthree\r\n", {3, 3, 5, 0}} << false;
    QTest::newRow("paragraph and line separators")
        << Lines{QString::fromUtf8("ab\u2028cd\u2029e"), {2, 2, 1}} << true;
    QTest::newRow("tabs") << Lines{"\t\t\tx\n\t", {4, 1}} << false;
    QTest::newRow("outside the BMP")
        << Lines{QString::fromUtf8("\U0001F3B9\U0001F3B9\U0001F3B9\n\U0001D11Ex"), {6, 3}}
        << true;
    // NUL stays a character; only CR (0x0d) and LF break the line.
    QTest::newRow("NUL and other controls") << Lines{controls, {10, 2, 26}} << false;
    QTest::newRow("right to left with direction marks")
        << Lines{QString::fromUtf8("\u202E\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\u202C\n"
                                   "\u200F\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639"
                                   "\u0627\u0644\u0645\u200E"),
                 {11, 15}}
        << true;
    QTest::newRow("one line of 1,000,000") << linesWith({1000000}) << false;
    QTest::newRow("200,000 lines") << linesWith(lengthsOf(200000, [](int i) { return i % 101; })) << false;
    QTest::newRow("10 MB paste")
        << linesWith(lengthsUpTo(10 * 1024 * 1024, [](int i) { return (i * 7) % 160; })) << true;
}

void TestHostile::pastedText()
{
    QFETCH(Lines, lines);
    QFETCH(bool, throughClipboard);

    MainWindow window;
    WindowProbe probe(window);
    auto *editor = probe.widget<QTextEdit>("textEdit");
    auto *progress = probe.widget<QProgressBar>("progressBar");
    const QString status = window.statusBar()->currentMessage();
    if (throughClipboard) {
        editor->clear();
        QApplication::clipboard()->setText(lines.text);
        editor->paste();
        // A large paste goes in a slice at a time; Convert waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(probe.widget<QPushButton>("pushButton")->isEnabled(), 120000);
        QTest::mouseClick(probe.widget<QPushButton>("pushButton"), Qt::LeftButton);
    } else {
        probe.convert(lines.text);
    }

    const QList<int> &profile = probe.lineLengths();
    QCOMPARE(profile, lines.lengths);
    QCOMPARE(profile, profileOf(editor->toPlainText()));
    const int longest = *std::max_element(profile.begin(), profile.end());
    QCOMPARE(probe.maxLength(), longest);

    // The lines the slot does not play here must still give a note that
    // names a clip or none, and a bar that only moves forward to its end.
    const int count = profile.size();
    int previousProgress = 0;
    for (int line = 0; line < count; ++line) {
        const int note = noteOfLine(profile.at(line), longest);
        QVERIFY(longest == 0 ? note == INT_MIN
                             : note == 0 || (note >= lowestPlayedNote && note <= highestPlayedNote));
        QVERIFY(profile.at(line) != longest || longest == 0 || note == highestPlayedNote);
        const int reached = progressAfter(line + 1, count);
        QVERIFY(reached >= previousProgress && reached <= 1000);
        previousProgress = reached;
    }

    NoteLog log;
    auto play = [&](int line) {
        QVERIFY(probe.timer().isActive());
        probe.step();
        QCOMPARE(log.notes.size(), 1);
        QCOMPARE(log.notes.takeFirst(), QString::number(noteOfLine(profile.at(line), longest)));
        QCOMPARE(progress->value(), progressAfter(line + 1, count));
    };
    const bool bounded = count > 2 * playedAtEachEnd;
    for (int line = 0; line < count; ++line) {
        if (bounded && line == playedAtEachEnd) {
            line = count - playedAtEachEnd;
            probe.skipTo(line);
        }
        play(line);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(!probe.timer().isActive());
    QCOMPARE(progress->value(), 1000);
    QCOMPARE(window.statusBar()->currentMessage(), status);
    QVERIFY(nothingShownBesides(window));
}

// Clicks pile up neither timers nor lines: the tune starts again from its
// first line, one note per tick.
void TestHostile::burstOfClicksInTheMiddle()
{
    const Lines lines = linesWith({37, 28, 19, 10, 1});
    MainWindow window;
    WindowProbe probe(window);
    probe.convert(lines.text);
    NoteLog log;
    probe.step();
    probe.step();

    QSignalSpy ticks(&probe.timer(), &QTimer::timeout);
    for (int click = 0; click < 100; ++click)
        QTest::mouseClick(probe.widget<QPushButton>("pushButton"), Qt::LeftButton);
    QCOMPARE(probe.lineLengths(), lines.lengths);
    QCOMPARE(probe.stepIndex(), 0);
    QVERIFY(probe.timer().isActive());
    QCOMPARE(probe.timer().interval(), stepMilliseconds);

    QVERIFY(ticks.wait(1000));
    QCOMPARE(ticks.count(), 1);
    QCOMPARE(probe.stepIndex(), 1);
    while (probe.timer().isActive() && log.notes.size() < 10)
        probe.step();
    QVERIFY(!probe.timer().isActive());
    // 10 / 37 × 37 rounds to just under 10 in extended precision: 24, not 25.
    QCOMPARE(log.notes, QStringList({"52", "43", "52", "43", "34", "24", "16"}));
    QCOMPARE(probe.widget<QProgressBar>("progressBar")->value(), 1000);
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
