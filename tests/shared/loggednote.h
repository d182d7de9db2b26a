#pragma once

#include <cstdint>

// A note the real program logged on its standard error, with the moment it
// did so on the steady clock.
struct LoggedNote
{
    std::int64_t nanoseconds;
    int note;
};
