#include "soundserver.h"

#include "measure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cstring>
#include <limits>

#include <time.h>
#include <unistd.h>

namespace {

constexpr int startSeconds = 10;
constexpr int bytesPerFrame = SoundServer::channels * 2;

} // namespace

SoundServer::SoundServer(SoundStack soundStack) : stack(soundStack) {}

SoundServer::~SoundServer()
{
    if (daemon.state() == QProcess::NotRunning)
        return;
    daemon.terminate();
    if (!daemon.waitForFinished(startSeconds * 1000)) {
        daemon.kill();
        daemon.waitForFinished();
    }
}

bool SoundServer::installed(SoundStack stack)
{
    const auto found = [](const char *tool) {
        return !QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty();
    };
    switch (stack) {
    case SoundStack::PulseAudio:
        return found("pulseaudio") && found("parec");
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
    }
    return false;
}

bool SoundServer::startPulseAudio(QString *whyNot)
{
    daemon.setProcessEnvironment(environment());
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.setStandardOutputFile(QProcess::nullDevice());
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
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < startSeconds * 1000) {
        if (daemon.state() == QProcess::NotRunning) {
            *whyNot = QStringLiteral("pulseaudio exited with %1").arg(daemon.exitCode());
            return false;
        }
        QLocalSocket probe;
        probe.connectToServer(dir.filePath(QStringLiteral("native")));
        if (probe.waitForConnected(100))
            return true;
        QThread::msleep(20);
    }
    *whyNot = QStringLiteral("pulseaudio took no clients within %1 s").arg(startSeconds);
    return false;
}

bool SoundServer::startForPlayers(QString *whyNot)
{
    if (!start(whyNot))
        return false;
    qputenv("PULSE_SERVER", address().toLocal8Bit());
    return true;
}

QString SoundServer::address() const
{
    return QStringLiteral("unix:") + dir.filePath(QStringLiteral("native"));
}

double SoundServer::cpuMilliseconds() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(daemon.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The command name may hold spaces; the fields after it are plain.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime, fields 14 and 15 of the whole line, in clock ticks.
    const double ticks = double(fields.value(11).toLongLong() + fields.value(12).toLongLong());
    return ticks * 1000 / double(sysconf(_SC_CLK_TCK));
}

QProcessEnvironment SoundServer::environment() const
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    // Everything the daemon would keep in the user's home goes to the private directory.
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        env.insert(QLatin1String(name), dir.path());
    return env;
}

SoundRecorder::SoundRecorder(const SoundServer &server)
    : address(server.address())
    , environment(server.environment())
{
}

SoundRecorder::~SoundRecorder()
{
    stop();
}

bool SoundRecorder::start(QString *whyNot)
{
    reader = std::thread(&SoundRecorder::record, this);
    QElapsedTimer waited;
    waited.start();
    while (!flowing && !failed && waited.elapsed() < startSeconds * 1000)
        QThread::msleep(5);
    if (flowing)
        return true;
    stop();
    const std::lock_guard<std::mutex> guard(lock);
    *whyNot = failed ? failure : QStringLiteral("parec recorded nothing within %1 s").arg(startSeconds);
    return false;
}

std::vector<std::int16_t> SoundRecorder::stop()
{
    stopping = true;
    if (reader.joinable())
        reader.join();
    const std::lock_guard<std::mutex> guard(lock);
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(std::int16_t));
    return samples;
}

std::int64_t SoundRecorder::firstFrameNanoseconds() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return firstFrameTime;
}

double SoundRecorder::readerCpuMilliseconds() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return readerCpu;
}

void SoundRecorder::record()
{
    QProcess parec;
    parec.setProcessEnvironment(environment);
    parec.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // 50 ms blocks: their arrival times tell when their sound was made, and
    // the sink, which runs at the latency its clients ask for, still gives
    // the players time enough to keep their streams fed.
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("--server=") + address, QStringLiteral("--device=rec.monitor"),
                 QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                 QStringLiteral("--rate=%1").arg(SoundServer::rate),
                 QStringLiteral("--channels=%1").arg(SoundServer::channels),
                 QStringLiteral("--latency-msec=50")});
    if (!parec.waitForStarted()) {
        const std::lock_guard<std::mutex> guard(lock);
        failure = QStringLiteral("parec did not start: ") + parec.errorString();
        failed = true;
        return;
    }
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    while (!stopping) {
        if (!parec.waitForReadyRead(50)) {
            if (parec.state() == QProcess::NotRunning) {
                const std::lock_guard<std::mutex> guard(lock);
                failure = QStringLiteral("parec exited with %1").arg(parec.exitCode());
                failed = true;
                break;
            }
            continue;
        }
        const std::int64_t arrived = steadyNanoseconds();
        const QByteArray block = parec.readAll();
        const std::lock_guard<std::mutex> guard(lock);
        bytes.append(block);
        const std::int64_t frames = bytes.size() / bytesPerFrame;
        const std::int64_t start = arrived - frames * 1000000000 / SoundServer::rate;
        if (start < earliest) {
            earliest = start;
            firstFrameTime = start;
        }
        flowing = true;
    }
    parec.kill();
    parec.waitForFinished();
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const std::lock_guard<std::mutex> guard(lock);
    readerCpu = double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
}
