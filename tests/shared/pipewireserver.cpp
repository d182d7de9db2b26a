/*
 * Brings up a private PipeWire stack step by step; a step that fails puts its reason in `whyNot`
 * and ends the start. Settings come first, then the session bus, pipewire, the session manager if
 * wanted, and the pulse server, through which pactl finally makes the sink "rec". The files and
 * sockets lie in one temporary directory, which the children get as their home and runtime
 * directory. `servers` keeps the processes in start order, and shutdown, CPU sums and lookups by
 * program name all work on it.
 */
#include "pipewireserver.h"

#include "serverprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <numeric>

namespace {

const QString pipewire = QStringLiteral("pipewire");
const QString sessionManagerProgram = QStringLiteral("wireplumber");
const QString pulseServer = QStringLiteral("pipewire-pulse");
const QString pactl = QStringLiteral("pactl");

// At most the last 400 bytes of the log, to keep a failure message short; empty when the log
// cannot be opened.
QString logTail(const QString &path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(log.readAll().right(400)).trimmed();
}

} // namespace

PipeWireServer::PipeWireServer(SessionManager manager) : sessionManager(manager) {}

PipeWireServer::~PipeWireServer()
{
    // The clients' server first, the graph last, the bus they all use after them.
    for (auto server = servers.rbegin(); server != servers.rend(); ++server)
        endServer(**server);
    endServer(bus);
}

bool PipeWireServer::installed()
{
    for (const QString &program : {pipewire, sessionManagerProgram, pulseServer, pactl,
                                   QStringLiteral("dbus-daemon"), QStringLiteral("parec")}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return false;
    }
    return true;
}

bool PipeWireServer::start(QString *whyNot)
{
    if (!dir.isValid()) {
        *whyNot = QStringLiteral("no temporary directory: ") + dir.errorString();
        return false;
    }
    // The order matters: pipewire needs the settings in place when it starts, and environment()
    // knows the bus address only after startBus() has stored it. servers.back() is the pipewire
    // just started, which the wait for its socket concerns.
    if (!writeSettings(whyNot) || !startBus(whyNot) || !startServer(pipewire, whyNot)
        || !waitForSocket(*servers.back(), dir.filePath(QStringLiteral("pipewire-0")), whyNot))
        return false;
    // No socket is waited for here; whether the session manager works shows in the default sink
    // exchange at the end.
    if (sessionManager == SessionManager::running && !startServer(sessionManagerProgram, whyNot))
        return false;
    if (!startServer(pulseServer, whyNot)
        || !waitForSocket(*servers.back(), dir.filePath(QStringLiteral("pulse/native")), whyNot))
        return false;
    QString output;
    if (!runPactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=rec"), QStringLiteral("rate=%1").arg(rate),
                   QStringLiteral("channels=%1").arg(channels)},
                  &output, whyNot))
        return false;
    if (sessionManager == SessionManager::missing)
        return true;
    // The session manager keeps the default sink: ask it for "rec", and wait
    // until it has said so, which also tells that it runs and links streams.
    if (!runPactl({QStringLiteral("set-default-sink"), QStringLiteral("rec")}, &output, whyNot))
        return false;
    QElapsedTimer waited;
    waited.start();
    // Only a different answer is asked about again, after 20 ms; a pactl run that fails ends the
    // start at once. The time is checked between runs, so a slow run can carry the wait past the
    // limit.
    while (waited.elapsed() < serverStartSeconds * 1000) {
        if (!runPactl({QStringLiteral("get-default-sink")}, &output, whyNot))
            return false;
        if (output.trimmed() == QLatin1String("rec"))
            return true;
        QThread::msleep(20);
    }
    *whyNot = QStringLiteral("WirePlumber did not make rec the default sink within %1 s; its log: %2")
                  .arg(serverStartSeconds)
                  .arg(logTail(dir.filePath(sessionManagerProgram + QStringLiteral(".log"))));
    return false;
}

bool PipeWireServer::writeSettings(QString *whyNot) const
{
    // A desktop's graph runs at 48 kHz and resamples the clips; this one runs
    // at the clips' rate, so that the recording holds them sample for sample.
    const QString folder = dir.filePath(QStringLiteral(".config/pipewire/pipewire.conf.d"));
    // The file is closed, and so completely written, when `settings` goes out of scope on return,
    // which is before pipewire is started.
    QFile settings(folder + QStringLiteral("/rate.conf"));
    if (QDir().mkpath(folder) && settings.open(QIODevice::WriteOnly)
        && settings.write(QStringLiteral("context.properties = { default.clock.rate = %1 }\n")
                              .arg(rate)
                              .toUtf8())
            > 0)
        return true;
    *whyNot = QStringLiteral("cannot write ") + settings.fileName();
    return false;
}

bool PipeWireServer::startBus(QString *whyNot)
{
    // `busAddress` is still empty at this point, so the daemon's own environment names no session
    // bus; the servers started after it get the address.
    bus.setProcessEnvironment(environment());
    bus.setStandardErrorFile(dir.filePath(QStringLiteral("dbus-daemon.log")));
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
               QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("bus")),
               QStringLiteral("--print-address=1")});
    // The address comes once the bus listens.
    while (bus.waitForReadyRead(serverStartSeconds * 1000)) {
        // The address may arrive in pieces, so an incomplete line goes back to waiting. A timeout
        // or the daemon's end makes waitForReadyRead() return false and leads to the failure
        // message.
        if (bus.canReadLine()) {
            busAddress = QString::fromLocal8Bit(bus.readLine()).trimmed();
            return true;
        }
    }
    *whyNot = QStringLiteral("the session bus did not start: %1 %2")
                  .arg(bus.errorString(), logTail(dir.filePath(QStringLiteral("dbus-daemon.log"))));
    return false;
}

bool PipeWireServer::startServer(const QString &program, QString *whyNot)
{
    // Added before it is started, so that callers find the newest server at servers.back() and one
    // that fails to start is still ended by the destructor.
    servers.push_back(std::make_unique<QProcess>());
    QProcess &server = *servers.back();
    server.setProcessEnvironment(environment());
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(dir.filePath(program + QStringLiteral(".log")));
    server.start(program, QStringList());
    if (server.waitForStarted())
        return true;
    *whyNot = QStringLiteral("%1 did not start: %2").arg(program, server.errorString());
    return false;
}

bool PipeWireServer::runPactl(const QStringList &arguments, QString *output, QString *whyNot) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(pactl, QStringList{QStringLiteral("--server=") + address()} + arguments);
    // Success takes all three: finished in time, not crashed, exit code 0. `output` is written
    // only then and otherwise keeps what it held.
    if (tool.waitForFinished(serverStartSeconds * 1000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0) {
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
        return true;
    }
    // Ends a tool that ran out of time. For one that has already finished both calls do nothing,
    // and its standard error can still be read below.
    tool.kill();
    tool.waitForFinished();
    *whyNot = QStringLiteral("pactl %1 failed: %2")
                  .arg(arguments.join(QLatin1Char(' ')),
                       QString::fromLocal8Bit(tool.readAllStandardError()).trimmed());
    return false;
}

QString PipeWireServer::address() const
{
    return QStringLiteral("unix:") + dir.filePath(QStringLiteral("pulse/native"));
}

const QProcess *PipeWireServer::server(const QString &program) const
{
    // Compares with the name given to QProcess::start(). The pointer returned still belongs to
    // `servers`, and is null for a program that was not started.
    for (const auto &started : servers) {
        if (started->program() == program)
            return started.get();
    }
    return nullptr;
}

double PipeWireServer::cpuMilliseconds() const
{
    // The start value has to be 0.0: std::accumulate keeps its sum in that type, and with an int 0
    // two servers at 0.6 ms each would add up to 0.
    return std::accumulate(servers.begin(), servers.end(), 0.0, [](double sum, const auto &started) {
        return sum + processCpuMilliseconds(started->processId());
    });
}

double PipeWireServer::cpuMilliseconds(const QString &program) const
{
    const QProcess *started = server(program);
    return started ? processCpuMilliseconds(started->processId()) : 0;
}

QStringList PipeWireServer::programs() const
{
    QStringList names;
    for (const auto &started : servers)
        names.append(started->program());
    return names;
}

QProcessEnvironment PipeWireServer::environment() const
{
    // Begins empty instead of copying the caller's environment, so that settings of the
    // surrounding desktop, such as its own session bus, do not reach the children. Only PATH is
    // passed on, for finding the programs.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    // What the stack would keep in the user's home and runtime directory,
    // its sockets, state and settings, goes to the private directory.
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR"})
        env.insert(QLatin1String(name), dir.path());
    if (!busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return env;
}

qint64 PipeWireServer::processId() const
{
    const QProcess *started = server(pulseServer);
    return started ? started->processId() : 0;
}
