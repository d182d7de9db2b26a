/*
 * Scales a line's length or the lines played to whole steps through one shared ratio function, and
 * builds the address of a note's clip.
 */
#include "notes.h"

#include "scaledratio.h"

#include <QString>
#include <QUrl>

namespace {

constexpr int noteSteps = 37;
constexpr int lowestClipBelow = 15;
constexpr int progressScale = 1000;

} // namespace

int noteOfLine(int length, int longest)
{
    const int scaled = scaledRatio(length, longest, noteSteps);
    // Results of 1 to 37 become clips 16 to 52; zero and INT_MIN pass unshifted, so neither turns
    // into a clip.
    return scaled <= 0 ? scaled : scaled + lowestClipBelow;
}

QUrl clipUrl(int note)
{
    return QUrl(QStringLiteral("qrc:/piano/piano/%1.mp3").arg(note), QUrl::TolerantMode);
}

int progressAfter(int played, int count)
{
    return scaledRatio(played, count, progressScale);
}
