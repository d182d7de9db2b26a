#include "soundserver.h"

#include "measure.h"
#include "pipewireserver.h"
#include "pulseaudioserver.h"
#include "serverprocess.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstring>
#include <limits>

#include <time.h>

namespace {

constexpr int bytesPerFrame = SoundServer::channels * 2;

} // namespace

QString soundStackName(SoundStack stack)
{
    switch (stack) {
    case SoundStack::pulseAudio:
        return QStringLiteral("PulseAudio");
    case SoundStack::pipeWire:
        return QStringLiteral("PipeWire");
    case SoundStack::pipeWireWithoutSessionManager:
        return QStringLiteral("PipeWire without WirePlumber");
    }
    return QString();
}

QString missingForSoundStack(SoundStack stack)
{
    if (stack == SoundStack::pulseAudio) {
        if (!PulseAudioServer::installed())
            return QStringLiteral("pulseaudio or parec is not installed (Debian: pulseaudio, pulseaudio-utils)");
    } else if (!PipeWireServer::installed()) {
        return QStringLiteral("pipewire, wireplumber, pipewire-pulse, dbus-daemon, pactl or parec is not installed "
                              "(Debian: pipewire, wireplumber, pipewire-pulse, dbus-daemon, pulseaudio-utils)");
    }
    return QString();
}

std::unique_ptr<SoundServer> makeSoundServer(SoundStack stack)
{
    switch (stack) {
    case SoundStack::pulseAudio:
        return std::make_unique<PulseAudioServer>();
    case SoundStack::pipeWire:
        return std::make_unique<PipeWireServer>(PipeWireServer::SessionManager::running);
    case SoundStack::pipeWireWithoutSessionManager:
        return std::make_unique<PipeWireServer>(PipeWireServer::SessionManager::missing);
    }
    return nullptr;
}

SoundRecorder::SoundRecorder(const SoundServer &server)
    : address(server.address())
    , environment(server.environment())
    , blockMilliseconds(server.recordingBlockMilliseconds())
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
    while (!flowing && !failed && waited.elapsed() < serverStartSeconds * 1000)
        QThread::msleep(5);
    if (flowing)
        return true;
    stop();
    const std::lock_guard<std::mutex> guard(lock);
    *whyNot = failed ? failure : QStringLiteral("parec recorded nothing within %1 s").arg(serverStartSeconds);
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
    // Each block's arrival, less the length of all sound before it, is when
    // the recording began; the earliest such time is the one least held up.
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("--server=") + address, QStringLiteral("--device=rec.monitor"),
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
