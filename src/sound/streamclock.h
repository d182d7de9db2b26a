#pragma once

#include <chrono>
#include <cstdint>

// Where on its stream an output is at a moment of the monotonic clock, from
// the output's own timing reports: each says which frame the device or
// server was at when. Reports come late and in blocks (PipeWire takes a
// stream a block at a time), so the clock keeps the line at the stream's
// rate through the latest frame any report has shown, letting it fall back
// only slowly for the device's own clock drift; a report far behind that
// line (a stream started again, a server that stopped) moves it at once.
// Used on one thread, the output's.
class StreamClock
{
public:
    using Clock = std::chrono::steady_clock;

    explicit StreamClock(int rate);

    // The output was at `frame` at moment `at`.
    void report(Clock::time_point at, std::int64_t frame);
    // Forgets all reports: the next one sets the line (a new stream).
    void reset();
    // Whether any report has come since the start or the last reset.
    bool known() const { return haveLine; }

    // The frame the output is at at moment `at`, on the line.
    std::int64_t frameAt(Clock::time_point at) const;

    // A report this far behind the line is a jump, not lateness.
    static constexpr std::chrono::milliseconds jump{100};
    // How fast the line may fall back between reports, against a device
    // whose clock runs slow: 1 ms a second.
    static constexpr double fallPerSecond = 1e-3;

private:
    double framesAtEpoch(Clock::time_point at, std::int64_t frame) const;

    int rate;
    bool haveLine = false;
    // The line: frame = offset + rate * seconds since the clock's epoch.
    double offset = 0;
    Clock::time_point lastReport;
};
