// A long tune through the ten players and the sound server's one stream,
// faster than the beat, so that clips would pile up in the mix if it kept
// them: resident memory and open descriptors stay where they were once
// every player had played.
#include "mainwindow.h"
#include "measure.h"
#include "notelog.h"
#include "missingtool.h"
#include "processsetup.h"
#include "sanitizers.h"
#include "soundserver.h"
#include "texts.h"
#include "windowprobe.h"

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QTest>

#include <cstdint>

namespace {

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

// AddressSanitizer keeps freed memory in quarantine, so there resident
// memory says nothing about leaks; its leak check does instead.
constexpr bool residentMemoryMeansLeaks = !underAddressSanitizer;

constexpr int tuneLength = 2000;
constexpr int warmUpSteps = 100;
// The sound system's threads still settle in for some hundred steps after
// the warm-up: 2 to 6 MB here, more on a busy machine.
constexpr std::int64_t allowedGrowth = 8 * 1024 * 1024;

} // namespace

class TestLongRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoThousandSteps();

private:
    SoundServer server;
};

void TestLongRun::initTestCase()
{
    if (!SoundServer::installed())
        SKIP_FOR_MISSING_TOOL("the sound server is not installed (Debian: pulseaudio, pulseaudio-utils)");
    QString whyNot;
    QVERIFY2(server.startForPlayers(&whyNot), qPrintable(whyNot));
}

void TestLongRun::twoThousandSteps()
{
    QList<int> lengths; // every clip from 16 to 52, and rests between
    for (int line = 0; line < tuneLength; ++line)
        lengths.append(line % 41);
    MainWindow window;
    WindowProbe probe(window);
    probe.convert(linesOfLength(lengths));

    // The window's own timer may tick in between too: every note counts once.
    const NoteLog log;
    auto playUntil = [&](int steps) {
        while (probe.timer().isActive() && log.notes.size() < steps) {
            probe.step();
            QTest::qWait(1);
        }
        QTest::qWait(200); // lets the players finish what they were doing
    };
    playUntil(warmUpSteps);
    const std::int64_t residentAfterWarmUp = residentBytes();
    const int descriptorsAfterWarmUp = openDescriptors();

    playUntil(tuneLength);
    QCOMPARE(log.notes.size(), tuneLength);
    QVERIFY(!probe.timer().isActive());
    QCOMPARE(probe.widget<QProgressBar>("progressBar")->value(), 1000);

    const std::int64_t growth = residentBytes() - residentAfterWarmUp;
    qInfo("resident memory grew by %lld KiB, descriptors %d -> %d", qlonglong(growth / 1024),
          descriptorsAfterWarmUp, openDescriptors());
    QVERIFY(residentAfterWarmUp > 0);
    // A connection attempt to the sound server may still be open for a moment.
    QTRY_VERIFY_WITH_TIMEOUT(openDescriptors() <= descriptorsAfterWarmUp, 5000);
    if (residentMemoryMeansLeaks)
        QVERIFY2(growth < allowedGrowth, qPrintable(QString::number(growth)));
}

// The program's own set-up first, as its main does: with one heap per
// thread, resident memory would show how many heaps the sound system's
// short-lived threads touched, not what the tune keeps.
int main(int argc, char *argv[])
{
    prepareProcess();
    QApplication app(argc, argv);
    TestLongRun test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_longrun.moc"
