#pragma once

#include "clips.h"

// The melody's rules, in plain C++ so that they build for any target.

// One line of the text plays every step.
constexpr int stepMilliseconds = 250;

// The longest line plays the top clip; each 37th of its length less steps
// one clip down, so the lowest note played is 16.
constexpr int noteSteps = 37;
constexpr int highestPlayedNote = clipCount;
constexpr int lowestPlayedNote = highestPlayedNote - noteSteps + 1;

// The note a line of `length` plays in a text whose longest line has
// `longest`: from lowestPlayedNote to highestPlayedNote, and a line shorter
// than 1/37 of the longest is a rest, 0. When every line is empty the ratio
// is indefinite, INT_MIN, which names no clip either.
int noteOfLine(int length, int longest);

// The progress bar's value, in thousandths, once `played` of `count` lines
// have played.
int progressAfter(int played, int count);
