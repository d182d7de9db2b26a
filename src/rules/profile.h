#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What Convert takes from a text: the length of every line, in UTF-16 code
// units, and the greatest of them. Lines are the parts between line feeds,
// empty ones kept (a blank line is a rest), so a text of n line feeds has
// n + 1 lines and an empty text one empty line.
struct LineProfile
{
    std::vector<int> lengths;
    int longest = 0;
};

// The profile of the `count` UTF-16 code units at `text` (a QString's
// utf16() and size()); fewer than 2^31 of them, as a QString holds.
LineProfile lineProfile(const std::uint16_t *text, std::size_t count);
