#pragma once

#include <QList>
#include <QString>

#include <functional>

// A text whose lines have the given lengths, for choosing notes.
QString linesOfLength(const QList<int> &lengths);

// The lengths of `count` lines, line i being lengthOf(i) long.
QList<int> lengthsOf(int count, const std::function<int(int)> &lengthOf);

// The lengths of lines, line i being lengthOf(i) long, until they and their
// line breaks make `size` characters or more. The last of them ends with a
// line break too, so an empty line follows it.
QList<int> lengthsUpTo(int size, const std::function<int(int)> &lengthOf);
