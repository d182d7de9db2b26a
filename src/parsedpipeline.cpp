/*
 * Builds a GStreamer pipeline from text, and gives back null whenever parsing reports an error.
 */
#include "parsedpipeline.h"

GstElement *parsedPipeline(const std::string &description)
{
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    if (!error)
        return pipeline;
    g_error_free(error);
    // The parser may return a partly built pipeline along with an error, so it is released here.
    if (pipeline)
        gst_object_unref(pipeline);
    return nullptr;
}
