#pragma once

#include <chrono>

class Mixer;

// Where the mix is heard: a device or a sound server, played from a thread
// of the output's own. An output places the notes the mixer hands it on its
// stream's frames (Mixer::place, with its StreamClock), asks the mixer for
// the sum of what rings (Mixer::mix) and writes it out. Made and opened by
// the engine, which lives as long as the process: one that plays its mix
// is never destroyed (a trial on a mix of its own, which shows that a
// server answers, is).
class SoundOutput
{
public:
    virtual ~SoundOutput() = default;

    // One of the engine's threads, never the window's: opens the device and
    // returns once it plays, or false where it does not play within `bound`.
    // From true on, the output plays `mixer` on its own thread, and goes on
    // doing so whatever its device or server does, until the engine stops
    // it (ALSA's, once a server answers).
    virtual bool open(Mixer &mixer, std::chrono::milliseconds bound) = 0;

    // Any thread, whoever hands the mixer a note (the players' thread): a
    // note is waiting to be placed. Returns at once and never blocks.
    virtual void notesWaiting() = 0;
};
