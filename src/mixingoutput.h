#pragma once

// One sound-server stream for the whole program. Every player's sink, an
// element named mixingSinkName, hands its decoded clip to a mixer that the
// program keeps playing into the server's sink; the clips that ring at once
// are summed there, as the server would sum them, so a tune opens one
// stream instead of one for every note. It costs a PipeWire desktop about
// a third less CPU per note, but every clip then waits behind what the one
// stream keeps queued, so its notes sound some 15 ms (PipeWire) to 50 ms
// (PulseAudio) later than through a new stream of their own; so far it is
// only used when asked for.
namespace MixingOutput {

constexpr char mixingSinkName[] = "pellavinemixingsink";

// Starts the mixer into a new element of the named factory and registers the
// players' sink; false, with nothing left running, where an element is missing.
bool start(const char *outputFactory);

} // namespace MixingOutput
