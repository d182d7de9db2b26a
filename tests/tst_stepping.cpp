/*
 * Plays tunes through a real MainWindow, moving it on one step at a time through WindowProbe, and
 * checks the window's state rather than any sound. A test starts a tune by a click or with
 * convert(), steps it, then compares some of the logged notes, the clip each player holds, the
 * progress bar and the timer. Where notes are logged, the NoteLog exists before the first step, so
 * its entries match the steps.
 */
#include "clipaddress.h"
#include "mainwindow.h"
#include "notelog.h"
#include "notes.h"
#include "sampletune.h"
#include "texts.h"
#include "windowprobe.h"

#include <QMediaPlayer>
#include <QProgressBar>
#include <QTest>

namespace {

QUrl mediaOf(const QMediaPlayer *player)
{
    return player->media().request().url();
}

} // namespace

class TestStepping : public QObject
{
    Q_OBJECT

private slots:
    void defaultTune();
    void notes_data();
    void notes();
    void playersTakeTurns();
    void manyLinesProgress();
    void clickInTheMiddleRestarts();
};

void TestStepping::defaultTune()
{
    // The leading :: is needed: inside this method the plain name would find the test method
    // itself.
    const QList<int> tune = ::defaultTune();
    MainWindow window;
    WindowProbe probe(window);
    auto *progress = probe.widget<QProgressBar>("progressBar");
    QTest::mouseClick(probe.widget<QPushButton>("pushButton"), Qt::LeftButton);

    NoteLog log;
    for (int step = 0; step < tune.size(); ++step) {
        QVERIFY(probe.timer().isActive());
        probe.step();
        QCOMPARE(log.notes.size(), step + 1);
        QCOMPARE(log.notes.last(), QString::number(tune.at(step)));
        const QMediaPlayer *player = probe.players().at(std::size_t(step % 10));
        QCOMPARE(mediaOf(player), clipUrl(tune.at(step)));
        QCOMPARE(probe.stepIndex(), step + 1);
        QCOMPARE(progress->value(), progressAfter(step + 1, tune.size()));
    }
    QVERIFY(!probe.timer().isActive());
    QCOMPARE(progress->value(), 1000);
}

void TestStepping::notes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("notes");

    QTest::newRow("one line") << QStringLiteral("hello") << QStringList{"52"};
    QTest::newRow("5 then 37") << linesOfLength({5, 37}) << QStringList{"19", "52"};
    QTest::newRow("1 of 37") << linesOfLength({1, 37}) << QStringList{"16", "52"};
    // With 37 the top of the scale, 2 of 100 gives 0.74, cut to 0, a rest; 3 of 100 gives 1.11,
    // cut to 1, the lowest clip, 16.
    QTest::newRow("2 of 100 rests") << linesOfLength({2, 3, 100}) << QStringList{"0", "16", "52"};
    QTest::newRow("empty line rests") << "abc\n\nabc" << QStringList{"52", "0", "52"};
    // Every line empty: 0 ÷ 0 gives a defined note that names no clip.
    QTest::newRow("all empty") << "\n" << QStringList{"-2147483648", "-2147483648"};
}

void TestStepping::notes()
{
    QFETCH(QString, text);
    QFETCH(QStringList, notes);

    MainWindow window;
    WindowProbe probe(window);
    probe.convert(text);
    NoteLog played;
    for (int step = 0; step < notes.size(); ++step) {
        probe.step();
        // Players are indexed by step without wrapping at ten, so a row may have at most ten
        // notes.
        QCOMPARE(mediaOf(probe.players().at(std::size_t(step))), clipUrl(notes.at(step).toInt()));
    }
    QCOMPARE(played.notes, notes);
    QVERIFY(!probe.timer().isActive());
    QCOMPARE(probe.widget<QProgressBar>("progressBar")->value(), 1000);
}

void TestStepping::playersTakeTurns()
{
    MainWindow window;
    WindowProbe probe(window);
    probe.convert(linesOfLength({37, 37, 37, 37, 37, 37, 37, 37, 37, 37, 1, 2}));
    for (int step = 0; step < 12; ++step) {
        probe.step();
        QCOMPARE(probe.players().at(std::size_t(step % 10))->state(), QMediaPlayer::PlayingState);
    }
    QCOMPARE(mediaOf(probe.players().at(0)), clipUrl(16)); // step 10
    QCOMPARE(mediaOf(probe.players().at(1)), clipUrl(17)); // step 11
    QCOMPARE(mediaOf(probe.players().at(2)), clipUrl(52)); // still step 2's
}

void TestStepping::manyLinesProgress()
{
    MainWindow window;
    WindowProbe probe(window);
    // 124 line breaks make 125 lines. One step of 125 is exactly 8 of 1000, but the quotient is
    // rounded to just under 0.008 before it is scaled and cut, hence 7.
    probe.convert(QString(124, QLatin1Char('\n')));
    probe.step();
    QCOMPARE(probe.widget<QProgressBar>("progressBar")->value(), 7);
}

void TestStepping::clickInTheMiddleRestarts()
{
    MainWindow window;
    WindowProbe probe(window);
    probe.convert(linesOfLength({10, 20, 30}));
    const NoteLog log;
    probe.step();
    probe.step();
    probe.convert(linesOfLength({30, 10}));
    probe.step();
    // One log spans both tunes: 10 and 20 of 30 give 27 and 39, then the new tune begins again at
    // its first line, the longest, with 52.
    QCOMPARE(log.notes, QStringList({"27", "39", "52"}));
    QCOMPARE(probe.stepIndex(), 1);
    QVERIFY(probe.timer().isActive());
    QCOMPARE(probe.widget<QProgressBar>("progressBar")->value(), 500);
}

QTEST_MAIN(TestStepping)
#include "tst_stepping.moc"
