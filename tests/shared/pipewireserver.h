#pragma once

#include "soundserver.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

// Debian's desktop sound stack, started privately as a desktop session has
// it: its own runtime directory and session bus, pipewire, the WirePlumber
// session manager and pipewire-pulse, which PulseAudio clients talk to. Its
// null sink is made through pipewire-pulse, as PulseAudio's is, and the graph
// runs at the sink's rate.
//
// Without its session manager the stack takes clients and makes their
// streams, but nothing links a stream, so none ever starts: what a broken
// desktop session looks like.
class PipeWireServer : public SoundServer
{
public:
    enum class SessionManager { running, missing };

    explicit PipeWireServer(SessionManager sessionManager);
    ~PipeWireServer() override;
    PipeWireServer(const PipeWireServer &) = delete;
    PipeWireServer &operator=(const PipeWireServer &) = delete;

    // False where a program of the stack, pactl or parec is missing.
    static bool installed();
    // Also waits, with the session manager, until that has made "rec" the
    // default sink.
    bool start(QString *whyNot) override;
    QString address() const override;
    // All of the stack's servers (not the bus).
    double cpuMilliseconds() const override;
    // The one named, "pipewire", "wireplumber" or "pipewire-pulse".
    double cpuMilliseconds(const QString &program) const;
    // The stack's servers, in the order they started.
    QStringList programs() const;
    // With the stack's session bus.
    QProcessEnvironment environment() const override;
    // pipewire-pulse.
    qint64 processId() const override;
    // The whole graph runs in blocks as short as its clients ask for: 20 ms,
    // as on a desktop (1,024 frames at 48 kHz), not faster.
    int recordingBlockMilliseconds() const override { return 20; }

private:
    bool writeSettings(QString *whyNot) const;
    bool startBus(QString *whyNot);
    bool startServer(const QString &program, QString *whyNot);
    bool runPactl(const QStringList &arguments, QString *output, QString *whyNot) const;
    const QProcess *server(const QString &program) const;

    SessionManager sessionManager;
    QTemporaryDir dir;
    QProcess bus;
    QString busAddress;
    std::vector<std::unique_ptr<QProcess>> servers;
};
