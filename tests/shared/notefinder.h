#pragma once

#include "clipbank.h"

#include <cstdint>
#include <vector>

// One sound found in a recording: which clip it is (0 when it is none of
// them) and the frame at which that clip starts. A stream that reaches the
// sound server late loses its first frames: those are not in the recording,
// and startFrame is where the clip's first frame would have been.
struct HeardNote
{
    int clip;
    std::int64_t startFrame;
    std::int64_t lostFrames;

    // Where the note's sound begins in the recording.
    std::int64_t onsetFrame() const { return startFrame + lostFrames; }
};

// Takes a recording of the players' mix apart into the clips that make it:
// every sound that starts is matched against each clip, and the best match
// is taken out of the mix before looking for the next one. At full volume
// the mix is the plain sum of the clips, so a true match leaves nothing.
std::vector<HeardNote> findNotes(const std::vector<std::int16_t> &recording, const ClipBank &clips);
