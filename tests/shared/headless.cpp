/*
 * Names the offscreen platform where the environment variable is unset or empty.
 */
#include "headless.h"

#include <QByteArray>
#include <QtGlobal>

void preferHeadless()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
