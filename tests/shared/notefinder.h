#pragma once

#include "clipbank.h"

#include <cstddef>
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
    // Where the note's player stopped it before its clip's end; -1 when it
    // rang out.
    std::int64_t stopFrame = -1;

    // Where the note's sound begins in the recording.
    std::int64_t onsetFrame() const { return startFrame + lostFrames; }
};

// How the sound server adds the players' streams: exactly, as a sample sum
// at full volume, or in floating point rounded back to 16 bits, which leaves
// each sample a step or a few off that sum.
enum class Mixing { exact, rounded };

// Takes a recording of the players' mix apart into the clips that make it:
// every sound that starts is matched against each clip, and the best match
// is taken out of the mix before looking for the next one. In an exact mix
// a true match leaves nothing. A note whose player stopped it before its
// clip's end is put back from there on, and its stopFrame says where.
std::vector<HeardNote> findNotes(const std::vector<std::int16_t> &recording, const ClipBank &clips,
                                 Mixing mixing = Mixing::exact);

// The beat the heard notes kept: the time from each to the next, in
// milliseconds per step, where steps[i] is the step that played heard[i];
// and the mean and sample standard deviation of those intervals (0 where
// there are too few).
struct Beat
{
    std::vector<double> intervals;
    double mean = 0;
    double deviation = 0;
};
Beat beatOf(const std::vector<HeardNote> &heard, const std::vector<std::size_t> &steps);
