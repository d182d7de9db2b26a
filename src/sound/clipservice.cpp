/*
 * Answers requests for the player control's interface id with one control, which the service owns
 * as its QObject parent.
 */
#include "clipservice.h"

#include "clipplayercontrol.h"

#include <cstring>

ClipService::ClipService(QObject *parent)
    : QMediaService(parent)
    , player(new ClipPlayerControl(this))
{
}

QMediaControl *ClipService::requestControl(const char *name)
{
    return std::strcmp(name, QMediaPlayerControl_iid) == 0 ? player : nullptr;
}

void ClipService::releaseControl(QMediaControl *) {}
