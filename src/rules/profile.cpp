#include "profile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint16_t lineFeed = 0x0a;
constexpr std::size_t unitsPerWord = 4;

// Whether any of the four code units at `units` is a line feed: read as one
// 64-bit word, a line feed is a 16-bit lane that the XOR below makes zero,
// and the word has a zero lane exactly when this test's result is non-zero.
bool holdsLineFeed(const std::uint16_t *units)
{
    constexpr std::uint64_t lanes = 0x0001000100010001;
    std::uint64_t word;
    std::memcpy(&word, units, sizeof word);
    word ^= lanes * lineFeed;
    return ((word - lanes) & ~word & (lanes << 15)) != 0;
}

} // namespace

LineProfile lineProfile(const std::uint16_t *text, std::size_t count)
{
    LineProfile profile;
    std::size_t lineStart = 0;
    const auto endLineAt = [&](std::size_t end) {
        const int length = int(end - lineStart);
        profile.lengths.push_back(length);
        profile.longest = std::max(profile.longest, length);
        lineStart = end + 1;
    };
    // Most of a long text holds no line feed: four code units are passed
    // over at once, a few times faster than one by one.
    for (std::size_t at = 0; at < count; at += unitsPerWord) {
        const std::size_t blockEnd = std::min(at + unitsPerWord, count);
        if (blockEnd - at == unitsPerWord && !holdsLineFeed(text + at))
            continue;
        for (std::size_t unit = at; unit < blockEnd; ++unit) {
            if (text[unit] == lineFeed)
                endLineAt(unit);
        }
    }
    endLineAt(count);
    return profile;
}
