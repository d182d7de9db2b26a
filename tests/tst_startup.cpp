// Starts the real program on a private X server, as a user would, and
// closes its window the way a window manager does.
#include "realprogram.h"
#include "windowmanager.h"

#include <QFile>
#include <QProcess>
#include <QTest>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsWindowAndExitsOnClose_data();
    void showsWindowAndExitsOnClose();

private:
    XServer xServer;
    Display *display = nullptr;
};

void TestStartup::initTestCase()
{
    START_X_SERVER(xServer);
    display = xServer.display();
}

void TestStartup::showsWindowAndExitsOnClose_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList();
    // The toolkit takes its own options; the program has none to get wrong.
    QTest::newRow("toolkit style option") << QStringList{"-style", "fusion"};
}

void TestStartup::showsWindowAndExitsOnClose()
{
    QFETCH(QStringList, arguments);

    RealProgram run(QStringLiteral(PELLAVINE_BINARY), xServer);
    QVERIFY(run.start(arguments));
    QProcess &program = run.process();

    const Window window = waitForWindow(display, program, "Pellavine");
    // Kept whole: what the program prints before its window shows counts too.
    QByteArray errors = program.readAllStandardError();
    QVERIFY2(window, errors.constData());
    QCOMPARE(program.state(), QProcess::Running);
    // The window draws nothing through OpenGL, so no GL driver is loaded:
    // Mesa's would double the program's resident memory.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY2(!mapped.contains("/dri/") && !mapped.contains("libGLX_"), "a GL driver is loaded");

    askToClose(display, window);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The program logs nothing before the first note, whatever its sound
    // output finds (no server, no device).
    errors += program.readAllStandardError();
    QVERIFY2(errors.trimmed().isEmpty(), errors.constData());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
