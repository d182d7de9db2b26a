#include "streamclock.h"

#include <cmath>

StreamClock::StreamClock(int framesPerSecond)
    : rate(framesPerSecond)
{
}

double StreamClock::framesAtEpoch(Clock::time_point at, std::int64_t frame) const
{
    return double(frame) - std::chrono::duration<double>(at.time_since_epoch()).count() * rate;
}

void StreamClock::report(Clock::time_point at, std::int64_t frame)
{
    const double reported = framesAtEpoch(at, frame);
    if (!haveLine) {
        offset = reported;
    } else {
        const double sinceLast = std::chrono::duration<double>(at - lastReport).count();
        const double fallen = offset - std::abs(sinceLast) * fallPerSecond * rate;
        const double jumpFrames = std::chrono::duration<double>(jump).count() * rate;
        if (reported > fallen || reported < offset - jumpFrames)
            offset = reported;
        else
            offset = fallen;
    }
    haveLine = true;
    lastReport = at;
}

void StreamClock::reset()
{
    haveLine = false;
}

std::int64_t StreamClock::frameAt(Clock::time_point at) const
{
    return std::int64_t(std::llround(offset + std::chrono::duration<double>(at.time_since_epoch()).count() * rate));
}
