#include "mixer.h"

#include "soundoutput.h"

#include <algorithm>
#include <cstdint>

void Mixer::play(int voice, std::shared_ptr<const DecodedClip> clip, Clock::time_point at, int level)
{
    handOver({voice, std::move(clip), at, level, false});
}

void Mixer::stop(int voice, Clock::time_point at)
{
    handOver({voice, nullptr, at, fullLevel, false});
}

void Mixer::setLevel(int voice, int level, Clock::time_point at)
{
    handOver({voice, nullptr, at, level, true});
}

void Mixer::handOver(HandOver note)
{
    {
        const std::lock_guard<std::mutex> guard(handOverLock);
        if (waitingCount == handOverSlots) {
            // An output that places nothing (a silent one) keeps only the latest notes.
            firstWaiting = (firstWaiting + 1) % handOverSlots;
            --waitingCount;
        }
        std::swap(waiting[(firstWaiting + waitingCount) % handOverSlots], note);
        ++waitingCount;
    }
    // `note` now holds what the slot held: a note already taken, whose clip
    // the cache keeps, released here outside the lock.
    if (SoundOutput *output = listener.load())
        output->notesWaiting();
}

void Mixer::attach(SoundOutput *output)
{
    listener.store(output);
}

std::int64_t Mixer::endVoice(int voice, std::int64_t at)
{
    std::int64_t changed = noFrame;
    for (Placed &note : placed) {
        if (note.voice != voice || note.end <= at)
            continue;
        note.end = std::max(at, note.start);
        changed = std::min(changed, note.end);
    }
    return changed;
}

// The voice's notes ring at `level` from frame `at`: a note already ringing
// then is split there, its rest a note of its own.
std::int64_t Mixer::levelVoice(int voice, int level, std::int64_t at)
{
    std::int64_t changed = noFrame;
    const std::size_t count = placed.size();
    for (std::size_t i = 0; i < count; ++i) {
        Placed &note = placed[i];
        if (note.voice != voice || note.end <= at || note.level == level)
            continue;
        if (note.start >= at) {
            note.level = level;
            changed = std::min(changed, note.start);
            continue;
        }
        Placed rest = note;
        rest.offset += at - note.start;
        rest.start = at;
        rest.level = level;
        note.end = at;
        placed.push_back(std::move(rest));
        changed = std::min(changed, at);
    }
    return changed;
}

std::int64_t Mixer::place(const std::function<std::int64_t(Clock::time_point)> &frameOf, std::int64_t earliest)
{
    std::size_t count = 0;
    {
        const std::lock_guard<std::mutex> guard(handOverLock);
        for (; count < waitingCount; ++count)
            std::swap(taken[count], waiting[(firstWaiting + count) % handOverSlots]);
        firstWaiting = 0;
        waitingCount = 0;
    }
    std::int64_t changed = noFrame;
    for (std::size_t i = 0; i < count; ++i) {
        HandOver &note = taken[i];
        const std::int64_t start = std::max(frameOf(note.at), earliest);
        if (note.levelOnly) {
            changed = std::min(changed, levelVoice(note.voice, note.level, start));
            continue;
        }
        changed = std::min(changed, endVoice(note.voice, start));
        if (note.clip && note.clip->frames() > 0) {
            const std::int64_t end = start + note.clip->frames();
            placed.push_back({note.voice, std::move(note.clip), start, end, 0, note.level});
            lastSound = std::max(lastSound, end);
            changed = std::min(changed, start);
        }
        note.clip.reset();
    }
    return changed;
}

namespace {

// The mix's loops go a fixed number of samples at a time, which the
// compiler turns into vector instructions at the build's usual
// optimisation; the rest, fewer than that, one by one.
constexpr std::int64_t lanes = 16;

template <typename Each> void forEachSample(std::int64_t count, Each each)
{
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        for (std::int64_t lane = 0; lane < lanes; ++lane)
            each(i + lane);
    }
    for (; i < count; ++i)
        each(i);
}

} // namespace

void Mixer::mix(std::int64_t first, std::int16_t *into, std::int64_t frames)
{
    // A clip of one side (as all the bank's are) is summed on one side and
    // spread to both only once, as the sum is clipped: half the additions.
    const std::int64_t last = first + frames;
    oneSided.assign(std::size_t(frames), 0);
    bool anyBothSided = false;
    for (const Placed &note : placed) {
        const std::int64_t from = std::max(first, note.start);
        const std::int64_t to = std::min(last, note.end);
        if (from >= to || note.level <= 0)
            continue;
        const int sides = note.clip->sides;
        if (sides != 1 && !anyBothSided) {
            bothSided.assign(std::size_t(frames * DecodedClip::channels), 0);
            anyBothSided = true;
        }
        const std::int16_t *samples = note.clip->samples.data() + (note.offset + from - note.start) * sides;
        std::int32_t *target = (sides == 1 ? oneSided.data() : bothSided.data()) + (from - first) * sides;
        const std::int64_t count = (to - from) * sides;
        const std::int32_t level = note.level;
        if (level >= fullLevel)
            forEachSample(count, [=](std::int64_t i) { target[i] += samples[i]; });
        else
            forEachSample(count, [=](std::int64_t i) { target[i] += samples[i] * level / fullLevel; });
    }
    const auto clipped = [](std::int32_t sum) { return std::int16_t(std::clamp<std::int32_t>(sum, INT16_MIN, INT16_MAX)); };
    const std::int32_t *spread = oneSided.data();
    if (!anyBothSided) {
        forEachSample(frames, [=](std::int64_t i) {
            into[2 * i] = into[2 * i + 1] = clipped(spread[i]);
        });
        return;
    }
    const std::int32_t *both = bothSided.data();
    forEachSample(frames * DecodedClip::channels, [=](std::int64_t i) {
        into[i] = clipped(spread[i / DecodedClip::channels] + both[i]);
    });
}

void Mixer::forgetBefore(std::int64_t frame)
{
    placed.erase(std::remove_if(placed.begin(), placed.end(), [frame](const Placed &note) { return note.end <= frame; }),
        placed.end());
}

void Mixer::forgetPlaced()
{
    placed.clear();
    lastSound = 0;
}
