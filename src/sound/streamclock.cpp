/*
 * Keeps one straight line from time to stream frame, stored as the frame it would have at the
 * clock's epoch. Reports set or nudge that offset, and frameAt() reads the line at the moment
 * asked. After reset() the old offset still answers until the next accepted report replaces it.
 */
#include "streamclock.h"

#include <algorithm>
#include <cmath>

StreamClock::StreamClock(int framesPerSecond, Line line)
    : rate(framesPerSecond)
    , kind(line)
{
}

void StreamClock::follow(Line line)
{
    if (line != kind)
        reset();
    kind = line;
}

double StreamClock::framesAtEpoch(Clock::time_point at, std::int64_t frame) const
{
    return double(frame) - std::chrono::duration<double>(at.time_since_epoch()).count() * rate;
}

void StreamClock::report(Clock::time_point at, std::int64_t frame, Motion motion)
{
    if (!haveLine && motion == Motion::notYet && kind == Line::throughLatest)
        return;
    const double reported = framesAtEpoch(at, frame);
    if (!haveLine || std::abs(reported - offset) > std::chrono::duration<double>(jump).count() * rate) {
        offset = reported;
        reportsOnLine = 0;
    } else if (kind == Line::throughMean) {
        offset += (reported - offset) * meanWeight;
    } else {
        const double sinceLast = std::chrono::duration<double>(at - lastReport).count();
        // One second after the last report, at 44100 frames a second, the line can fall by some 11
        // frames at most. The absolute value keeps a report dated before the last from raising it.
        offset = std::max(reported, offset - std::abs(sinceLast) * fallPerSecond * rate);
    }
    haveLine = true;
    ++reportsOnLine;
    lastReport = at;
}

void StreamClock::reset()
{
    haveLine = false;
    reportsOnLine = 0;
}

std::int64_t StreamClock::frameAt(Clock::time_point at) const
{
    return std::int64_t(std::llround(offset + std::chrono::duration<double>(at.time_since_epoch()).count() * rate));
}
