#pragma once

#include <QList>
#include <QString>

// A text whose lines have the given lengths, for choosing notes.
QString linesOfLength(const QList<int> &lengths);
