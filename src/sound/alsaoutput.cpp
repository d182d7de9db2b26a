#include "alsaoutput.h"

#include "decodedclip.h"
#include "mixer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

constexpr unsigned int rate = DecodedClip::rate;
// The device is written a period at a time, with this many periods queued:
// a note placed a little further ahead than that is changed in time.
constexpr snd_pcm_uframes_t periodFrames = rate / 100;
constexpr snd_pcm_uframes_t bufferFrames = 4 * periodFrames;
constexpr std::int64_t latencyFrames = std::int64_t(bufferFrames + periodFrames);
// The longest the output's thread waits on the device before it looks
// whether it is to stop.
constexpr int longestWaitMilliseconds = 100;

bool configured(snd_pcm_t *device)
{
    snd_pcm_hw_params_t *hardware = nullptr;
    snd_pcm_hw_params_alloca(&hardware);
    unsigned int exactRate = rate;
    snd_pcm_uframes_t period = periodFrames;
    snd_pcm_uframes_t buffer = bufferFrames;
    return snd_pcm_hw_params_any(device, hardware) >= 0
        && snd_pcm_hw_params_set_access(device, hardware, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
        && snd_pcm_hw_params_set_format(device, hardware, SND_PCM_FORMAT_S16_LE) >= 0
        && snd_pcm_hw_params_set_channels(device, hardware, DecodedClip::channels) >= 0
        && snd_pcm_hw_params_set_rate(device, hardware, exactRate, 0) >= 0
        && snd_pcm_hw_params_set_period_size_near(device, hardware, &period, nullptr) >= 0
        && snd_pcm_hw_params_set_buffer_size_near(device, hardware, &buffer) >= 0
        && snd_pcm_hw_params(device, hardware) >= 0;
}

// ALSA tells of every device it cannot find on standard error; the choice
// of output goes on to the next without them.
void quiet(const char *, int, const char *, int, const char *, ...) {}

} // namespace

AlsaOutput::~AlsaOutput()
{
    stop();
}

void AlsaOutput::stop()
{
    stopping = true;
    if (player.joinable())
        player.join();
    if (device)
        snd_pcm_close(device);
    device = nullptr;
}

bool AlsaOutput::open(Mixer &mix, std::chrono::milliseconds)
{
    mixer = &mix;
    snd_lib_error_set_handler(quiet);
    // Opened and written without waiting for a device another program
    // holds: the output's thread waits for it, a bounded while at a time.
    if (snd_pcm_open(&device, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        device = nullptr;
        return false;
    }
    if (!configured(device) || snd_pcm_prepare(device) < 0) {
        stop();
        return false;
    }
    stopping = false;
    mixer->attach(this);
    player = std::thread([this] { play(); });
    return true;
}

void AlsaOutput::play()
{
    StreamClock clock{int(rate)};
    std::vector<std::int16_t> period(periodFrames * DecodedClip::channels);
    std::int64_t written = 0;
    const auto writePeriod = [&] {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(device, &delay) >= 0)
            clock.report(std::chrono::steady_clock::now(), written - delay);
        const std::int64_t earliest = written;
        mixer->place(
            [&](Mixer::Clock::time_point at) { return clock.known() ? clock.frameAt(at) + latencyFrames : earliest; },
            earliest);
        mixer->mix(written, period.data(), std::int64_t(periodFrames));
        return snd_pcm_writei(device, period.data(), periodFrames);
    };
    while (!stopping) {
        const int ready = snd_pcm_wait(device, longestWaitMilliseconds);
        if (ready == 0)
            continue;
        const snd_pcm_sframes_t done = ready < 0 ? ready : writePeriod();
        if (done == -EAGAIN)
            continue;
        if (done < 0) {
            // An underrun or a suspended device: prepared again, the mix
            // goes on from where the device is.
            if (snd_pcm_recover(device, int(done), 1) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(longestWaitMilliseconds));
            clock.reset();
            continue;
        }
        written += done;
        mixer->forgetBefore(written);
    }
}
