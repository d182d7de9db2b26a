// The tune goes on when the sound system lets it down. CTest runs this once
// more with no sound server; in both, and for the notes that name no clip,
// every line is logged, the bar reaches its end and nothing is shown to the
// user. A clip that does not decode is tst_engine's.
#include "clipaddress.h"
#include "clips.h"
#include "mainwindow.h"
#include "notelog.h"
#include "nothingshown.h"
#include "texts.h"
#include "windowprobe.h"

#include <QFile>
#include <QMediaPlayer>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include <climits>
#include <set>

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void clipOfNote_data();
    void clipOfNote();
    void tuneGoesOn_data();
    void tuneGoesOn();
};

void TestFaults::clipOfNote_data()
{
    QTest::addColumn<int>("note");
    QTest::addColumn<bool>("hasClip");

    QTest::newRow("rest") << 0 << false;
    QTest::newRow("every line empty") << INT_MIN << false;
    QTest::newRow("negative") << -1 << false;
    QTest::newRow("above the top") << 53 << false;
    QTest::newRow("lowest") << 1 << true;
    QTest::newRow("lowest played") << 16 << true;
    QTest::newRow("top") << 52 << true;
}

// The players are given qrc URLs; Qt opens them as the ":" path.
void TestFaults::clipOfNote()
{
    QFETCH(int, note);
    QFETCH(bool, hasClip);
    const QUrl url = clipUrl(note);
    QVERIFY(url.isValid());
    QCOMPARE(url.toString(), QString::fromStdString(clipUrlText(note)));
    QCOMPARE(namesClip(note), hasClip);
    QCOMPARE(QFile::exists(QString::fromStdString(clipResourcePath(note))), hasClip);
}

void TestFaults::tuneGoesOn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("log");

    // More lines than players, so players that failed are used again.
    QTest::newRow("notes and rests")
        << linesOfLength({37, 0, 1, 37, 5, 0, 20, 37, 0, 2, 37, 36})
        << QStringList{"52", "0", "16", "52", "19", "0", "34", "52", "0", "17", "52", "51"};
    QTest::newRow("every line empty")
        << QStringLiteral("\n\n") << QStringList{"-2147483648", "-2147483648", "-2147483648"};
}

// Played by the window's own timer, with the event loop running, so that
// the players do report what goes wrong.
void TestFaults::tuneGoesOn()
{
    QFETCH(QString, text);
    QFETCH(QStringList, log);

    MainWindow window;
    WindowProbe probe(window);
    window.show();
    const QString status = window.statusBar()->currentMessage();
    std::set<QMediaPlayer::Error> errors;
    for (QMediaPlayer *player : probe.players())
        connect(player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
                [&errors](QMediaPlayer::Error error) { errors.insert(error); });

    const NoteLog notes;
    probe.convert(text);
    QTRY_VERIFY_WITH_TIMEOUT(!probe.timer().isActive(), 20000);
    QCOMPARE(notes.notes, log);
    QCOMPARE(probe.widget<QProgressBar>("progressBar")->value(), 1000);

    // A note with no clip is silent: its player gives up on it and stays stopped.
    for (int line = 0; line < log.size(); ++line) {
        const int note = log.at(line).toInt();
        if (namesClip(note))
            continue;
        const QMediaPlayer *player = probe.players().at(std::size_t(line) % 10);
        if (player->media().request().url() == clipUrl(note)) {
            QTRY_COMPARE(player->mediaStatus(), QMediaPlayer::InvalidMedia);
            QCOMPARE(player->state(), QMediaPlayer::StoppedState);
        }
    }
    // The players heard of the notes with no clip, and of nothing else.
    QCOMPARE(errors, (std::set<QMediaPlayer::Error>{QMediaPlayer::ResourceError}));

    QCOMPARE(window.statusBar()->currentMessage(), status);
    QVERIFY(nothingShownBesides(window));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
