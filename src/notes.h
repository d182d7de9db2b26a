#pragma once

// The melody's arithmetic, in plain C++ so that it builds for any target.

// The note a line of `length` plays in a text whose longest line has
// `longest`: the longest line plays the top clip, 52, shorter ones scale down
// to 16, and a line shorter than 1/37 of the longest is a rest, 0. When every
// line is empty the ratio is indefinite, INT_MIN, which names no clip either.
int noteOfLine(int length, int longest);

// The progress bar's value, in thousandths, once `played` of `count` lines
// have played.
int progressAfter(int played, int count);
