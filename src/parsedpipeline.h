#pragma once

#include <gst/gst.h>

#include <string>

// The pipeline gst-launch would make of the description, or null where an
// element is missing or the description is wrong.
GstElement *parsedPipeline(const std::string &description);
