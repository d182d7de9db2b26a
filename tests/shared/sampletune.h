#pragma once

#include <QList>

// The line lengths of the text the editor holds at start: 47 lines, the
// longest 100 characters.
QList<int> sampleLineLengths();

// The notes Convert plays for that text, the default tune.
QList<int> defaultTune();
