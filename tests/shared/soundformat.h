#pragma once

#include <cstdint>

// The sound the players hand the sound server, as the servers here take it,
// record it and the clips are decoded to: 16-bit stereo at 44.1 kHz,
// interleaved left/right.
constexpr int soundRate = 44100;
constexpr int soundChannels = 2;

// A stretch of `frames` of that sound, in milliseconds.
constexpr double framesToMilliseconds(std::int64_t frames)
{
    return double(frames) * 1000 / soundRate;
}
