#pragma once

#include "soundoutput.h"
#include "streamclock.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <optional>
#include <vector>

// The mix as one stream on the desktop's sound server, PulseAudio or
// PipeWire's pulse server, by libpulse on a thread of its own. The stream
// is kept written a little ahead of the server; a note is written over
// what is queued (PA_SEEK_ABSOLUTE) at its frame, a fixed latency after
// its play() on the server's timeline (StreamClock, from the server's
// timing answers), never before the first frame the server can still
// change. Never more than that little ahead is sent beyond what the server
// has said it read, so a server that stops reading holds no growing queue.
// When the server goes (killed, restarted, the stream ended, its sink
// removed) the output makes a new context and stream, as PulseAudio's own
// clients do, until the server is back, and at once when a note is played
// meanwhile, which waits a moment for the stream. open runs on the
// engine's start thread and notesWaiting on any; everything else on the
// main loop's thread, under its lock.
class PulseOutput : public SoundOutput
{
public:
    PulseOutput();
    ~PulseOutput() override;
    PulseOutput(const PulseOutput &) = delete;
    PulseOutput &operator=(const PulseOutput &) = delete;

    bool open(Mixer &mixer, std::chrono::milliseconds bound) override;
    void notesWaiting() override;

private:
    static void contextStateChanged(pa_context *context, void *self);
    static void streamStateChanged(pa_stream *stream, void *self);
    static void streamMoved(pa_stream *stream, void *self);
    static void serverInfo(pa_context *context, const pa_server_info *info, void *self);
    static void sinkInfo(pa_context *context, const pa_sink_info *info, int end, void *self);
    static void timingAnswered(pa_stream *stream, int success, void *self);
    static void uncorkAnswered(pa_stream *stream, int success, void *self);
    static void woken(pa_mainloop_api *api, pa_io_event *event, int fd, pa_io_event_flags_t flags, void *self);
    static void topUpDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *tv, void *self);
    static void deadlineDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *tv, void *self);
    static void timingDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *tv, void *self);

    void connectContext();
    void connectStream();
    void dropConnection();
    void connectionLost();
    void askForSink();
    void uncork();
    void topUp();
    void placeAndWrite();
    bool write(std::int64_t from, std::int64_t to);
    void takeTiming();
    void askAgainWhileSeeking();
    void startLineAnew();
    void letNotesGoAfter(pa_usec_t bound);
    std::int64_t changeableFrame() const;
    std::int64_t readFrameNow() const;
    void restartTimer(pa_time_event *event, pa_usec_t after);

    Mixer *mixer = nullptr;
    pa_threaded_mainloop *loop = nullptr;
    pa_mainloop_api *api = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_operation *timingAsked = nullptr;
    pa_io_event *wake = nullptr;
    pa_time_event *topUpTimer = nullptr;
    pa_time_event *deadline = nullptr; // bounds each connection attempt and open()
    pa_time_event *timingTimer = nullptr; // asks where the server is while the clock seeks
    int wakeDescriptor = -1;

    StreamClock clock;
    std::optional<StreamClock::Clock::time_point> playsSince; // the first report that said the server plays
    bool playing = false; // the stream is ready and uncorked
    bool corked = false;
    bool awaitingUncorkAnswer = false; // uncorked: notes wait for where the server is now
    bool onPipeWire = false;
    bool rewinds = false;
    bool deadlinePassed = false;
    bool timingKnown = false; // the server has answered where it is on the stream
    bool lost = false; // the connection failed: the timer drops it
    pa_usec_t connectingSince = 0;
    pa_usec_t retryAt = 0;
    pa_usec_t notesHeldSince = 0; // notes wait for a stream since then; 0: none
    std::int64_t written = 0; // frames sent to the stream
    std::int64_t confirmedRead = 0; // the frame the server last said it read
    std::int64_t sentSinceConfirmed = 0; // frames sent since the server last read on
    timeval lastTimestamp {};
    timeval uncorkedAt {}; // the stream last uncorked, on the wall clock
    std::vector<std::int16_t> block;
};
