/*
 * Runs a private sound server and records one of its sinks. SoundServer either drives a PulseAudio
 * daemon itself or hands the work to a PipeWireStack, and most methods choose by whether pipeWire
 * is set, which happens in start(). SoundRecorder copies what it needs from the server, then a
 * thread of its own collects parec's output. That thread and the caller share the recorded bytes,
 * times and failure text under one mutex, and signal each other through atomics.
 */
#include "soundserver.h"

#include "measure.h"
#include "pipewirestack.h"
#include "serverprocess.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstring>
#include <limits>

#include <time.h>

namespace {

// Two bytes for each 16-bit sample, so a stereo frame takes 4.
constexpr int bytesPerFrame = SoundServer::channels * 2;

} // namespace

QString soundStackName(SoundStack stack)
{
    switch (stack) {
    case SoundStack::PulseAudio:
        return QStringLiteral("PulseAudio");
    case SoundStack::PipeWire:
        return QStringLiteral("PipeWire");
    case SoundStack::PipeWireWithoutSessionManager:
        return QStringLiteral("PipeWire without WirePlumber");
    }
    return QString();
}

SoundServer::SoundServer(SoundStack soundStack) : stack(soundStack) {}

SoundServer::~SoundServer()
{
    // Both stacks are ended while dir still exists, as members are destroyed only after this body.
    // A daemon that is not running makes endServer() return at once.
    pipeWire.reset();
    endServer(daemon);
}

bool SoundServer::installed(SoundStack stack)
{
    const auto found = [](const char *tool) {
        return !QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty();
    };
    switch (stack) {
    case SoundStack::PulseAudio:
        return found("pulseaudio") && found("parec");
    case SoundStack::PipeWire:
    case SoundStack::PipeWireWithoutSessionManager:
        return PipeWireStack::installed() && found("parec");
    }
    return false;
}

bool SoundServer::start(QString *whyNot)
{
    if (!dir.isValid()) {
        *whyNot = QStringLiteral("no temporary directory: ") + dir.errorString();
        return false;
    }
    switch (stack) {
    case SoundStack::PulseAudio:
        return startPulseAudio(whyNot);
    case SoundStack::PipeWire:
    case SoundStack::PipeWireWithoutSessionManager:
        // The arguments are evaluated before pipeWire is assigned, so on a first start
        // environment() gives the plain private surroundings, which the stack receives as its
        // base.
        pipeWire = std::make_unique<PipeWireStack>(
            dir.path(), environment(),
            stack == SoundStack::PipeWire ? PipeWireStack::SessionManager::running
                                          : PipeWireStack::SessionManager::missing,
            rate, channels);
        return pipeWire->start(whyNot);
    }
    return false;
}

bool SoundServer::startPulseAudio(QString *whyNot)
{
    daemon.setProcessEnvironment(environment());
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.setStandardOutputFile(QProcess::nullDevice());
    // With -n no default script is loaded, so the two -L modules are all the daemon is told to
    // load. Staying in the foreground keeps it our child, which processId(), crash() and
    // endServer() rely on, and the idle time of -1 keeps it up while no client is connected.
    daemon.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--system=no"),
                  QStringLiteral("--log-level=error"),
                  QStringLiteral("-L"),
                  QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1")
                      .arg(dir.filePath(QStringLiteral("native"))),
                  QStringLiteral("-L"),
                  nullSinkModule(QStringLiteral("rec"), rate, channels).join(QLatin1Char(' '))});
    if (!daemon.waitForStarted()) {
        *whyNot = QStringLiteral("pulseaudio did not start: ") + daemon.errorString();
        return false;
    }
    // waitForStarted() tells only that the process runs; the socket appears later, once its module
    // has loaded.
    return waitForSocket(daemon, dir.filePath(QStringLiteral("native")), whyNot);
}

bool SoundServer::startForPlayers(QString *whyNot)
{
    if (!start(whyNot))
        return false;
    // The address is read after start(), because for PipeWire it comes from the object start()
    // creates. On failure PULSE_SERVER stays as it was.
    qputenv("PULSE_SERVER", address().toLocal8Bit());
    return true;
}

void SoundServer::crash()
{
    if (pipeWire) {
        pipeWire->crash();
        return;
    }
    daemon.kill();
    // The QProcess must be seen to have finished before restart() can start it again.
    daemon.waitForFinished();
}

bool SoundServer::restart(QString *whyNot)
{
    crash();
    // crash() keeps the pipeWire object, so this still picks the right stack, and dir is
    // unchanged, which keeps PulseAudio's socket path the same.
    return pipeWire ? pipeWire->restart(whyNot) : startPulseAudio(whyNot);
}

void SoundServer::stopAnswering()
{
    // A stopped process keeps its sockets open, so clients wait for replies instead of seeing a
    // disconnect. The server must be running. If PulseAudio is still stopped at destruction,
    // SIGTERM stays pending and endServer() spends its 10 s before killing it.
    kill(pid_t(processId()), SIGSTOP);
}

void SoundServer::answerAgain()
{
    kill(pid_t(processId()), SIGCONT);
}

bool SoundServer::pactl(const QStringList &arguments, QString *output, QString *whyNot) const
{
    return runPactl(address(), environment(), arguments, output, whyNot);
}

bool SoundServer::endPlaybackStreams(QString *whyNot)
{
    // pactl cannot end a stream; pacmd, through the server's command line, can.
    if (pipeWire) {
        *whyNot = QStringLiteral("only PulseAudio ends streams from its command line");
        return false;
    }
    QString streams;
    // The first call leaves the new module's index in streams; the second replaces it with the
    // list, one stream a line.
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-cli-protocol-unix")}, &streams, whyNot)
        || !pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}, &streams, whyNot))
        return false;
    const QStringList lines = streams.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty()) {
        *whyNot = QStringLiteral("the server plays no stream");
        return false;
    }
    for (const QString &line : lines) {
        QProcess pacmd;
        pacmd.setProcessEnvironment(environment());
        // The first tab-separated field is the stream's index. pacmd takes no server address: it
        // finds the daemon through the runtime directory that environment() names.
        pacmd.start(QStringLiteral("pacmd"), {QStringLiteral("kill-sink-input"), line.section(QLatin1Char('\t'), 0, 0)});
        if (!pacmd.waitForFinished(serverStartSeconds * 1000) || pacmd.exitCode() != 0) {
            *whyNot = QStringLiteral("pacmd kill-sink-input failed: ") + QString::fromLocal8Bit(pacmd.readAll());
            // Streams handled earlier in the loop have already ended by then.
            return false;
        }
    }
    return true;
}

bool SoundServer::addSink(const QString &name, QString *whyNot)
{
    QString index;
    // The index pactl prints is dropped, since removeSink() finds the module by its sink name.
    return pactl(QStringList{QStringLiteral("load-module")} + nullSinkModule(name, rate, channels), &index, whyNot);
}

bool SoundServer::removeSink(const QString &name, QString *whyNot)
{
    QString modules;
    if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules, whyNot))
        return false;
    const QString argument = QStringLiteral("sink_name=") + name;
    for (const QString &line : modules.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // From the third field on come the module's arguments. Comparing whole words keeps "rec"
        // from matching a module loaded with "sink_name=rec2". The first field is the index that
        // unload-module takes.
        if (line.section(QLatin1Char('\t'), 2).split(QLatin1Char(' ')).contains(argument)) {
            QString ignored;
            return pactl({QStringLiteral("unload-module"), line.section(QLatin1Char('\t'), 0, 0)}, &ignored, whyNot);
        }
    }
    *whyNot = QStringLiteral("no module made the sink ") + name;
    return false;
}

bool SoundServer::setDefaultSink(const QString &name, QString *whyNot)
{
    QString ignored;
    return pactl({QStringLiteral("set-default-sink"), name}, &ignored, whyNot);
}

QString SoundServer::address() const
{
    // This must name the same socket that startPulseAudio() gives to the protocol module.
    return pipeWire ? pipeWire->address() : QStringLiteral("unix:") + dir.filePath(QStringLiteral("native"));
}

double SoundServer::cpuMilliseconds() const
{
    double sum = 0;
    for (const auto &used : cpuMillisecondsByProgram())
        sum += used.second;
    return sum;
}

std::vector<std::pair<QString, double>> SoundServer::cpuMillisecondsByProgram() const
{
    if (pipeWire)
        return pipeWire->cpuMilliseconds();
    return {{QStringLiteral("pulseaudio"), processCpuMilliseconds(daemon.processId())}};
}

QProcessEnvironment SoundServer::environment() const
{
    if (pipeWire)
        return pipeWire->environment();
    // Starts empty rather than from the caller's environment, so a PULSE_SERVER set by
    // startForPlayers() does not reach the server or its tools; only PATH is carried over.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    // Everything the server would keep in the user's home and runtime
    // directory goes to the private directory.
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR"})
        env.insert(QLatin1String(name), dir.path());
    if (stack == SoundStack::PulseAudio) {
        for (const char *name : {"PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
            env.insert(QLatin1String(name), dir.path());
    }
    return env;
}

qint64 SoundServer::processId() const
{
    return pipeWire ? pipeWire->processId() : daemon.processId();
}

int SoundServer::recordingBlockMilliseconds() const
{
    switch (stack) {
    case SoundStack::PulseAudio:
        // The null sink mixes blocks as long as the shortest latency its
        // clients ask for and hands each to its monitor at once, up to a
        // block before it plays: 5 ms blocks place the recording to within
        // a few milliseconds (50 ms blocks put it some 30 ms early). The
        // players' streams hold far more, so they keep up.
        return 5;
    case SoundStack::PipeWire:
    case SoundStack::PipeWireWithoutSessionManager:
        // The whole graph runs in blocks as short as its clients ask for:
        // 20 ms, as on a desktop (1,024 frames at 48 kHz), not faster.
        return 20;
    }
    return 5;
}

// Make the recorder after the server has started: with PipeWire, the address and surroundings
// copied here come from the object start() creates.
SoundRecorder::SoundRecorder(const SoundServer &server, const QString &sinkName)
    : address(server.address())
    , sink(sinkName)
    , environment(server.environment())
    , blockMilliseconds(server.recordingBlockMilliseconds())
{
}

SoundRecorder::~SoundRecorder()
{
    // A std::thread destroyed while still joinable ends the whole program, so the reader is joined
    // here even if the caller never stopped it.
    stop();
}

bool SoundRecorder::start(QString *whyNot)
{
    // An object makes one recording: nothing sets stopping back to false.
    reader = std::thread(&SoundRecorder::record, this);
    QElapsedTimer waited;
    waited.start();
    // The wait ends at the first block of sound, at a failure in the reader, or after 10 s.
    while (!flowing && !failed && waited.elapsed() < serverStartSeconds * 1000)
        QThread::msleep(5);
    if (flowing)
        return true;
    // stop() takes the same mutex, which is not recursive, so it must run before the guard below.
    stop();
    const std::lock_guard<std::mutex> guard(lock);
    *whyNot = failed ? failure : QStringLiteral("parec recorded nothing within %1 s").arg(serverStartSeconds);
    return false;
}

std::vector<std::int16_t> SoundRecorder::stop()
{
    stopping = true;
    // Once joined, the reader adds nothing more. A second call skips this and returns the same
    // samples again.
    if (reader.joinable())
        reader.join();
    const std::lock_guard<std::mutex> guard(lock);
    // The division drops an odd last byte: 7 bytes give 3 samples.
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(std::int16_t));
    return samples;
}

std::int64_t SoundRecorder::firstFrameNanoseconds() const
{
    const std::lock_guard<std::mutex> guard(lock);
    // Stays 0 until the first block has arrived.
    return firstFrameTime;
}

double SoundRecorder::readerCpuMilliseconds() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return readerCpu;
}

void SoundRecorder::record()
{
    // The QProcess is created, used and destroyed on this thread, so it needs no event loop of the
    // caller's.
    QProcess parec;
    parec.setProcessEnvironment(environment);
    parec.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Each block's arrival, less the length of all sound before it, is when
    // the recording began; the earliest such time is the one least held up.
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("--server=") + address, QStringLiteral("--device=%1.monitor").arg(sink),
                 QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                 QStringLiteral("--rate=%1").arg(SoundServer::rate),
                 QStringLiteral("--channels=%1").arg(SoundServer::channels),
                 QStringLiteral("--latency-msec=%1").arg(blockMilliseconds)});
    if (!parec.waitForStarted()) {
        const std::lock_guard<std::mutex> guard(lock);
        failure = QStringLiteral("parec did not start: ") + parec.errorString();
        failed = true;
        return;
    }
    // Starting from the largest value lets the first block set the time.
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    while (!stopping) {
        // The 50 ms limit bounds how long a request to stop goes unnoticed while no sound comes.
        if (!parec.waitForReadyRead(50)) {
            // A wait without data may just mean a quiet moment; only an ended parec is a failure.
            if (parec.state() == QProcess::NotRunning) {
                const std::lock_guard<std::mutex> guard(lock);
                failure = QStringLiteral("parec exited with %1").arg(parec.exitCode());
                failed = true;
                break;
            }
            continue;
        }
        // The clock is read before the data and the mutex, so time spent on either does not count
        // as delay.
        const std::int64_t arrived = steadyNanoseconds();
        const QByteArray block = parec.readAll();
        const std::lock_guard<std::mutex> guard(lock);
        bytes.append(block);
        const std::int64_t frames = bytes.size() / bytesPerFrame;
        // frames includes the block just appended. With 17,640 bytes, or 4,410 frames, arriving at
        // 2.000 s, the start is 1.900 s; if 8,820 frames are complete at 2.130 s, that gives 1.930
        // s, which is later and so ignored.
        const std::int64_t start = arrived - frames * 1000000000 / SoundServer::rate;
        if (start < earliest) {
            earliest = start;
            firstFrameTime = start;
        }
        // Set last, so that when start() returns true the bytes and the first frame's time are
        // already there.
        flowing = true;
    }
    parec.kill();
    parec.waitForFinished();
    timespec cpu{};
    // This clock counts the calling thread alone, so it has to be read here, at the reader's end;
    // parec's own time is not in it. 12,500,000 ns become 12.5 ms.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const std::lock_guard<std::mutex> guard(lock);
    readerCpu = double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
}
