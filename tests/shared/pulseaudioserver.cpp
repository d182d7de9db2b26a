/*
 * Runs one PulseAudio daemon in the foreground as a child process, with its socket and state in a
 * temporary directory. The sink is given on the command line, so start() has only to wait for the
 * socket before clients can connect to address().
 */
#include "pulseaudioserver.h"

#include "serverprocess.h"

#include <QStandardPaths>

PulseAudioServer::PulseAudioServer() = default;

PulseAudioServer::~PulseAudioServer()
{
    endServer(daemon);
}

bool PulseAudioServer::installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty();
}

bool PulseAudioServer::start(QString *whyNot)
{
    if (!dir.isValid()) {
        *whyNot = QStringLiteral("no temporary directory: ") + dir.errorString();
        return false;
    }
    daemon.setProcessEnvironment(environment());
    // The daemon's errors go straight to this process's standard error, so no log file has to be
    // read when a start fails.
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.setStandardOutputFile(QProcess::nullDevice());
    // With -n the default startup script is not loaded, which leaves only the two modules named
    // here; an idle time of -1 keeps the daemon running while no client is connected.
    daemon.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--system=no"),
                  QStringLiteral("--log-level=error"),
                  QStringLiteral("-L"),
                  QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1")
                      .arg(dir.filePath(QStringLiteral("native"))),
                  QStringLiteral("-L"),
                  QStringLiteral("module-null-sink sink_name=rec rate=%1 channels=%2")
                      .arg(rate)
                      .arg(channels)});
    if (!daemon.waitForStarted()) {
        *whyNot = QStringLiteral("pulseaudio did not start: ") + daemon.errorString();
        return false;
    }
    // A started process need not be listening yet, so success waits for the socket.
    return waitForSocket(daemon, dir.filePath(QStringLiteral("native")), whyNot);
}

QString PulseAudioServer::address() const
{
    return QStringLiteral("unix:") + dir.filePath(QStringLiteral("native"));
}

double PulseAudioServer::cpuMilliseconds() const
{
    return processCpuMilliseconds(daemon.processId());
}

QProcessEnvironment PulseAudioServer::environment() const
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    // Everything the daemon would keep in the user's home goes to the private directory.
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        env.insert(QLatin1String(name), dir.path());
    return env;
}
