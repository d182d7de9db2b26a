#pragma once

#include <cstdint>
#include <vector>

// A clip as the mix plays it: 16-bit at the mix's rate, stereo interleaved,
// or one side only where both of the clip's sides are the same (as all the
// bank's are), which the mix plays on both: half the memory.
struct DecodedClip
{
    static constexpr int rate = 44100;
    static constexpr int channels = 2; // the mix's

    int sides = channels; // of `samples`: 1 or channels
    std::vector<std::int16_t> samples;

    std::int64_t frames() const { return std::int64_t(samples.size()) / sides; }
};
