#pragma once

#include <memory>

class Mixer;
class SoundOutput;

// The engine's start thread, never the window's: the first output that
// plays, opened on `mixer`. On Linux the desktop's sound server (PulseAudio
// or PipeWire's pulse server), else ALSA's default device, else silence,
// the tune going on; and while the mix plays through the device or in
// silence, a sound server that starts later is looked for, every two
// seconds while notes are played and not at all while none are, and the
// mix moves to it once it answers. On Windows the default device, else
// silence. Never null.
std::unique_ptr<SoundOutput> openOutput(Mixer &mixer);
