/*
 * Forms a clip's resource path from its number, and its URL by putting the scheme before that
 * path.
 */
#include "clips.h"

std::string clipResourcePath(int note)
{
    return ":/piano/piano/" + std::to_string(note) + ".mp3";
}

std::string clipUrlText(int note)
{
    return "qrc" + clipResourcePath(note);
}
