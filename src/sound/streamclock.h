#pragma once

#include <chrono>
#include <cstdint>

// Where on its stream an output is at a moment of the monotonic clock, from
// the output's own timing reports: each says which frame the device or
// server was at when. The clock keeps a line at the stream's rate through
// them, smoothed, so that the beat does not follow each report's error; a
// report far off the line (a stream started again, a server that stopped)
// moves it at once. Used on one thread, the output's.
class StreamClock
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Line {
        // Through the latest frame any report has shown, falling back only
        // slowly for the device's own clock drift: for reports that come in
        // blocks and late (PipeWire takes a stream a block at a time), where
        // the frame a report shows is never later than the true one.
        throughLatest,
        // Through the reports' mean: for reports that scatter both ways
        // around the true frame (PulseAudio's).
        throughMean,
    };

    explicit StreamClock(int rate, Line line = Line::throughLatest);
    // The line from now on; it starts again from the next report.
    void follow(Line line);

    // Whether the output plays on from a report's frame at the stream's rate.
    enum class Motion {
        playing,
        // Not yet, or not yet steadily: the stream just made or uncorked.
        // Where the reports show the frame taken last, such a report starts
        // no line: PipeWire's pulse server says frame 0 some 5-80 ms before
        // it takes its first block, then takes the stream ahead of its rate
        // for a while, and a line from there stays that far ahead of the
        // later reports, falling back only for drift. Where they show the
        // frame being played, the device's latency counts down to the
        // start, and it counts.
        notYet,
    };

    // The output was at `frame` at moment `at`.
    void report(Clock::time_point at, std::int64_t frame, Motion motion = Motion::playing);
    // Forgets all reports: the next one sets the line (a new stream).
    void reset();
    // Whether any report has come since the start or the last reset.
    bool known() const { return haveLine; }
    // Whether a line through the latest has had too few reports yet to have
    // met the top of a block, or has none: until then it may lie up to a
    // block behind the output, and the output asks where it is more often.
    bool seeking() const { return kind == Line::throughLatest && reportsOnLine < reportsToFindTops; }

    // The frame the output is at at moment `at`, on the line.
    std::int64_t frameAt(Clock::time_point at) const;

    // A report this far behind the line is a jump, not lateness.
    static constexpr std::chrono::milliseconds jump{100};
    // How fast the line through the latest may fall back between reports,
    // against a device whose clock runs slow: 0.25 ms a second (250 ppm,
    // more than a sound card strays). Each report that meets the top of a
    // block again lifts the line by what it fell since: at 1 ms a second
    // that was 2-3 ms every few seconds on PipeWire, a note that much late
    // against the one before, and the interval SD 0.8 ms instead of 0.5.
    static constexpr double fallPerSecond = 0.25e-3;
    // How far each report moves the line through the mean.
    static constexpr double meanWeight = 1.0 / 8;
    // Reports 5 ms apart meet the top of a block of up to 46 ms (PipeWire's
    // largest, 2048 frames) to within 5 ms in 100 ms.
    static constexpr int reportsToFindTops = 20;

private:
    double framesAtEpoch(Clock::time_point at, std::int64_t frame) const;

    int rate;
    Line kind;
    bool haveLine = false;
    int reportsOnLine = 0;
    // The line: frame = offset + rate * seconds since the clock's epoch.
    double offset = 0;
    Clock::time_point lastReport;
};
