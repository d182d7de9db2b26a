#pragma once

// Chooses where the players' sound goes, once per process and before the
// first player is made: a PulseAudio server that answers gets a sink that
// wakes less often; one that fails or does not answer is left out, and so
// is JACK, so that no note waits on a server that cannot play it. ALSA then
// plays the clips if a device opens; otherwise the tune goes on silently.
// Where the players' sink is already chosen by the environment, only JACK is
// left out.
#if defined(PELLAVINE_CHOOSES_AUDIO_OUTPUT)
void chooseAudioOutput();
#else
// Elsewhere the multimedia backend chooses alone.
inline void chooseAudioOutput() {}
#endif
