/*
 * Builds texts and lists of line lengths for tests: three functions turn lengths into text, two
 * make the lengths from a callback, and the last turns a text back into lengths by way of
 * lineProfile.
 */
#include "texts.h"

#include "profile.h"

QString linesOfLength(const QList<int> &lengths, const QString &lineBreak)
{
    // Counts a break for the last line too, which gets none, so {3, 2} with one-character breaks
    // reserves 7 for 6.
    int size = lengths.size() * lineBreak.size();
    for (int length : lengths)
        size += length;
    QString text;
    text.reserve(size);
    for (int line = 0; line < lengths.size(); ++line) {
        if (line)
            text.append(lineBreak);
        text.append(QString(lengths.at(line), QLatin1Char('x')));
    }
    return text;
}

QString numberedLines(const QList<int> &lengths)
{
    QString text;
    for (int line = 0; line < lengths.size(); ++line) {
        if (line)
            text.append(QLatin1Char('\n'));
        const QString number = QStringLiteral("line %1 ").arg(line);
        text.append(number.leftJustified(lengths.at(line), QLatin1Char('x')));
    }
    return text;
}

QString lineOfWords(int size)
{
    QString text = QStringLiteral("xxxxxxx ").repeated(size / 8 + 1);
    text.truncate(size);
    return text;
}

QList<int> lengthsOf(int count, const std::function<int(int)> &lengthOf)
{
    QList<int> lengths;
    lengths.reserve(count);
    for (int line = 0; line < count; ++line)
        lengths.append(lengthOf(line));
    return lengths;
}

QList<int> lengthsUpTo(int size, const std::function<int(int)> &lengthOf)
{
    QList<int> lengths;
    // Each line counts its break, so size 10 with lines of 4 gives {4, 4, 0}.
    for (int characters = 0; characters < size; characters += lengths.last() + 1)
        lengths.append(lengthOf(lengths.size()));
    lengths.append(0);
    return lengths;
}

QList<int> profileOf(const QString &text)
{
    const LineProfile profile = lineProfile(text.utf16(), std::size_t(text.size()));
    return QList<int>(profile.lengths.begin(), profile.lengths.end());
}
