#include "audiooutput.h"

#include "mixingoutput.h"
#include "parsedpipeline.h"

#include <QByteArray>
#include <QtGlobal>

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

// Qt's GStreamer players make their audio sink from the element named here,
// when each player is made.
constexpr char sinkVariable[] = "QT_GSTREAMER_PLAYBIN_AUDIOSINK";
constexpr char tunedSinkName[] = "pellavinepulsesink";

// pulsesink asks the server for sound every 10 ms, and every wake-up costs
// the program and the server CPU for each of the up to nine clips ringing.
// Nothing the program plays needs a quick reaction, so the
// sink asks for larger blocks and keeps more in hand.
constexpr gint64 latencyMicroseconds = 200000;
constexpr gint64 bufferMicroseconds = 800000;

// A local server plays within milliseconds; one that does not within this
// time is taken as hung.
constexpr std::chrono::seconds answerTime{1};

enum class Played { yes, no, tooLate };

// A sink ends the stream only once the server has played all of it.
constexpr GstMessageType playedToTheEnd = GST_MESSAGE_EOS;

// Plays a moment of silence through a new element of the named factory, to
// its end, on a thread of its own: a server that takes the stream but never
// plays it, or never answers at all, then holds only that thread, which is
// left behind.
Played playsInTime(const char *factory)
{
    const std::string description = std::string("audiotestsrc wave=silence num-buffers=1 ! ") + factory;
    GstElement *pipeline = parsedPipeline(description);
    if (!pipeline)
        return Played::no;
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> played = answer->get_future();
    std::thread([pipeline, answer] {
        GstBus *bus = gst_element_get_bus(pipeline);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstMessage *end = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     GstMessageType(playedToTheEnd | GST_MESSAGE_ERROR));
        const bool toTheEnd = GST_MESSAGE_TYPE(end) == playedToTheEnd;
        gst_message_unref(end);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        answer->set_value(toTheEnd);
    }).detach();
    if (played.wait_for(answerTime) != std::future_status::ready)
        return Played::tooLate;
    return played.get() ? Played::yes : Played::no;
}

// Takes the named sink out of the automatic choice of an output.
void leaveOut(const char *factory)
{
    if (GstElementFactory *found = gst_element_factory_find(factory)) {
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(found), GST_RANK_NONE);
        gst_object_unref(found);
    }
}

GObjectClass *pulseSinkObjectClass = nullptr;
GstBaseSinkClass *pulseSinkClass = nullptr;

void tunedSinkConstructed(GObject *sink)
{
    pulseSinkObjectClass->constructed(sink);
    g_object_set(sink, "latency-time", latencyMicroseconds, "buffer-time", bufferMicroseconds, nullptr);
}

// The PCM formats the sink's template lists, all of which the server mixes.
GstCaps *pcmCaps(GstBaseSink *sink)
{
    GstCaps *listed = gst_pad_get_pad_template_caps(GST_BASE_SINK_PAD(sink));
    GstCaps *raw = gst_caps_new_empty_simple("audio/x-raw");
    GstCaps *pcm = gst_caps_intersect(listed, raw);
    gst_caps_unref(raw);
    gst_caps_unref(listed);
    return pcm;
}

// Before each clip pulsesink opens a trial stream on the server to learn
// which PCM it may send; the server converts whatever PCM it is given, so
// the answer is known without that stream. Other formats are asked as before.
gboolean tunedSinkQuery(GstBaseSink *sink, GstQuery *query)
{
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS) {
        GstCaps *filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps *pcm = pcmCaps(sink);
        GstCaps *taken = filter ? gst_caps_intersect_full(filter, pcm, GST_CAPS_INTERSECT_FIRST) : gst_caps_ref(pcm);
        gst_query_set_caps_result(query, taken);
        gst_caps_unref(taken);
        gst_caps_unref(pcm);
        return TRUE;
    }
    if (GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS) {
        GstCaps *offered = nullptr;
        gst_query_parse_accept_caps(query, &offered);
        GstCaps *pcm = pcmCaps(sink);
        const bool isPcm = gst_caps_is_subset(offered, pcm);
        gst_caps_unref(pcm);
        if (isPcm) {
            gst_query_set_accept_caps_result(query, TRUE);
            return TRUE;
        }
    }
    return pulseSinkClass->query(sink, query);
}

void tunedSinkClassInit(gpointer tunedClass, gpointer)
{
    pulseSinkObjectClass = G_OBJECT_CLASS(g_type_class_peek_parent(tunedClass));
    pulseSinkClass = GST_BASE_SINK_CLASS(g_type_class_peek_parent(tunedClass));
    G_OBJECT_CLASS(tunedClass)->constructed = tunedSinkConstructed;
    GST_BASE_SINK_CLASS(tunedClass)->query = tunedSinkQuery;
}

// Registers pulsesink with our times as an element of its own. pulsesink's
// type is known only once its plugin is loaded, so the subclass is made here.
bool registerTunedSink()
{
    GstElementFactory *factory = gst_element_factory_find("pulsesink");
    if (!factory)
        return false;
    auto *loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)));
    gst_object_unref(factory);
    if (!loaded)
        return false;
    const GType pulseSink = gst_element_factory_get_element_type(loaded);
    gst_object_unref(loaded);
    GTypeQuery query;
    g_type_query(pulseSink, &query);
    GTypeInfo info{};
    info.class_size = guint16(query.class_size);
    info.class_init = tunedSinkClassInit;
    info.instance_size = guint16(query.instance_size);
    const GType tuned = g_type_register_static(pulseSink, "PellavinePulseSink", &info, GTypeFlags(0));
    return gst_element_register(nullptr, tunedSinkName, GST_RANK_NONE, tuned);
}

void choose()
{
    gst_init(nullptr, nullptr);
    // JACK's sink keeps retrying a server it cannot reach on the window's
    // thread, and leaves its lock behind.
    leaveOut("jackaudiosink");
    // The program's one mixed stream is asked for by its sink's name, and
    // needs a server that plays.
    const bool mixing = qgetenv(sinkVariable) == MixingOutput::mixingSinkName;
    if (qEnvironmentVariableIsSet(sinkVariable) && !mixing)
        return;
    if (playsInTime("pulsesink") == Played::yes) {
        if (mixing ? MixingOutput::start("pulsesink") : registerTunedSink())
            qputenv(sinkVariable, mixing ? MixingOutput::mixingSinkName : tunedSinkName);
        else
            qunsetenv(sinkVariable);
        return;
    }
    qunsetenv(sinkVariable);
    // The automatic choice would try the server again for every note. ALSA's
    // default device may itself lead to that server.
    leaveOut("pulsesink");
    if (playsInTime("alsasink") == Played::yes)
        return;
    // Nothing can play the clips: a sink that drops them keeps the tune
    // silent, instead of every note trying devices that are not there and
    // reporting each failure.
    qputenv(sinkVariable, "fakesink");
}

} // namespace

void chooseAudioOutput()
{
    static const bool chosen = (choose(), true);
    Q_UNUSED(chosen)
}
