/*
 * Measures, awaits and ends server processes, and runs pactl against a running one. Waiting is
 * bounded by serverStartSeconds, except after a kill, and the functions that can fail return false
 * with the reason in whyNot.
 */
#include "serverprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

double processCpuMilliseconds(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (processId <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    // The command name may hold spaces; the fields after it are plain.
    const QByteArray line = stat.readAll();
    // Searching for the last parenthesis copes with one inside the name. The text after it starts
    // at field 3, so field 14 has index 11 and field 15 index 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime, fields 14 and 15 of the whole line, in clock ticks.
    const double ticks = double(fields.value(11).toLongLong() + fields.value(12).toLongLong());
    // At 100 ticks a second, 250 ticks give 2500 ms.
    return ticks * 1000 / double(sysconf(_SC_CLK_TCK));
}

bool waitForSocket(const QProcess &server, const QString &path, QString *whyNot)
{
    const QString name = QFileInfo(server.program()).fileName();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < serverStartSeconds * 1000) {
        if (server.state() == QProcess::NotRunning) {
            *whyNot = QStringLiteral("%1 exited with %2").arg(name).arg(server.exitCode());
            return false;
        }
        QLocalSocket probe;
        probe.connectToServer(path);
        // A connection is the proof, not the socket's file, which can exist with nobody listening.
        if (probe.waitForConnected(100))
            return true;
        QThread::msleep(20);
    }
    *whyNot = QStringLiteral("%1 took no clients within %2 s").arg(name).arg(serverStartSeconds);
    return false;
}

void endServer(QProcess &server)
{
    if (server.state() == QProcess::NotRunning)
        return;
    server.terminate();
    // The server gets 10 s to clean up after the polite request; the wait after kill() collects
    // the process.
    if (!server.waitForFinished(serverStartSeconds * 1000)) {
        server.kill();
        server.waitForFinished();
    }
}

bool runPactl(const QString &address, const QProcessEnvironment &environment, const QStringList &arguments,
              QString *output, QString *whyNot)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + address} + arguments);
    // Exit status is tested besides the code, since a crashed tool's exit code means nothing.
    if (tool.waitForFinished(serverStartSeconds * 1000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0) {
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
        return true;
    }
    // This matters after a timeout, when pactl still runs; its error output is read once it has
    // ended.
    tool.kill();
    tool.waitForFinished();
    *whyNot = QStringLiteral("pactl %1 failed: %2")
                  .arg(arguments.join(QLatin1Char(' ')),
                       QString::fromLocal8Bit(tool.readAllStandardError()).trimmed());
    return false;
}

QStringList nullSinkModule(const QString &name, int rate, int channels)
{
    return {QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name,
            QStringLiteral("rate=%1").arg(rate), QStringLiteral("channels=%1").arg(channels)};
}
