#pragma once

#include "decodedclip.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

class SoundOutput;

// The one mix behind all players. A player's note is handed over from any
// thread with the moment it was played; the output's thread places it on
// the stream's frames and sums what rings, in 32 bits clipped to 16,
// nothing else scaled, as a sound server sums streams. Each player is a
// voice: a new note on a voice ends its previous note where the new one
// starts, and the voice's level (its player's volume, 0 when muted) scales
// its notes, full level leaving them as they are.
//
// The hand-over is a small ring of slots under a lock held only to copy a
// slot: no allocation, no mixing, and nothing the output's thread waits on
// for longer than that.
class Mixer
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::int64_t noFrame = std::numeric_limits<std::int64_t>::max();
    // Notes handed over and not yet placed; more than this and the oldest go.
    static constexpr std::size_t handOverSlots = 64;
    // A voice's level as a player's volume: linear, 0 silent, 100 as the clip is.
    static constexpr int fullLevel = 100;

    // Any thread: `voice` plays `clip` at `level` from the moment `at`.
    void play(int voice, std::shared_ptr<const DecodedClip> clip, Clock::time_point at, int level = fullLevel);
    // Any thread: `voice`'s note ends at the moment `at`.
    void stop(int voice, Clock::time_point at);
    // Any thread: `voice`'s note rings on at `level` from the moment `at`.
    void setLevel(int voice, int level, Clock::time_point at);

    // The thread of the output that is to place the notes, before it does:
    // the output told of each hand-over (nullptr: none). Called again when
    // the mix moves to another output; the hand-overs meanwhile tell one or
    // the other.
    void attach(SoundOutput *output);

    // The output's thread: places every note handed over since the last
    // call at frameOf(its moment), but never before `earliest`, the first
    // frame the output can still change. Returns the first frame whose mix
    // changed, or noFrame.
    std::int64_t place(const std::function<std::int64_t(Clock::time_point)> &frameOf, std::int64_t earliest);
    // The output's thread: the mix of the frames [first, first + frames)
    // into `into`, interleaved stereo.
    void mix(std::int64_t first, std::int16_t *into, std::int64_t frames);
    // The output's thread: the frame after the last sound placed.
    std::int64_t soundEnd() const { return lastSound; }
    // The output's thread: forgets the notes that have all played before
    // `frame`.
    void forgetBefore(std::int64_t frame);
    // The output's thread: forgets every placed note, for a new stream
    // whose frames count from its own start.
    void forgetPlaced();
    // The output's thread: how many notes are placed.
    std::size_t placedCount() const { return placed.size(); }

private:
    struct HandOver
    {
        int voice = 0;
        std::shared_ptr<const DecodedClip> clip; // none: the voice stops, or changes its level
        Clock::time_point at;
        int level = fullLevel;
        bool levelOnly = false;
    };
    struct Placed
    {
        int voice = 0;
        std::shared_ptr<const DecodedClip> clip;
        std::int64_t start = 0; // the frame its clip's frame `offset` plays on
        std::int64_t end = 0;
        std::int64_t offset = 0;
        int level = fullLevel;
    };

    void handOver(HandOver note);
    std::int64_t endVoice(int voice, std::int64_t at);
    std::int64_t levelVoice(int voice, int level, std::int64_t at);

    std::mutex handOverLock;
    std::array<HandOver, handOverSlots> waiting; // guarded by handOverLock
    std::size_t firstWaiting = 0; // guarded by handOverLock
    std::size_t waitingCount = 0; // guarded by handOverLock
    std::atomic<SoundOutput *> listener{nullptr};

    // The output's thread only.
    std::array<HandOver, handOverSlots> taken;
    std::vector<Placed> placed;
    std::vector<std::int32_t> oneSided; // the sum of the clips of one side
    std::vector<std::int32_t> bothSided; // of the others, interleaved
    std::int64_t lastSound = 0;
};
