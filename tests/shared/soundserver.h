#pragma once

#include "childprocess.h"
#include "soundformat.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The desktop sound stacks a private server can be. Every one of them takes
// clients by the PulseAudio protocol, which is what the players speak.
enum class SoundStack {
    PulseAudio, // the PulseAudio daemon alone
    // Debian's desktop default: pipewire, the WirePlumber session manager and
    // pipewire-pulse, on a session bus of their own
    PipeWire,
    // the same without WirePlumber, as a broken session has it: it takes
    // clients and makes their streams, but nothing links them, so none starts
    PipeWireWithoutSessionManager,
};

// How figures and messages name the stack.
QString soundStackName(SoundStack stack);

class PipeWireStack;

// A private sound server with one null sink, "rec", the default, whose
// monitor can be recorded. Like a desktop's, it hands its clients sound in
// shared memory.
// It lives in its own temporary directory and goes with the object.
class SoundServer
{
public:
    static constexpr int rate = soundRate;
    static constexpr int channels = soundChannels;

    explicit SoundServer(SoundStack stack = SoundStack::PulseAudio);
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // False where the stack's server or the recorder is not installed.
    static bool installed(SoundStack stack = SoundStack::PulseAudio);
    // Starts the server and waits until it takes clients; on failure says why.
    bool start(QString *whyNot);
    // Starts the server and makes it the one this process's players use. The
    // players read where it is when the first of them is made: call this
    // before any window exists.
    bool startForPlayers(QString *whyNot);
    // What PULSE_SERVER must hold for a client to use this server.
    QString address() const;
    // The CPU time, user and system, in milliseconds, that the server's
    // processes have used so far: all together, or each by program name.
    double cpuMilliseconds() const;
    std::vector<std::pair<QString, double>> cpuMillisecondsByProgram() const;
    // Surroundings for the server and its tools: only its own directories
    // (and session bus), nothing that was set for the program under test.
    QProcessEnvironment environment() const;
    // The process the players talk to, for a test that stops it as a hung server.
    qint64 processId() const;
    // Kills the server's processes, as a crash would; restart() starts them
    // again (killing them first if they still run) at the same address, with
    // a new sink "rec", the default; on failure says why.
    void crash();
    bool restart(QString *whyNot);
    // Stops the process the players talk to, as a hung server, or lets it go
    // on again.
    void stopAnswering();
    void answerAgain();
    // Ends every playback stream on the server, as `pacmd kill-sink-input`
    // does (PulseAudio only); says why not where there is none to end.
    bool endPlaybackStreams(QString *whyNot);
    // Adds another null sink, takes one away (its streams go where the
    // server puts them), or makes one the default.
    bool addSink(const QString &name, QString *whyNot);
    bool removeSink(const QString &name, QString *whyNot);
    bool setDefaultSink(const QString &name, QString *whyNot);
    // The length of the blocks a recording asks for. The server then mixes
    // and hands on sound in blocks no longer, and when a block arrives tells,
    // to within that length, when it played.
    int recordingBlockMilliseconds() const;

private:
    bool startPulseAudio(QString *whyNot);
    bool pactl(const QStringList &arguments, QString *output, QString *whyNot) const;

    SoundStack stack;
    QTemporaryDir dir;
    ChildProcess daemon;
    std::unique_ptr<PipeWireStack> pipeWire;
};

// Records a null sink's monitor ("rec" unless named) with parec, as raw 16-bit stereo at 44.1 kHz,
// from a thread of its own so the recording keeps up whatever the caller does.
// parec is started in the server's surroundings, not the caller's.
class SoundRecorder
{
public:
    explicit SoundRecorder(const SoundServer &server, const QString &sink = QStringLiteral("rec"));
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder &) = delete;
    SoundRecorder &operator=(const SoundRecorder &) = delete;

    // Starts parec and returns once sound flows; on failure says why.
    bool start(QString *whyNot);
    // Ends the recording and returns it, interleaved left/right.
    std::vector<std::int16_t> stop();
    // The steady_clock time, in nanoseconds, at which the recording's first
    // frame was captured, taken from the earliest-arriving block of sound.
    std::int64_t firstFrameNanoseconds() const;
    // The CPU time, in milliseconds, of the thread that took in the
    // recording: this process's share of it, once stop() has returned.
    double readerCpuMilliseconds() const;

private:
    void record();

    QString address;
    QString sink;
    QProcessEnvironment environment;
    int blockMilliseconds;
    std::thread reader;
    std::atomic<bool> stopping{false};
    std::atomic<bool> flowing{false};
    std::atomic<bool> failed{false};
    mutable std::mutex lock;
    QByteArray bytes;
    QString failure;
    std::int64_t firstFrameTime = 0;
    double readerCpu = 0;
};
