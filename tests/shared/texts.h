#pragma once

#include <QList>
#include <QString>

#include <functional>

// A text whose lines have the given lengths, for choosing notes, each but
// the last ended by `lineBreak`.
QString linesOfLength(const QList<int> &lengths, const QString &lineBreak = QStringLiteral("\n"));

// Lines of the given lengths, line N reading "line N " and then letters, the
// way a log or a generated listing does.
QString numberedLines(const QList<int> &lengths);

// One line of `size` characters: words of seven letters and a space after
// each, the way a minified script has a place to wrap now and then.
QString lineOfWords(int size);

// The lengths of `count` lines, line i being lengthOf(i) long.
QList<int> lengthsOf(int count, const std::function<int(int)> &lengthOf);

// The lengths of the text's lines as Convert takes them (lineProfile), as
// the window keeps them.
QList<int> profileOf(const QString &text);

// The lengths of lines, line i being lengthOf(i) long, until they and their
// line breaks make `size` characters or more. The last of them ends with a
// line break too, so an empty line follows it.
QList<int> lengthsUpTo(int size, const std::function<int(int)> &lengthOf);
