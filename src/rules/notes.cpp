/*
 * Turns line lengths into notes and lines played into thousandths, both by the same scaling.
 */
#include "notes.h"

#include "scaledratio.h"

namespace {

// This is 15, from 52 - 37 + 1 - 1, so step 1 plays clip 16 and step 37 clip 52.
constexpr int lowestClipBelow = lowestPlayedNote - 1;
constexpr int progressScale = 1000;

} // namespace

int noteOfLine(int length, int longest)
{
    const int scaled = scaledRatio(length, longest, noteSteps);
    return scaled <= 0 ? scaled : scaled + lowestClipBelow;
}

int progressAfter(int played, int count)
{
    return scaledRatio(played, count, progressScale);
}
