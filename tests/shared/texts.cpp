#include "texts.h"

#include <QStringList>

QString linesOfLength(const QList<int> &lengths)
{
    QStringList lines;
    for (int length : lengths)
        lines.append(QString(length, QLatin1Char('x')));
    return lines.join(QLatin1Char('\n'));
}
