#pragma once

#include "soundoutput.h"
#include "streamclock.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// The mix on ALSA's default device, where no sound server plays: a thread
// of its own writes it a period at a time, each note placed a fixed latency
// after its play(), on the device's timeline as its delay reports it. The
// device is never waited on for longer than a tenth of a second, so that
// the mix can be taken off it at any time (a sound server that answers).
class AlsaOutput : public SoundOutput
{
public:
    AlsaOutput() = default;
    ~AlsaOutput() override;
    AlsaOutput(const AlsaOutput &) = delete;
    AlsaOutput &operator=(const AlsaOutput &) = delete;

    // Also opens an output stopped before, on the thread that stopped it.
    bool open(Mixer &mixer, std::chrono::milliseconds bound) override;
    // The output's thread places notes at each period, a few milliseconds apart.
    void notesWaiting() override {}
    // The thread that opened the output: returns once the output's thread has
    // ended, within a tenth of a second, and lets the device go; the mixer is
    // then the caller's.
    void stop();

private:
    void play();

    Mixer *mixer = nullptr;
    snd_pcm_t *device = nullptr;
    std::thread player;
    std::atomic<bool> stopping{false};
};
