#pragma once

#include "soundoutput.h"

// Where nothing plays: notes are handed over and dropped, and the tune goes
// on stepping in silence.
class SilentOutput : public SoundOutput
{
public:
    bool open(Mixer &mixer, std::chrono::milliseconds bound) override;
    void notesWaiting() override {}
};
