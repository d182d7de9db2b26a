#pragma once

#include "childprocess.h"

#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

// Debian's desktop sound stack, run in a private directory as a desktop
// session has it: a session bus of its own, pipewire, the WirePlumber
// session manager unless left out, and pipewire-pulse, which PulseAudio
// clients reach at pulse/native in that directory. Its null sink "rec" is
// made through pipewire-pulse, as PulseAudio's is, and the graph runs at the
// sink's rate. The processes go with the object.
class PipeWireStack
{
public:
    enum class SessionManager { running, missing };

    // `environment` holds the private directory as HOME and XDG_RUNTIME_DIR.
    PipeWireStack(const QString &directory, const QProcessEnvironment &environment,
                  SessionManager sessionManager, int rate, int channels);
    ~PipeWireStack();
    PipeWireStack(const PipeWireStack &) = delete;
    PipeWireStack &operator=(const PipeWireStack &) = delete;

    // False where a program of the stack or pactl is missing.
    static bool installed();
    // Starts the stack and waits until it takes clients, and, with the
    // session manager, until that has made "rec" the default sink; on
    // failure says why.
    bool start(QString *whyNot);
    // Kills the stack's servers, as a crash would (the bus stays); restart()
    // starts them again as start() does, on the same bus and sockets, with a
    // new sink "rec", killing first those that still run.
    void crash();
    bool restart(QString *whyNot);
    QString address() const;
    // The CPU time, user and system, in milliseconds, of each of the stack's
    // servers (not the bus) so far, by program name.
    std::vector<std::pair<QString, double>> cpuMilliseconds() const;
    // The environment given, with the stack's session bus.
    QProcessEnvironment environment() const;
    // pipewire-pulse, which the players talk to.
    qint64 processId() const;

private:
    bool writeSettings(QString *whyNot) const;
    bool startBus(QString *whyNot);
    bool startServers(QString *whyNot);
    bool startServer(const QString &program, QString *whyNot);
    bool runPactl(const QStringList &arguments, QString *output, QString *whyNot) const;
    QString path(const QString &name) const;

    QString directory;
    QProcessEnvironment surroundings;
    SessionManager sessionManager;
    int rate;
    int channels;
    ChildProcess bus;
    QString busAddress;
    std::vector<std::unique_ptr<ChildProcess>> servers;
};
