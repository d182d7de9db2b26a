#include "clipaddress.h"

#include <QString>
#include <QUrl>

QUrl clipUrl(int note)
{
    return QUrl(QStringLiteral("qrc:/piano/piano/%1.mp3").arg(note), QUrl::TolerantMode);
}
