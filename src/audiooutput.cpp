#include "audiooutput.h"

#include "mixingoutput.h"
#include "parsedpipeline.h"

#include <QByteArray>
#include <QtGlobal>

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

void choose()
{
    gst_init(nullptr, nullptr);
    // JACK's sink keeps retrying a server it cannot reach on the window's
    // thread, and leaves its lock behind.
    leaveOut("jackaudiosink");
    // The players' one stream is chosen here, and needs a server that plays.
    if (qEnvironmentVariableIsSet(sinkVariable) && qgetenv(sinkVariable) != MixingOutput::mixingSinkName)
        return;
    if (playsInTime("pulsesink") == Played::yes) {
        if (MixingOutput::start())
            qputenv(sinkVariable, MixingOutput::mixingSinkName);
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
