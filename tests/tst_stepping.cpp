#include "mainwindow.h"
#include "notelog.h"
#include "windowprobe.h"

#include <QMediaPlayer>
#include <QProgressBar>
#include <QTest>

#include <climits>

namespace {

QString clipOf(int note)
{
    return QStringLiteral("qrc:/piano/piano/%1.mp3").arg(note);
}

QString mediaOf(const QMediaPlayer *player)
{
    return player->media().request().url().toString();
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
    const QList<int> tune = {23, 0, 26, 27, 24, 23, 0, 16, 20, 16, 32, 0, 27, 29, 25, 16,
                             0, 19, 23, 19, 28, 41, 30, 52, 26, 23, 26, 31, 33, 27, 23, 30,
                             28, 24, 34, 33, 22, 21, 19, 23, 24, 25, 26, 18, 16, 0, 0};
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
        QCOMPARE(mediaOf(player), clipOf(tune.at(step)));
        QCOMPARE(probe.stepIndex(), step + 1);
        QCOMPARE(progress->value(), int((step + 1) * 1000LL / 47));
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
        QCOMPARE(mediaOf(probe.players().at(std::size_t(step))), clipOf(notes.at(step).toInt()));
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
    QCOMPARE(mediaOf(probe.players().at(0)), clipOf(16)); // step 10
    QCOMPARE(mediaOf(probe.players().at(1)), clipOf(17)); // step 11
    QCOMPARE(mediaOf(probe.players().at(2)), clipOf(52)); // still step 2's
}

void TestStepping::manyLinesProgress()
{
    MainWindow window;
    WindowProbe probe(window);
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
    QCOMPARE(log.notes, QStringList({"27", "39", "52"}));
    QCOMPARE(probe.stepIndex(), 1);
    QVERIFY(probe.timer().isActive());
    QCOMPARE(probe.widget<QProgressBar>("progressBar")->value(), 500);
}

QTEST_MAIN(TestStepping)
#include "tst_stepping.moc"
