#pragma once

class Mixer;

// The program's own Qt Multimedia backend: every player's clip decoded once
// (ClipCache), placed on one mix (Mixer) and played by one output
// (outputchoice.h), whatever the platform.

// main, once the application object is made (the engine's threads use Qt,
// and Qt takes the first thread that does for the main thread), before the
// window and its players: makes the engine the players'
// backend, unless the user's QT_MULTIMEDIA_PREFERRED_PLUGINS names another,
// and starts it: the output opened on a thread of its own and, on another,
// every clip the melody plays decoded, so that each note is on time.
void useClipEngine();

// Makes the engine the players' backend as useClipEngine does, but starts
// it only with the first player, for a process that says where the sound
// goes after its application object is made (the tests). False where the
// user's QT_MULTIMEDIA_PREFERRED_PLUGINS names another backend first.
bool preferClipEngine();

namespace ClipEngine {

// The plugin's key, as QT_MULTIMEDIA_PREFERRED_PLUGINS names it.
constexpr char pluginKey[] = "pellavineclips";

// Any thread: starts the output and the clips' decoding, once per
// process; returns at once.
void start();
// Any thread: the mix all players play into.
Mixer &mixer();

} // namespace ClipEngine
