#pragma once

#include <memory>

class Mixer;
class SoundOutput;

// The engine's start thread, never the window's: the first output that
// plays, opened on `mixer`. On Linux the desktop's sound server (PulseAudio
// or PipeWire's pulse server), else ALSA's default device; on Windows the
// default device; and where nothing plays a silent output, so that the
// tune goes on. Never null.
std::unique_ptr<SoundOutput> openOutput(Mixer &mixer);
