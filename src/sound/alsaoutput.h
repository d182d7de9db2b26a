#pragma once

#include "soundoutput.h"
#include "streamclock.h"

#include <alsa/asoundlib.h>

#include <cstdint>
#include <thread>
#include <vector>

// The mix on ALSA's default device, where no sound server plays: a thread
// of its own writes it a period at a time, each note placed a fixed latency
// after its play(), on the device's timeline as its delay reports it.
class AlsaOutput : public SoundOutput
{
public:
    AlsaOutput() = default;
    ~AlsaOutput() override;
    AlsaOutput(const AlsaOutput &) = delete;
    AlsaOutput &operator=(const AlsaOutput &) = delete;

    bool open(Mixer &mixer, std::chrono::milliseconds bound) override;
    // The output's thread places notes at each period, a few milliseconds apart.
    void notesWaiting() override {}

private:
    void play();

    Mixer *mixer = nullptr;
    snd_pcm_t *device = nullptr;
    std::thread player;
};
