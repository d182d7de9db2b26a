#pragma once

#include <QProcess>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A private sound server that PulseAudio clients reach through PULSE_SERVER,
// with one null sink, "rec", the default, whose monitor can be recorded. It
// lives in its own temporary directory and goes with the object.
class SoundServer
{
public:
    static constexpr int rate = 44100;
    static constexpr int channels = 2;

    virtual ~SoundServer() = default;

    // Starts the server and waits until it takes clients; on failure says why.
    virtual bool start(QString *whyNot) = 0;
    // What PULSE_SERVER must hold for a client to use this server.
    virtual QString address() const = 0;
    // The CPU time, user and system, in milliseconds, that the server's
    // processes have used so far.
    virtual double cpuMilliseconds() const = 0;
    // Surroundings for the server and its tools: only its own directories,
    // nothing that was set for the program under test.
    virtual QProcessEnvironment environment() const = 0;
    // The process the players talk to, for a test that stops it as a hung server.
    virtual qint64 processId() const = 0;
    // How long the blocks are that the recording asks for: the server mixes
    // and hands on sound in blocks no longer, and where a block arrives, to
    // within its length, tells when it played.
    virtual int recordingBlockMilliseconds() const = 0;
};

// The desktop sound stacks a test can start privately: PulseAudio, and
// Debian's desktop default, PipeWire with WirePlumber and pipewire-pulse,
// also as a broken session has it, without WirePlumber.
enum class SoundStack { pulseAudio, pipeWire, pipeWireWithoutSessionManager };

// How figures and messages name the stack.
QString soundStackName(SoundStack stack);
// Empty where the stack and its tools are installed; else which are not,
// and the Debian packages that bring them.
QString missingForSoundStack(SoundStack stack);
// The stack's server, not started yet.
std::unique_ptr<SoundServer> makeSoundServer(SoundStack stack);

// Records the null sink's monitor with parec, as raw 16-bit stereo at 44.1 kHz,
// from a thread of its own so the recording keeps up whatever the caller does.
// parec is started in the server's surroundings, not the caller's.
class SoundRecorder
{
public:
    explicit SoundRecorder(const SoundServer &server);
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
