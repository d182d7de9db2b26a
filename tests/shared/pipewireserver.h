#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// Debian's desktop sound stack, started privately as a desktop session has
// it: its own runtime directory and session bus, pipewire, the WirePlumber
// session manager and pipewire-pulse, which PulseAudio clients talk to. Its
// null sink "rec" is the default sink, and its monitor can be recorded like
// PulseAudio's. Everything goes with the object.
//
// Without its session manager the stack takes clients and makes their
// streams, but nothing links a stream, so none ever starts: what a broken
// desktop session looks like.
class PipeWireServer
{
public:
    static constexpr int rate = 44100;
    static constexpr int channels = 2;

    enum class SessionManager { running, missing };

    explicit PipeWireServer(SessionManager sessionManager = SessionManager::running);
    ~PipeWireServer();
    PipeWireServer(const PipeWireServer &) = delete;
    PipeWireServer &operator=(const PipeWireServer &) = delete;

    // False where a program of the stack or pactl is missing.
    static bool installed();
    // Starts the stack and waits until it takes clients, and, with its
    // session manager, until that has made "rec" the default sink; on
    // failure says why.
    bool start(QString *whyNot);
    // What PULSE_SERVER must hold for a client to use this stack.
    QString address() const;
    // The CPU time, user and system, in milliseconds, the stack's servers
    // have used so far: all of them, or the one named.
    double cpuMilliseconds() const;
    double cpuMilliseconds(const QString &program) const;
    // The stack's servers, in the order they started.
    QStringList programs() const;
    // Surroundings for the stack and its tools: only its own directories and
    // session bus, nothing that was set for the program under test.
    QProcessEnvironment environment() const;
    // The process the players talk to, for a test that stops it as a hung server.
    qint64 processId() const;

private:
    struct Server
    {
        QString program;
        QProcess process;
    };

    bool startBus(QString *whyNot);
    bool startServer(const QString &program, QString *whyNot);
    bool runPactl(const QStringList &arguments, QString *output, QString *whyNot) const;

    SessionManager sessionManager;
    QTemporaryDir dir;
    QProcess bus;
    QString busAddress;
    std::vector<std::unique_ptr<Server>> servers;
};
