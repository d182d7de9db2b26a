#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class MainWindow;
class SoundServer;

// One debug message and the steady_clock time, in nanoseconds, it was written.
struct LoggedLine
{
    std::int64_t nanoseconds;
    QString text;
};

// What one press of Convert sounded like on the private sound server.
struct TuneRecording
{
    std::vector<std::int16_t> sound;  // interleaved stereo at SoundServer::rate
    std::int64_t firstFrameNanoseconds = 0;
    std::int64_t clickNanoseconds = 0;
    std::vector<LoggedLine> log;
    // What taking in the recording cost this process, not the window.
    double recorderCpuMilliseconds = 0;
};

// Presses Convert and lets the window play what its editor holds, until the
// tune has ended and its last note has rung out; logs each note and the click.
bool playTune(MainWindow &window, TuneRecording *tune, QString *whyNot);

// Records the sound server while Convert is pressed and the window plays what
// its editor holds, until the tune has ended and its last note has rung out.
// The window's players must already be clients of that server.
bool recordTune(MainWindow &window, const SoundServer &server, TuneRecording *tune, QString *whyNot);

// The steady_clock time of a frame of the recording: the clock of the click
// and the log.
std::int64_t frameNanoseconds(const TuneRecording &tune, std::int64_t frame);
