#include "alsaoutput.h"

#include "decodedclip.h"
#include "mixer.h"

#include <algorithm>

namespace {

constexpr unsigned int rate = DecodedClip::rate;
// The device is written a period at a time, with this many periods queued:
// a note placed a little further ahead than that is changed in time.
constexpr snd_pcm_uframes_t periodFrames = rate / 100;
constexpr snd_pcm_uframes_t bufferFrames = 4 * periodFrames;
constexpr std::int64_t latencyFrames = std::int64_t(bufferFrames + periodFrames);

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
    // Only an output that never played goes.
    if (device)
        snd_pcm_close(device);
}

bool AlsaOutput::open(Mixer &mix, std::chrono::milliseconds)
{
    mixer = &mix;
    snd_lib_error_set_handler(quiet);
    // Opened without waiting for a device another program holds; the
    // writes then wait for the device, on the output's thread.
    if (snd_pcm_open(&device, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        device = nullptr;
        return false;
    }
    if (!configured(device) || snd_pcm_nonblock(device, 0) < 0 || snd_pcm_prepare(device) < 0)
        return false;
    mixer->attach(this);
    player = std::thread([this] { play(); });
    player.detach();
    return true;
}

void AlsaOutput::play()
{
    StreamClock clock{int(rate)};
    std::vector<std::int16_t> period(periodFrames * DecodedClip::channels);
    std::int64_t written = 0;
    for (;;) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(device, &delay) >= 0)
            clock.report(std::chrono::steady_clock::now(), written - delay);
        const std::int64_t earliest = written;
        mixer->place(
            [&](Mixer::Clock::time_point at) { return clock.known() ? clock.frameAt(at) + latencyFrames : earliest; },
            earliest);
        mixer->mix(written, period.data(), std::int64_t(periodFrames));
        const snd_pcm_sframes_t done = snd_pcm_writei(device, period.data(), periodFrames);
        if (done < 0) {
            // An underrun or a suspended device: prepared again, the mix
            // goes on from where the device is.
            if (snd_pcm_recover(device, int(done), 1) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            clock.reset();
            continue;
        }
        written += done;
        mixer->forgetBefore(written);
    }
}
