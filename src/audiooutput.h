#pragma once

// Chooses where the players' sound goes, once per process and before the
// first player is made: where a PulseAudio server (or PipeWire's) plays a
// moment of silence to its end within a second, all players share one
// stream on it (see mixingoutput.h); a server that fails, does not answer
// or never plays is left out, and so is JACK, so that no note waits on a
// server that cannot play it. ALSA then plays the clips if a device plays;
// otherwise the tune goes on silently. Where the players' sink is already
// chosen by the environment, only JACK is left out.
#if defined(PELLAVINE_CHOOSES_AUDIO_OUTPUT)
void chooseAudioOutput();
#else
// Elsewhere the multimedia backend chooses alone.
inline void chooseAudioOutput() {}
#endif
