// Starts the real program on a private X server, as a user would, and
// closes its window the way a window manager does.
#include "realprogram.h"
#include "windowmanager.h"

#include <QProcess>
#include <QRegularExpression>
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

    askToClose(display, window);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The program logs nothing before the first note. GStreamer, behind the
    // players, may report troubles of its own through GLib's log; a report
    // whose text starts with a line break runs on to the next empty line.
    const QRegularExpression gstreamer(
        QStringLiteral(R"(^\(pellavine:\d+\): GStreamer[-\w]* \*\*(?:: [\d:.]+)?:(.*)$)"));
    QStringList log;
    bool inReport = false;
    errors += program.readAllStandardError();
    for (const QString &line : QString::fromLocal8Bit(errors).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch report = gstreamer.match(line);
        if (report.hasMatch())
            inReport = report.captured(1).trimmed().isEmpty();
        else if (inReport)
            inReport = !line.isEmpty();
        else if (!line.isEmpty())
            log.append(line);
    }
    QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
