/*
 * Parses a note's clip address into a QUrl.
 */
#include "clipaddress.h"

#include "clips.h"

#include <QString>
#include <QUrl>

QUrl clipUrl(int note)
{
    // Tolerant parsing mends stray percent signs and spaces.
    return QUrl(QString::fromStdString(clipUrlText(note)), QUrl::TolerantMode);
}
