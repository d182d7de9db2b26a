#pragma once

#include <cstdint>
#include <vector>

// A clip as the mix plays it: 16-bit stereo at the mix's rate, interleaved.
struct DecodedClip
{
    static constexpr int rate = 44100;
    static constexpr int channels = 2;

    std::vector<std::int16_t> samples;

    std::int64_t frames() const { return std::int64_t(samples.size()) / channels; }
};
