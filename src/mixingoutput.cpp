#include "mixingoutput.h"

#include "parsedpipeline.h"

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <mutex>
#include <string>
#include <vector>

namespace MixingOutput {
namespace {

// The clips' own PCM, so that a decoded clip reaches the mixer unconverted.
constexpr char mixFormat[] = "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2";
constexpr guint64 mixRate = 44100;
constexpr guint64 mixFrameBytes = 4;

// The mixer hands the stream blocks this long...
constexpr guint64 blockNanoseconds = 10 * GST_MSECOND;
// ...and the one stream asks the server for sound this often and keeps this
// much in hand: a clip is heard this much after it is decoded, and the
// server wakes for the stream at this pace, however many clips ring.
constexpr gint64 outputLatencyMicroseconds = 10000;
constexpr gint64 outputBufferMicroseconds = 50000;
// An input keeps at most this much sound waiting; while the server plays
// nothing, the oldest goes.
constexpr guint64 inputBytes = 4 * mixRate * mixFrameBytes;

// The running mixer and its inputs, each held by one player's sink or free.
// Made once and never destroyed: the sound system's threads may use it until
// the process ends.
struct Mixer
{
    std::mutex lock;
    GstElement *pipeline = nullptr;
    GstElement *mixer = nullptr;
    std::vector<GstElement *> inputs;
    std::vector<bool> taken;
};

Mixer &mixer()
{
    static auto *running = new Mixer;
    return *running;
}

GstCaps *mixCaps()
{
    return gst_caps_from_string(mixFormat);
}

// Adds the mixer's next input, which plays what one player's sink hands it
// at the times it is stamped with, and silence where it has nothing.
void addInput(Mixer &running)
{
    GstElement *source = gst_element_factory_make("appsrc", nullptr);
    GstCaps *caps = mixCaps();
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "min-latency", gint64(0),
                 "max-bytes", inputBytes, "leaky-type", 2 /* downstream: the oldest goes */, nullptr);
    gst_caps_unref(caps);
    gst_bin_add(GST_BIN(running.pipeline), source);
    gst_element_link(source, running.mixer);
    gst_element_sync_state_with_parent(source);
    running.inputs.push_back(source);
    running.taken.push_back(false);
}

std::size_t takeInput()
{
    Mixer &running = mixer();
    const std::lock_guard<std::mutex> guard(running.lock);
    std::size_t input = 0;
    while (input < running.taken.size() && running.taken[input])
        ++input;
    if (input == running.taken.size())
        addInput(running);
    running.taken[input] = true;
    return input;
}

void releaseInput(std::size_t input)
{
    Mixer &running = mixer();
    const std::lock_guard<std::mutex> guard(running.lock);
    running.taken[input] = false;
}

GstElement *inputElement(std::size_t input)
{
    Mixer &running = mixer();
    const std::lock_guard<std::mutex> guard(running.lock);
    return running.inputs[input];
}

// The mixer's clock time now, and its running time at a clock time.
GstClockTime mixerNow()
{
    GstClock *clock = gst_element_get_clock(mixer().pipeline);
    if (!clock)
        return 0;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    return now;
}

// A player's sink: hands every clip to its own input of the mixer, stamped
// to play from the moment it is decoded.
struct MixingSink
{
    GstBaseSink parent;
    std::size_t input;
    GstClockTime clipStart; // in the mixer's running time
    guint64 frames;
    gboolean started;
};

GObjectClass *baseSinkObjectClass = nullptr;

// Called as the player is handed a new clip.
gboolean mixingSinkStart(GstBaseSink *base)
{
    auto *sink = reinterpret_cast<MixingSink *>(base);
    sink->started = FALSE;
    sink->frames = 0;
    return TRUE;
}

GstFlowReturn mixingSinkRender(GstBaseSink *base, GstBuffer *buffer)
{
    auto *sink = reinterpret_cast<MixingSink *>(base);
    if (!sink->started) {
        const GstClockTime now = mixerNow();
        const GstClockTime baseTime = gst_element_get_base_time(mixer().pipeline);
        sink->clipStart = now > baseTime ? now - baseTime : 0;
        sink->started = TRUE;
    }
    GstBuffer *stamped = gst_buffer_copy(buffer);
    const guint64 frames = gst_buffer_get_size(buffer) / mixFrameBytes;
    GST_BUFFER_PTS(stamped) = sink->clipStart + gst_util_uint64_scale(sink->frames, GST_SECOND, mixRate);
    GST_BUFFER_DURATION(stamped) = gst_util_uint64_scale(frames, GST_SECOND, mixRate);
    GST_BUFFER_DTS(stamped) = GST_CLOCK_TIME_NONE;
    sink->frames += frames;
    GstFlowReturn pushed = GST_FLOW_OK;
    g_signal_emit_by_name(inputElement(sink->input), "push-buffer", stamped, &pushed);
    gst_buffer_unref(stamped);
    return GST_FLOW_OK;
}

void mixingSinkFinalize(GObject *object)
{
    releaseInput(reinterpret_cast<MixingSink *>(object)->input);
    baseSinkObjectClass->finalize(object);
}

void mixingSinkClassInit(gpointer klass, gpointer)
{
    baseSinkObjectClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = mixingSinkFinalize;
    GST_BASE_SINK_CLASS(klass)->start = mixingSinkStart;
    GST_BASE_SINK_CLASS(klass)->render = mixingSinkRender;
    // Only the mixer's format: the player converts any other to it.
    GstCaps *caps = mixCaps();
    gst_element_class_add_pad_template(GST_ELEMENT_CLASS(klass),
                                       gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Pellavine mixing sink", "Sink/Audio",
                                          "Hands a player's sound to the program's one output",
                                          "Pellavine");
}

void mixingSinkInit(GTypeInstance *instance, gpointer)
{
    auto *sink = reinterpret_cast<MixingSink *>(instance);
    sink->input = takeInput();
    // The clip is handed over as fast as it decodes; the mixer plays it at
    // the times it is stamped with.
    gst_base_sink_set_sync(&sink->parent, FALSE);
}

bool registerMixingSink()
{
    const GType type = g_type_register_static_simple(GST_TYPE_BASE_SINK, "PellavineMixingSink",
                                                     sizeof(GstBaseSinkClass), mixingSinkClassInit,
                                                     sizeof(MixingSink), mixingSinkInit, GTypeFlags(0));
    return gst_element_register(nullptr, mixingSinkName, GST_RANK_NONE, type);
}

} // namespace

bool start(const char *outputFactory)
{
    const std::string description = std::string("audiomixer name=mix output-buffer-duration=")
        + std::to_string(blockNanoseconds) + " ! capsfilter caps=\"" + mixFormat + "\" ! " + outputFactory
        + " latency-time=" + std::to_string(outputLatencyMicroseconds)
        + " buffer-time=" + std::to_string(outputBufferMicroseconds);
    GstElement *pipeline = parsedPipeline(description);
    if (!pipeline)
        return false;
    GstElementFactory *source = gst_element_factory_find("appsrc");
    if (!source) {
        gst_object_unref(pipeline);
        return false;
    }
    gst_object_unref(source);
    Mixer &running = mixer();
    {
        const std::lock_guard<std::mutex> guard(running.lock);
        running.pipeline = pipeline;
        running.mixer = gst_bin_get_by_name(GST_BIN(pipeline), "mix");
        // A first input makes the mixer a live source of sound from the start.
        addInput(running);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    return registerMixingSink();
}

} // namespace MixingOutput
