#include "mixingoutput.h"

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace MixingOutput {
namespace {

// The clips' own PCM, so that a decoded clip reaches the mix unconverted.
constexpr char mixFormat[] = "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2";
constexpr std::int64_t mixRate = 44100;
constexpr std::int64_t mixChannels = 2;
constexpr std::int64_t frameBytes = 2 * mixChannels;

constexpr std::int64_t framesOf(std::int64_t milliseconds)
{
    return milliseconds * mixRate / 1000;
}

// The stream is kept written this far ahead of the server, so that a busy
// machine holding up the program for less than that never plays a hole...
constexpr std::int64_t aheadFrames = framesOf(400);
// ...and topped up this often, so that it and the server wake a few times a
// second, however many clips ring; the server is told to want sound in
// blocks as long.
constexpr std::int64_t topUpMilliseconds = 100;
constexpr pa_usec_t topUpMicroseconds = topUpMilliseconds * PA_USEC_PER_MSEC;
// A new clip is not queued behind what is written ahead: it is written over
// it, from this far after the first frame the server can still change.
// PulseAudio, on a sink that rewinds, changes all it has not yet played; it
// then mixes a new clip in as soon as a new stream of its own would be.
// PipeWire's pulse server, and PulseAudio on a sink that cannot rewind,
// change only what they have not yet taken from the stream, which they take
// a block at a time: a clip placed closer than a block after the frame
// taken last may lose its first sound.
constexpr std::int64_t placingFramesRewinding = framesOf(4);
constexpr std::int64_t placingFramesTaking = framesOf(12);
// With nothing ringing for this long the stream is corked, so that the
// server stops playing silence and may let its device sleep.
constexpr std::int64_t idleFrames = framesOf(2000);

// One decoded clip, placed on the stream's frames.
struct Clip
{
    std::int64_t start = 0;
    std::vector<std::int16_t> samples;
    std::int64_t end() const { return start + std::int64_t(samples.size()) / mixChannels; }
};

// The one stream and the clips it plays. Made once and never destroyed: the
// sound system's threads may use it until the process ends. Everything in
// it is used under the main loop's lock.
struct Output
{
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    bool onPipeWire = false;
    bool rewinds = false;
    bool corked = true;
    std::int64_t written = 0; // frames written to the server
    std::int64_t lastSound = 0; // the end of the latest clip
    std::list<std::shared_ptr<Clip>> clips;
    std::int64_t staleFrom = LLONG_MAX; // where the server holds an older mix
    pa_time_event *rewrite = nullptr;
    pa_time_event *topUpTimer = nullptr;
};

Output &output()
{
    static auto *running = new Output;
    return *running;
}

void forget(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

// The frame the server takes next from the stream.
std::int64_t takenFrame(const Output &out)
{
    const pa_timing_info *timing = pa_stream_get_timing_info(out.stream);
    if (!timing || timing->read_index_corrupt)
        return out.written;
    std::int64_t taken = timing->read_index / frameBytes;
    if (!out.corked && timing->playing) {
        // The timing's stamp is on the wall clock.
        timeval now {};
        pa_gettimeofday(&now);
        taken += std::int64_t(pa_timeval_diff(&now, &timing->timestamp)) * mixRate / std::int64_t(PA_USEC_PER_SEC);
    }
    return taken;
}

// The first frame the server can still change: on a sink that rewinds, all
// it has taken but not yet played.
std::int64_t changeableFrame(const Output &out)
{
    const std::int64_t taken = takenFrame(out);
    const pa_timing_info *timing = pa_stream_get_timing_info(out.stream);
    if (!out.rewinds || !timing)
        return taken;
    return std::max<std::int64_t>(taken - std::int64_t(timing->sink_usec) * mixRate / std::int64_t(PA_USEC_PER_SEC), 0);
}

// Sums the clips over [from, to) and hands the sum to the server at its
// place on the stream, over whatever it held there.
void write(Output &out, std::int64_t from, std::int64_t to)
{
    if (to <= from)
        return;
    std::vector<std::int32_t> sum(std::size_t((to - from) * mixChannels), 0);
    for (const auto &clip : out.clips) {
        const std::int64_t first = std::max(from, clip->start);
        const std::int64_t last = std::min(to, clip->end());
        if (first >= last)
            continue;
        const std::int16_t *samples = clip->samples.data() + (first - clip->start) * mixChannels;
        std::int32_t *into = sum.data() + (first - from) * mixChannels;
        for (std::int64_t i = 0; i < (last - first) * mixChannels; ++i)
            into[i] += samples[i];
    }
    // As a server sums streams: what exceeds the range is clipped.
    std::vector<std::int16_t> pcm(sum.size());
    std::transform(sum.begin(), sum.end(), pcm.begin(),
        [](std::int32_t value) { return std::int16_t(std::clamp<std::int32_t>(value, INT16_MIN, INT16_MAX)); });
    pa_stream_write(
        out.stream, pcm.data(), pcm.size() * sizeof(std::int16_t), nullptr, from * frameBytes, PA_SEEK_ABSOLUTE);
}

// A clip goes once it is played and its player has gone on to another.
void forgetPlayedClips(Output &out, std::int64_t playing)
{
    out.clips.remove_if(
        [playing](const std::shared_ptr<Clip> &clip) { return clip.use_count() == 1 && clip->end() <= playing; });
}

void rewriteStale(Output &out)
{
    if (out.staleFrom < out.written)
        write(out, out.staleFrom, out.written);
    out.staleFrom = LLONG_MAX;
    if (out.rewrite) {
        pa_threaded_mainloop_get_api(out.loop)->time_free(out.rewrite);
        out.rewrite = nullptr;
    }
}

void rewriteDue(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *)
{
    rewriteStale(output());
}

// Writes the mix on to its place ahead of the server, silent where nothing
// rings, until nothing has rung for a while. The server's own requests for
// more are not followed: libpulse counts every write, a clip written over
// what is queued too, as sound the server asked for, and so would ask for
// too little after each new clip.
void topUp(Output &out)
{
    forgetPlayedClips(out, changeableFrame(out));
    const std::int64_t taken = takenFrame(out);
    // Held up for longer than the stream is written ahead, the server has
    // played on in silence: the mix goes on from where the server is, or
    // every block would land behind it.
    out.written = std::max(out.written, taken);
    write(out, out.written, taken + aheadFrames);
    out.written = std::max(out.written, taken + aheadFrames);
    if (!out.corked && out.written - out.lastSound > idleFrames) {
        out.corked = true;
        forget(pa_stream_cork(out.stream, 1, nullptr, nullptr));
    }
}

void topUpDue(pa_mainloop_api *, pa_time_event *timer, const struct timeval *, void *)
{
    Output &out = output();
    topUp(out);
    if (!out.corked)
        pa_context_rttime_restart(out.context, timer, pa_rtclock_now() + topUpMicroseconds);
}

// A player's clip grew by [from, to): the server must hear it where it
// already holds what was written there before.
void clipGrew(Output &out, const Clip &clip, std::int64_t from)
{
    out.lastSound = std::max(out.lastSound, clip.end());
    if (from >= out.written)
        return;
    if (from == clip.start) {
        // The clip's first sound goes at once and alone, so that nothing
        // holds it up; what follows it is written again with the rest of it.
        const std::int64_t firstEnd = std::min(clip.end(), out.written);
        write(out, from, firstEnd);
        out.staleFrom = std::min(out.staleFrom, firstEnd);
    } else {
        out.staleFrom = std::min(out.staleFrom, from);
    }
    // A clip known as far as the stream is written goes at once; more of a
    // clip still decoding waits a moment for the rest of it, but never past
    // the point the server reaches.
    if (clip.end() >= out.written) {
        rewriteStale(out);
        return;
    }
    if (!out.rewrite) {
        const std::int64_t framesLeft = std::max<std::int64_t>(out.staleFrom - changeableFrame(out), 0) / 2;
        out.rewrite = pa_context_rttime_new(out.context,
            pa_rtclock_now() + pa_usec_t(framesLeft * std::int64_t(PA_USEC_PER_SEC) / mixRate), rewriteDue, nullptr);
    }
}

void uncork(Output &out)
{
    if (!out.corked)
        return;
    out.corked = false;
    forget(pa_stream_cork(out.stream, 0, nullptr, nullptr));
    pa_context_rttime_restart(out.context, out.topUpTimer, pa_rtclock_now() + topUpMicroseconds);
}

// The first frame a clip can start on now.
std::int64_t placeableFrame(const Output &out)
{
    return changeableFrame(out) + (out.rewinds ? placingFramesRewinding : placingFramesTaking);
}

// A player handed a new clip stops the one it was playing, as its own
// stream on the server would end with it.
void endEarly(Output &out, Clip &clip)
{
    const std::int64_t now = placeableFrame(out);
    if (clip.end() <= now)
        return;
    clip.samples.resize(std::size_t(std::max<std::int64_t>(now - clip.start, 0) * mixChannels));
    out.staleFrom = std::min(out.staleFrom, clip.end());
    rewriteStale(out);
}

std::shared_ptr<Clip> placeClip(Output &out)
{
    auto clip = std::make_shared<Clip>();
    uncork(out);
    clip->start = placeableFrame(out);
    out.clips.push_back(clip);
    return clip;
}

// A player's sink: hands every clip it decodes to the one stream, to start
// at once.
struct MixingSink
{
    GstBaseSink parent;
    std::shared_ptr<Clip> *clip;
};

GObjectClass *baseSinkObjectClass = nullptr;

// Called as the player is handed a new clip.
gboolean mixingSinkStart(GstBaseSink *base)
{
    auto *sink = reinterpret_cast<MixingSink *>(base);
    Output &out = output();
    pa_threaded_mainloop_lock(out.loop);
    if (*sink->clip)
        endEarly(out, **sink->clip);
    sink->clip->reset();
    // The server plays the stream again while the clip decodes.
    uncork(out);
    pa_threaded_mainloop_unlock(out.loop);
    return TRUE;
}

GstFlowReturn mixingSinkRender(GstBaseSink *base, GstBuffer *buffer)
{
    auto *sink = reinterpret_cast<MixingSink *>(base);
    Output &out = output();
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_FLOW_ERROR;
    pa_threaded_mainloop_lock(out.loop);
    if (pa_stream_get_state(out.stream) == PA_STREAM_READY) {
        std::shared_ptr<Clip> &clip = *sink->clip;
        if (!clip)
            clip = placeClip(out);
        const std::int64_t from = clip->end();
        const auto *samples = reinterpret_cast<const std::int16_t *>(map.data);
        clip->samples.insert(clip->samples.end(), samples, samples + map.size / sizeof(std::int16_t));
        clipGrew(out, *clip, from);
    }
    pa_threaded_mainloop_unlock(out.loop);
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

void mixingSinkFinalize(GObject *object)
{
    auto *sink = reinterpret_cast<MixingSink *>(object);
    Output &out = output();
    pa_threaded_mainloop_lock(out.loop);
    delete sink->clip;
    pa_threaded_mainloop_unlock(out.loop);
    baseSinkObjectClass->finalize(object);
}

void mixingSinkClassInit(gpointer klass, gpointer)
{
    baseSinkObjectClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = mixingSinkFinalize;
    GST_BASE_SINK_CLASS(klass)->start = mixingSinkStart;
    GST_BASE_SINK_CLASS(klass)->render = mixingSinkRender;
    // Only the mix's format: the player converts any other to it.
    GstCaps *caps = gst_caps_from_string(mixFormat);
    gst_element_class_add_pad_template(
        GST_ELEMENT_CLASS(klass), gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Pellavine mixing sink", "Sink/Audio",
        "Hands a player's sound to the program's one output", "Pellavine");
}

void mixingSinkInit(GTypeInstance *instance, gpointer)
{
    auto *sink = reinterpret_cast<MixingSink *>(instance);
    sink->clip = new std::shared_ptr<Clip>;
    // The clip is handed over as fast as it decodes; the mix places it.
    gst_base_sink_set_sync(&sink->parent, FALSE);
}

bool registerMixingSink()
{
    const GType type = g_type_register_static_simple(GST_TYPE_BASE_SINK, "PellavineMixingSink",
        sizeof(GstBaseSinkClass), mixingSinkClassInit, sizeof(MixingSink), mixingSinkInit, GTypeFlags(0));
    return gst_element_register(nullptr, mixingSinkName, GST_RANK_NONE, type);
}

void stateChanged(pa_context *, void *)
{
    pa_threaded_mainloop_signal(output().loop, 0);
}

void streamStateChanged(pa_stream *, void *)
{
    pa_threaded_mainloop_signal(output().loop, 0);
}

void serverInfo(pa_context *, const pa_server_info *info, void *)
{
    // PipeWire's pulse server names itself "PulseAudio (on PipeWire x.y.z)".
    if (info && info->server_name && std::strstr(info->server_name, "PipeWire"))
        output().onPipeWire = true;
    pa_threaded_mainloop_signal(output().loop, 0);
}

void sinkInfo(pa_context *, const pa_sink_info *info, int end, void *)
{
    Output &out = output();
    // PulseAudio's timer-driven sinks, those whose latency may change, are
    // the ones that rewind; a sink of fixed latency (a Bluetooth headset,
    // say) plays on what it has taken.
    if (!end && info)
        out.rewinds = !out.onPipeWire && (info->flags & PA_SINK_DYNAMIC_LATENCY);
    pa_threaded_mainloop_signal(out.loop, 0);
}

pa_operation *askForSink(Output &out)
{
    return pa_context_get_sink_info_by_index(out.context, pa_stream_get_device_index(out.stream), sinkInfo, nullptr);
}

// The stream follows the sink its user moves it to.
void streamMoved(pa_stream *, void *)
{
    forget(askForSink(output()));
}

// Waits, under the lock, until `done` or the loop's time runs out.
template <typename Done> bool waitFor(pa_threaded_mainloop *loop, Done done)
{
    const pa_usec_t until = pa_rtclock_now() + PA_USEC_PER_SEC;
    while (!done()) {
        if (pa_rtclock_now() > until)
            return false;
        pa_threaded_mainloop_wait(loop);
    }
    return true;
}

// Waits, under the lock, for the server's answer to the operation.
bool answered(pa_threaded_mainloop *loop, pa_operation *operation)
{
    if (!operation)
        return false;
    const bool done = waitFor(loop, [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    pa_operation_unref(operation);
    return done;
}

bool connect(Output &out)
{
    // The desktop's volume control shows the stream with the program's name
    // and the icon of its menu entry.
    pa_proplist *names = pa_proplist_new();
    pa_proplist_sets(names, PA_PROP_APPLICATION_NAME, "Pellavine");
    pa_proplist_sets(names, PA_PROP_APPLICATION_ID, "io.github.pellavine.Pellavine");
    pa_proplist_sets(names, PA_PROP_APPLICATION_ICON_NAME, "io.github.pellavine.Pellavine");
    out.context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(out.loop), nullptr, names);
    pa_proplist_free(names);
    pa_context_set_state_callback(out.context, stateChanged, nullptr);
    if (pa_context_connect(out.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (!waitFor(out.loop,
            [&] {
                const pa_context_state_t state = pa_context_get_state(out.context);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            })
        || pa_context_get_state(out.context) != PA_CONTEXT_READY)
        return false;
    if (!answered(out.loop, pa_context_get_server_info(out.context, serverInfo, nullptr)))
        return false;

    const pa_sample_spec format {PA_SAMPLE_S16LE, std::uint32_t(mixRate), std::uint8_t(mixChannels)};
    out.stream = pa_stream_new(out.context, "Tune", &format, nullptr);
    pa_stream_set_state_callback(out.stream, streamStateChanged, nullptr);
    pa_stream_set_moved_callback(out.stream, streamMoved, nullptr);
    pa_buffer_attr buffer {};
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(aheadFrames * frameBytes);
    buffer.prebuf = 0; // plays from the first block, and never stops for want of one
    buffer.minreq = std::uint32_t(framesOf(topUpMilliseconds) * frameBytes);
    buffer.fragsize = std::uint32_t(-1);
    // Where the server is comes from libpulse's own timing updates, which
    // grow rarer as the stream plays on: a clip placed from a fresh answer
    // on PipeWire, whose pulse server takes the stream a block at a time,
    // lands anywhere in that block, while answers shared by several clips
    // keep their beat (interval SD 2.5 ms against 4.3 to 5.9).
    const auto flags
        = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(out.stream, nullptr, &buffer, flags, nullptr, nullptr) < 0)
        return false;
    return waitFor(out.loop,
               [&] {
                   const pa_stream_state_t state = pa_stream_get_state(out.stream);
                   return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
               })
        && pa_stream_get_state(out.stream) == PA_STREAM_READY && answered(out.loop, askForSink(out))
        && (out.topUpTimer = pa_context_rttime_new(out.context, PA_USEC_INVALID, topUpDue, nullptr), topUp(out), true);
}

} // namespace

bool start()
{
    Output &out = output();
    out.loop = pa_threaded_mainloop_new();
    if (!out.loop || pa_threaded_mainloop_start(out.loop) < 0)
        return false;
    pa_threaded_mainloop_lock(out.loop);
    const bool connected = connect(out);
    pa_threaded_mainloop_unlock(out.loop);
    return connected && registerMixingSink();
}

} // namespace MixingOutput
