#include "pulseoutput.h"

#include "decodedclip.h"
#include "mixer.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int64_t rate = DecodedClip::rate;
constexpr std::int64_t frameBytes = std::int64_t(sizeof(std::int16_t)) * DecodedClip::channels;

constexpr std::int64_t framesOf(std::int64_t milliseconds)
{
    return milliseconds * rate / 1000;
}

constexpr std::int64_t framesOfMicroseconds(pa_usec_t microseconds)
{
    return std::int64_t(microseconds) * rate / std::int64_t(PA_USEC_PER_SEC);
}

// The stream is kept written this far ahead of the server, so that a busy
// machine holding up the program for less than that never plays a hole...
constexpr std::int64_t aheadFrames = framesOf(400);
// ...and topped up this often, when the server is also asked where it is.
constexpr pa_usec_t topUpEvery = 100 * PA_USEC_PER_MSEC;
// How far the stream may be written beyond the frame the server last said
// it read, and how much may be sent, new sound and notes written over the
// queue, before it says it read on: a server that stops reading holds no
// more than that, however long it stops.
constexpr std::int64_t mostAheadOfConfirmed = 2 * aheadFrames;
constexpr std::int64_t mostUnconfirmedFrames = 8 * aheadFrames;
// The server is taken to read on from its last answer for no longer than
// this: it answers every top-up, within milliseconds, unless it has stopped.
constexpr pa_usec_t readOnUnansweredFor = 3 * topUpEvery;
// A note lands no sooner than this after the first frame the server can
// still change. PulseAudio, on a sink that
// rewinds (its null sink, ALSA devices), changes all it has not yet
// played; PipeWire's pulse server, and PulseAudio on a sink of fixed
// latency, only what they have not yet taken from the stream, a block at a
// time, so a note closer than that to the frame taken last may lose its
// first sound.
constexpr std::int64_t earliestFramesRewinding = framesOf(4);
constexpr std::int64_t earliestFramesTaking = framesOf(12);
// A note lands this long after the frame of its play() on the clock's
// line. It is placed a moment after its play(), once the output's thread
// has woken, so the latency leaves it that moment beyond the earliest; on
// a sink that rewinds, a note 5 ms after the line sounded 1.5 ms before
// its play() here, so it goes 8 ms after it.
constexpr std::int64_t latencyFramesRewinding = framesOf(8);
constexpr std::int64_t latencyFramesTaking = earliestFramesTaking + framesOf(1);
// With nothing ringing for this long the stream is corked: the server then
// does nothing for it and may let its device sleep.
constexpr std::int64_t idleFrames = framesOf(2000);
// A server gone is looked for again this often; a connection that does not
// give a playing stream within the bound is dropped and tried afresh (a
// server that stopped answering).
constexpr pa_usec_t retryEvery = 500 * PA_USEC_PER_MSEC;
constexpr pa_usec_t connectionBound = 2 * PA_USEC_PER_SEC;

void forget(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

// The steady_clock moment of a libpulse time stamp, which is on the wall clock.
std::chrono::steady_clock::time_point steadyOf(const timeval &stamp)
{
    timeval now {};
    pa_gettimeofday(&now);
    const auto steadyNow = std::chrono::steady_clock::now();
    const auto since = std::chrono::microseconds(pa_timeval_diff(&now, &stamp));
    return pa_timeval_cmp(&stamp, &now) <= 0 ? steadyNow - since : steadyNow + since;
}

} // namespace

PulseOutput::PulseOutput()
    : clock(int(rate))
{
}

PulseOutput::~PulseOutput()
{
    // Only an output that never played goes: its loop is stopped first, so
    // nothing runs while it is taken apart.
    if (loop)
        pa_threaded_mainloop_stop(loop);
    dropConnection();
    if (api) {
        for (pa_time_event *timer : {topUpTimer, deadline})
            if (timer)
                api->time_free(timer);
        if (wake)
            api->io_free(wake);
    }
    if (loop)
        pa_threaded_mainloop_free(loop);
    if (wakeDescriptor >= 0)
        close(wakeDescriptor);
}

bool PulseOutput::open(Mixer &mix, std::chrono::milliseconds bound)
{
    mixer = &mix;
    loop = pa_threaded_mainloop_new();
    wakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!loop || wakeDescriptor < 0)
        return false;
    api = pa_threaded_mainloop_get_api(loop);
    wake = api->io_new(api, wakeDescriptor, PA_IO_EVENT_INPUT, woken, this);
    topUpTimer = api->time_new(api, nullptr, topUpDue, this);
    deadline = api->time_new(api, nullptr, deadlineDue, this);
    if (pa_threaded_mainloop_start(loop) < 0)
        return false;

    pa_threaded_mainloop_lock(loop);
    restartTimer(deadline, pa_usec_t(bound.count()) * PA_USEC_PER_MSEC);
    connectContext();
    // Every wait ends: the deadline's timer wakes it whatever the server does.
    // A server plays once it has made the stream and answers where it is
    // on it; an idle sink may take a while longer to read its first block.
    while (!deadlinePassed && !timingKnown)
        pa_threaded_mainloop_wait(loop);
    const bool plays = timingKnown;
    if (plays)
        mixer->attach(this);
    pa_threaded_mainloop_unlock(loop);
    return plays;
}

void PulseOutput::notesWaiting()
{
    // Any thread: only the counter is touched, and it never blocks.
    const eventfd_t one = 1;
    [[maybe_unused]] const ssize_t sent = ::write(wakeDescriptor, &one, sizeof(one));
}

void PulseOutput::restartTimer(pa_time_event *event, pa_usec_t after)
{
    // The loop's own timers run on the wall clock.
    timeval at {};
    pa_gettimeofday(&at);
    api->time_restart(event, pa_timeval_add(&at, after));
}

void PulseOutput::connectContext()
{
    // The desktop's volume control shows the stream with the program's name
    // and the icon of its menu entry.
    pa_proplist *names = pa_proplist_new();
    pa_proplist_sets(names, PA_PROP_APPLICATION_NAME, "Pellavine");
    pa_proplist_sets(names, PA_PROP_APPLICATION_ID, "io.github.pellavine.Pellavine");
    pa_proplist_sets(names, PA_PROP_APPLICATION_ICON_NAME, "io.github.pellavine.Pellavine");
    context = pa_context_new_with_proplist(api, nullptr, names);
    pa_proplist_free(names);
    connectingSince = pa_rtclock_now();
    restartTimer(topUpTimer, retryEvery);
    if (!context)
        return;
    pa_context_set_state_callback(context, contextStateChanged, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        lost = true;
}

void PulseOutput::connectStream()
{
    const pa_sample_spec format {PA_SAMPLE_S16LE, std::uint32_t(rate), std::uint8_t(DecodedClip::channels)};
    stream = pa_stream_new(context, "Tune", &format, nullptr);
    if (!stream) {
        lost = true;
        return;
    }
    pa_stream_set_state_callback(stream, streamStateChanged, this);
    pa_stream_set_moved_callback(stream, streamMoved, this);
    pa_buffer_attr buffer {};
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(aheadFrames * frameBytes);
    buffer.prebuf = 0; // plays from the first block, and never stops for want of one
    buffer.minreq = std::uint32_t(framesOfMicroseconds(topUpEvery) * frameBytes);
    buffer.fragsize = std::uint32_t(-1);
    if (pa_stream_connect_playback(stream, nullptr, &buffer, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
        lost = true;
}

void PulseOutput::dropConnection()
{
    if (timingAsked) {
        pa_operation_cancel(timingAsked);
        pa_operation_unref(timingAsked);
        timingAsked = nullptr;
    }
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    playing = false;
    corked = false;
    awaitingUncorkAnswer = false;
}

void PulseOutput::contextStateChanged(pa_context *context, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        forget(pa_context_get_server_info(context, serverInfo, self));
        out->connectStream();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        out->connectionLost();
    }
}

void PulseOutput::streamStateChanged(pa_stream *stream, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        // A new stream's frames count from its own start.
        out->playing = true;
        out->written = 0;
        out->confirmedRead = 0;
        out->sentSinceConfirmed = 0;
        out->lastTimestamp = {};
        out->timingKnown = false;
        out->clock.reset();
        out->mixer->forgetPlaced();
        out->askForSink();
        out->restartTimer(out->topUpTimer, 0);
    } else if (!PA_STREAM_IS_GOOD(state)) {
        out->connectionLost();
    }
}

// Told from libpulse's own callbacks, which may not take their context
// apart: the top-up timer does, at once.
void PulseOutput::connectionLost()
{
    lost = true;
    restartTimer(topUpTimer, 0);
    pa_threaded_mainloop_signal(loop, 0);
}

void PulseOutput::serverInfo(pa_context *, const pa_server_info *info, void *self)
{
    // PipeWire's pulse server names itself "PulseAudio (on PipeWire x.y.z)".
    if (info && info->server_name && std::strstr(info->server_name, "PipeWire"))
        static_cast<PulseOutput *>(self)->onPipeWire = true;
}

void PulseOutput::sinkInfo(pa_context *, const pa_sink_info *info, int end, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    // PulseAudio's timer-driven sinks, those whose latency may change, are
    // the ones that rewind; a sink of fixed latency (a Bluetooth headset,
    // say) plays on what it has taken.
    if (!end && info) {
        out->rewinds = !out->onPipeWire && (info->flags & PA_SINK_DYNAMIC_LATENCY);
        // The frame being played, which a sink that rewinds reports, is
        // told a little early or late; the frame taken last only late.
        out->clock.follow(out->rewinds ? StreamClock::Line::throughMean : StreamClock::Line::throughLatest);
    }
}

void PulseOutput::askForSink()
{
    forget(pa_context_get_sink_info_by_index(context, pa_stream_get_device_index(stream), sinkInfo, this));
}

// The stream follows the sink its user moves it to, and the default sink
// when that changes.
void PulseOutput::streamMoved(pa_stream *, void *self)
{
    static_cast<PulseOutput *>(self)->askForSink();
}

void PulseOutput::timingAnswered(pa_stream *, int, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    forget(out->timingAsked);
    out->timingAsked = nullptr;
    out->takeTiming();
    pa_threaded_mainloop_signal(out->loop, 0);
}

// Where the server said it was: the frame it had read, at its time stamp.
void PulseOutput::takeTiming()
{
    const pa_timing_info *timing = stream ? pa_stream_get_timing_info(stream) : nullptr;
    if (!timing || timing->read_index_corrupt
        || (timing->timestamp.tv_sec == lastTimestamp.tv_sec && timing->timestamp.tv_usec == lastTimestamp.tv_usec))
        return;
    lastTimestamp = timing->timestamp;
    timingKnown = true;
    const std::int64_t read = timing->read_index / frameBytes;
    if (read > confirmedRead) {
        confirmedRead = read;
        sentSinceConfirmed = 0;
    }
    // Reported whether or not the server says it plays: after a server
    // stopped, its stream runs dry, and the line must follow it back.
    if (!corked && !awaitingUncorkAnswer)
        clock.report(steadyOf(timing->timestamp), read - (rewinds ? framesOfMicroseconds(timing->sink_usec) : 0));
}

// The frame the server reads now, from its last answer.
std::int64_t PulseOutput::readFrameNow() const
{
    const pa_timing_info *timing = pa_stream_get_timing_info(stream);
    if (!timing || timing->read_index_corrupt)
        return confirmedRead;
    std::int64_t read = timing->read_index / frameBytes;
    if (!corked && timing->playing) {
        // Nothing is read while corked, so an answer from before the stream
        // was uncorked counts from the uncork; and a server silent for long
        // has stopped reading, not read on.
        const timeval &since = pa_timeval_cmp(&timing->timestamp, &uncorkedAt) < 0 ? uncorkedAt : timing->timestamp;
        timeval now {};
        pa_gettimeofday(&now);
        read += framesOfMicroseconds(std::min(pa_timeval_diff(&now, &since), readOnUnansweredFor));
    }
    return read;
}

// The first frame the server can still change: on a sink that rewinds, all
// it has read but not yet played.
std::int64_t PulseOutput::changeableFrame() const
{
    const std::int64_t read = readFrameNow();
    const pa_timing_info *timing = pa_stream_get_timing_info(stream);
    if (!rewinds || !timing)
        return read;
    return std::max<std::int64_t>(read - framesOfMicroseconds(timing->sink_usec), 0);
}

bool PulseOutput::write(std::int64_t from, std::int64_t to)
{
    if (to <= from)
        return true;
    if (sentSinceConfirmed + (to - from) > mostUnconfirmedFrames)
        return false;
    block.resize(std::size_t((to - from) * DecodedClip::channels));
    mixer->mix(from, block.data(), to - from);
    pa_stream_write(stream, block.data(), block.size() * sizeof(std::int16_t), nullptr, from * frameBytes,
        PA_SEEK_ABSOLUTE);
    sentSinceConfirmed += to - from;
    return true;
}

void PulseOutput::placeAndWrite()
{
    const std::int64_t earliest = changeableFrame() + (rewinds ? earliestFramesRewinding : earliestFramesTaking);
    const std::int64_t latency = rewinds ? latencyFramesRewinding : latencyFramesTaking;
    const std::int64_t changed = mixer->place(
        [&](Mixer::Clock::time_point at) { return clock.known() ? clock.frameAt(at) + latency : earliest; },
        earliest);
    if (changed < written)
        write(changed, written);
    // After a hold-up longer than the stream is written ahead, the server
    // has played on in silence: the mix goes on from where it is.
    written = std::max(written, readFrameNow());
    const std::int64_t target = std::min(readFrameNow() + aheadFrames, confirmedRead + mostAheadOfConfirmed);
    if (target > written && write(written, target))
        written = target;
    mixer->forgetBefore(changeableFrame());
}

void PulseOutput::uncork()
{
    if (!corked)
        return;
    // The line starts again from where the server is once the stream plays
    // again, asked afresh: an answer from before the cork gives the sink's
    // latency of then, which a client that came meanwhile may have changed,
    // and put the first note up to 90 ms before the server's frame, its
    // start lost. The notes wait for the answer, a round trip.
    clock.reset();
    corked = false;
    awaitingUncorkAnswer = true;
    pa_gettimeofday(&uncorkedAt);
    forget(pa_stream_cork(stream, 0, nullptr, nullptr));
    forget(pa_stream_update_timing_info(stream, uncorkAnswered, this));
    restartTimer(topUpTimer, topUpEvery);
}

void PulseOutput::uncorkAnswered(pa_stream *, int, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->awaitingUncorkAnswer = false;
    out->takeTiming();
    out->placeAndWrite();
}

void PulseOutput::topUp()
{
    const pa_usec_t now = pa_rtclock_now();
    if (lost) {
        lost = false;
        dropConnection();
        context = nullptr;
        retryAt = now + retryEvery;
        restartTimer(topUpTimer, retryEvery);
        return;
    }
    if (!context) {
        if (now >= retryAt)
            connectContext();
        else
            restartTimer(topUpTimer, retryAt - now);
        return;
    }
    if (!playing) {
        // A server that takes the connection but never gives a stream.
        if (now - connectingSince > connectionBound) {
            dropConnection();
            connectContext();
        } else {
            restartTimer(topUpTimer, retryEvery);
        }
        return;
    }
    takeTiming();
    if (awaitingUncorkAnswer) {
        restartTimer(topUpTimer, topUpEvery);
        return;
    }
    placeAndWrite();
    if (!timingAsked)
        timingAsked = pa_stream_update_timing_info(stream, timingAnswered, this);
    if (mixer->placedCount() == 0 && written - mixer->soundEnd() > idleFrames) {
        corked = true;
        forget(pa_stream_cork(stream, 1, nullptr, nullptr));
        return;
    }
    restartTimer(topUpTimer, topUpEvery);
}

void PulseOutput::topUpDue(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    static_cast<PulseOutput *>(self)->topUp();
}

void PulseOutput::deadlineDue(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    out->deadlinePassed = true;
    pa_threaded_mainloop_signal(out->loop, 0);
}

void PulseOutput::woken(pa_mainloop_api *, pa_io_event *, int descriptor, pa_io_event_flags_t, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    eventfd_t count = 0;
    eventfd_read(descriptor, &count);
    if (!out->playing) {
        // No stream: the notes are let go, and the first once the server is
        // back is heard.
        out->mixer->place([](Mixer::Clock::time_point) { return std::int64_t(0); }, 0);
        out->mixer->forgetPlaced();
        return;
    }
    out->uncork();
    if (!out->awaitingUncorkAnswer)
        out->placeAndWrite();
}
