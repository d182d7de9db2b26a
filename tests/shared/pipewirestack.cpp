/*
 * Runs the sound stack in a directory and environment that the caller supplies, and can kill its
 * servers and start them again while the session bus lives on. start() does the part needed once,
 * settings and bus, and then calls startServers(), which restart() uses too after crash() has
 * emptied `servers`. A step that fails returns false with its reason in `whyNot`, and the steps
 * after it are left out. The children share the environment that environment() builds, which
 * includes the bus address once the daemon has printed it.
 */
#include "pipewirestack.h"

#include "serverprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>


namespace {

const QString pipewire = QStringLiteral("pipewire");
const QString sessionManagerProgram = QStringLiteral("wireplumber");
const QString pulseServer = QStringLiteral("pipewire-pulse");

// Reads the whole log but keeps at most its last 400 bytes, enough for a failure message; empty
// when it cannot be opened.
QString logTail(const QString &path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(log.readAll().right(400)).trimmed();
}

} // namespace

PipeWireStack::PipeWireStack(const QString &folder, const QProcessEnvironment &environment,
                             SessionManager manager, int sinkRate, int sinkChannels)
    : directory(folder)
    , surroundings(environment)
    , sessionManager(manager)
    , rate(sinkRate)
    , channels(sinkChannels)
{
}

PipeWireStack::~PipeWireStack()
{
    // The clients' server first, the graph last, the bus they all use after them.
    for (auto server = servers.rbegin(); server != servers.rend(); ++server)
        endServer(**server);
    endServer(bus);
}

bool PipeWireStack::installed()
{
    for (const QString &program : {pipewire, sessionManagerProgram, pulseServer, QStringLiteral("pactl"),
                                   QStringLiteral("dbus-daemon")}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return false;
    }
    return true;
}

bool PipeWireStack::start(QString *whyNot)
{
    // Settings go first because pipewire needs them at its start, and the bus comes before the
    // servers because their environment carries its address.
    return writeSettings(whyNot) && startBus(whyNot) && startServers(whyNot);
}

void PipeWireStack::crash()
{
    // kill() leaves a server no chance to tidy up, unlike the orderly end in the destructor.
    // Waiting for each makes sure that it is gone before the next one is killed.
    for (auto server = servers.rbegin(); server != servers.rend(); ++server) {
        (*server)->kill();
        (*server)->waitForFinished();
    }
    // With the dead processes dropped, processId() gives 0 and cpuMilliseconds() an empty list
    // until servers are started again.
    servers.clear();
}

bool PipeWireStack::restart(QString *whyNot)
{
    // With `servers` already empty this does nothing, so restart() works after a crash() as well
    // as on a running stack.
    crash();
    return startServers(whyNot);
}

bool PipeWireStack::startServers(QString *whyNot)
{
    if (!startServer(pipewire, whyNot)
        || !waitForSocket(*servers.back(), path(QStringLiteral("pipewire-0")), whyNot))
        return false;
    if (sessionManager == SessionManager::running && !startServer(sessionManagerProgram, whyNot))
        return false;
    if (!startServer(pulseServer, whyNot)
        || !waitForSocket(*servers.back(), path(QStringLiteral("pulse/native")), whyNot))
        return false;
    QString output;
    // Done here and not in start(), since the sink goes with the servers and a restart has to make
    // a new one.
    if (!runPactl(QStringList{QStringLiteral("load-module")} + nullSinkModule(QStringLiteral("rec"), rate, channels),
                  &output, whyNot))
        return false;
    if (sessionManager == SessionManager::missing)
        return true;
    // The session manager keeps the default sink: ask it for "rec" until it
    // has said so, which also tells that it runs and links streams. Just
    // after a start, on a busy machine, the pulse server may not yet know
    // the new sink, nor the session manager have made the settings the
    // default is kept in, and pactl's request fails: it is asked again.
    QString failure;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < serverStartSeconds * 1000) {
        // When the first request fails, the second is skipped and `failure` holds the reason,
        // which is reported if time runs out before another try does better.
        if (runPactl({QStringLiteral("set-default-sink"), QStringLiteral("rec")}, &output, &failure)
            && runPactl({QStringLiteral("get-default-sink")}, &output, &failure)) {
            if (output.trimmed() == QLatin1String("rec"))
                return true;
            // pactl worked this time and named another sink, so an error from an earlier try no
            // longer explains the delay. Left empty, `failure` makes the message say that another
            // was the default.
            failure.clear();
        }
        QThread::msleep(20);
    }
    *whyNot = QStringLiteral("WirePlumber did not make rec the default sink within %1 s (%2); its log: %3")
                  .arg(serverStartSeconds)
                  .arg(failure.isEmpty() ? QStringLiteral("another was the default") : failure,
                       logTail(path(sessionManagerProgram + QStringLiteral(".log"))));
    return false;
}

bool PipeWireStack::writeSettings(QString *whyNot) const
{
    // A desktop's graph runs at 48 kHz and resamples the clips; this one runs
    // at the clips' rate, so that the recording holds them sample for sample.
    const QString folder = path(QStringLiteral(".config/pipewire/pipewire.conf.d"));
    // Written once per start(); a restarted pipewire finds the same file, as crash() leaves the
    // directory alone.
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

bool PipeWireStack::startBus(QString *whyNot)
{
    bus.setProcessEnvironment(environment());
    bus.setStandardErrorFile(path(QStringLiteral("dbus-daemon.log")));
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
               QStringLiteral("--address=unix:path=") + path(QStringLiteral("bus")),
               QStringLiteral("--print-address=1")});
    // The address comes once the bus listens.
    while (bus.waitForReadyRead(serverStartSeconds * 1000)) {
        // readLine() would also return half a line, so the address is taken only once its line
        // break has come. Each new piece of output starts the waiting time afresh.
        if (bus.canReadLine()) {
            busAddress = QString::fromLocal8Bit(bus.readLine()).trimmed();
            return true;
        }
    }
    *whyNot = QStringLiteral("the session bus did not start: %1 %2")
                  .arg(bus.errorString(), logTail(path(QStringLiteral("dbus-daemon.log"))));
    return false;
}

bool PipeWireStack::startServer(const QString &program, QString *whyNot)
{
    // Held by pointer because a QProcess can be neither copied nor moved when the vector grows. It
    // is added before the start, so servers.back() is the newest server for the callers that wait
    // for its socket.
    servers.push_back(std::make_unique<ChildProcess>());
    QProcess &server = *servers.back();
    server.setProcessEnvironment(environment());
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(path(program + QStringLiteral(".log")));
    server.start(program, QStringList());
    if (server.waitForStarted())
        return true;
    *whyNot = QStringLiteral("%1 did not start: %2").arg(program, server.errorString());
    return false;
}

bool PipeWireStack::runPactl(const QStringList &arguments, QString *output, QString *whyNot) const
{
    // The leading :: picks the free function; without it the name would mean this member.
    return ::runPactl(address(), environment(), arguments, output, whyNot);
}

QString PipeWireStack::path(const QString &name) const
{
    return directory + QLatin1Char('/') + name;
}

QString PipeWireStack::address() const
{
    return QStringLiteral("unix:") + path(QStringLiteral("pulse/native"));
}

std::vector<std::pair<QString, double>> PipeWireStack::cpuMilliseconds() const
{
    // A list of pairs instead of a map, which keeps the servers in the order they started.
    std::vector<std::pair<QString, double>> used;
    for (const auto &server : servers)
        used.emplace_back(server->program(), processCpuMilliseconds(server->processId()));
    return used;
}

QProcessEnvironment PipeWireStack::environment() const
{
    // Works on a copy, so the caller's environment stays as given. The insert replaces a session
    // bus address that it may already hold, and the children then use the private bus.
    QProcessEnvironment env = surroundings;
    if (!busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return env;
}

qint64 PipeWireStack::processId() const
{
    // Gives 0 when no pulse server is in the list, as before start() or after crash().
    for (const auto &server : servers) {
        if (server->program() == pulseServer)
            return server->processId();
    }
    return 0;
}
