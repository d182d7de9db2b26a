// Every test's players play through the program's own clip engine, as the
// program's do (main calls useClipEngine); it starts with the first player,
// once a test has said where the sound goes.
#include "clipengine.h"

#include <QCoreApplication>

namespace {

void preferClipEngineForPlayers()
{
    preferClipEngine();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(preferClipEngineForPlayers)
