#pragma once

#include <string>

// The compiled-in bank holds one piano clip per note, numbered 1 to 52 from
// the lowest; the melody plays the top 37 of them.
constexpr int clipCount = 52;

// True for a note the bank has a clip for; a rest (0) and the note of an
// all-empty text (INT_MIN) have none.
constexpr bool namesClip(int note)
{
    return note >= 1 && note <= clipCount;
}

// The clip's path among the program's resources, as a file name Qt opens:
// ":/piano/piano/23.mp3". A note that names no clip gives a path to nothing.
std::string clipResourcePath(int note);

// The same clip as the URL a player is given: "qrc:/piano/piano/23.mp3".
std::string clipUrlText(int note);
