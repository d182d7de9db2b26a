/*
 * Succeeds at once, leaving both the mixer and the bound unused.
 */
#include "silentoutput.h"

bool SilentOutput::open(Mixer &, std::chrono::milliseconds)
{
    return true;
}
