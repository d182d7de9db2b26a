#pragma once

#include "clipbank.h"
#include "loggednote.h"
#include "sanitizers.h"

#include <QStringList>

#include <cstdint>
#include <vector>

// A note sounds within this time after it is logged (tst_sound's bound on
// the first note: 5-15 ms late here), 40 ms more on PipeWire, whose pulse
// server takes the stream in blocks of 20 ms; and no earlier than the
// recording places it to within, one of its blocks.
constexpr double lateMilliseconds = plainOrSanitized(60.0, 85.0);
constexpr double pipeWireLateMilliseconds = 40;

// What a recording of `sound` that began when `firstFrame` (steady clock,
// nanoseconds) was played holds wrong against the notes the program
// logged: every note logged from `from` on must be heard from `early` ms
// before to `late` ms after it, and every sound from then on be such a
// note, or one logged before that still sounds; and nothing may be louder
// than the notes logged make it, each at its log time, summed and clipped
// to 16 bits as the program's mix sums them (a backlog played at once).
// Empty where nothing is wrong.
QStringList wrongInRecording(const std::vector<std::int16_t> &sound, const std::vector<LoggedNote> &notes,
                             const ClipBank &clips, std::int64_t firstFrame, std::int64_t from, double early,
                             double late);
