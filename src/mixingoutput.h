#pragma once

// One sound-server stream for the whole program. Every player's sink, an
// element named mixingSinkName, hands its decoded clip to the one stream,
// where the clips that ring at once are summed as the server would sum
// them. The stream is kept written ahead, so a busy moment never plays a
// hole, and a new clip is written over what is queued, from the first
// frame the server can still change, so it is not heard later for the
// queue. A tune thus opens one stream instead of one for every note, which
// spares the server (and on PipeWire its session manager) the work of
// opening, linking and closing a stream four times a second. With nothing
// to play for a while the stream is corked, and the server may let its
// device sleep.
namespace MixingOutput {

constexpr char mixingSinkName[] = "pellavinemixingsink";

// Opens the stream on the PulseAudio server (or PipeWire's) and registers
// the players' sink; false where the server does not take the stream.
bool start();

} // namespace MixingOutput
