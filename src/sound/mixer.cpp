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
        const std::int64_t end = std::max(at, note.start);
        addToSum(note, end, note.end, -1);
        note.end = end;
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
            addToSum(note, note.start, note.end, -1);
            note.level = level;
            addToSum(note, note.start, note.end, 1);
            changed = std::min(changed, note.start);
            continue;
        }
        Placed rest = note;
        rest.offset += at - note.start;
        rest.start = at;
        rest.level = level;
        addToSum(note, at, note.end, -1);
        note.end = at;
        addToSum(rest, rest.start, rest.end, 1);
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
            addToSum(placed.back(), start, end, 1);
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

// The note's sound over [from, to), as far as it rings there and the sum
// kept holds it, added to the sum (sign 1) or taken from it (-1).
void Mixer::addToSum(const Placed &note, std::int64_t from, std::int64_t to, int sign)
{
    from = std::max({from, note.start, sumFirst});
    to = std::min({to, note.end, sumEnd});
    if (from >= to || note.level <= 0)
        return;
    const int sides = note.clip->sides;
    if (sides != 1 && !bothSidedUsed) {
        bothSided.assign(oneSided.size() * DecodedClip::channels, 0);
        bothSidedUsed = true;
    }
    const std::int16_t *samples = note.clip->samples.data() + (note.offset + from - note.start) * sides;
    std::int32_t *target = (sides == 1 ? oneSided.data() : bothSided.data()) + (from - sumFirst) * sides;
    const std::int64_t count = (to - from) * sides;
    const std::int32_t level = note.level;
    // Each loop on its own, with no multiplication where the note is at
    // full level, so that the compiler makes vector instructions of it.
    if (level >= fullLevel && sign > 0)
        forEachSample(count, [=](std::int64_t i) { target[i] += samples[i]; });
    else if (level >= fullLevel)
        forEachSample(count, [=](std::int64_t i) { target[i] -= samples[i]; });
    else if (sign > 0)
        forEachSample(count, [=](std::int64_t i) { target[i] += samples[i] * level / fullLevel; });
    else
        forEachSample(count, [=](std::int64_t i) { target[i] -= samples[i] * level / fullLevel; });
}

void Mixer::mix(std::int64_t first, std::int16_t *into, std::int64_t frames)
{
    const std::int64_t last = first + frames;
    if (first < sumFirst || first > sumEnd) {
        sumFirst = sumEnd = first;
        oneSided.clear();
        bothSided.clear();
        bothSidedUsed = false;
    }
    if (last > sumEnd) {
        const std::int64_t from = sumEnd;
        sumEnd = last;
        oneSided.resize(std::size_t(sumEnd - sumFirst), 0);
        if (bothSidedUsed)
            bothSided.resize(oneSided.size() * DecodedClip::channels, 0);
        for (const Placed &note : placed)
            addToSum(note, from, last, 1);
    }
    const auto clipped = [](std::int32_t sum) { return std::int16_t(std::clamp<std::int32_t>(sum, INT16_MIN, INT16_MAX)); };
    const std::int32_t *spread = oneSided.data() + (first - sumFirst);
    if (!bothSidedUsed) {
        forEachSample(frames, [=](std::int64_t i) {
            into[2 * i] = into[2 * i + 1] = clipped(spread[i]);
        });
        return;
    }
    const std::int32_t *both = bothSided.data() + (first - sumFirst) * DecodedClip::channels;
    forEachSample(frames * DecodedClip::channels, [=](std::int64_t i) {
        into[i] = clipped(spread[i / DecodedClip::channels] + both[i]);
    });
}

void Mixer::forgetBefore(std::int64_t frame)
{
    placed.erase(std::remove_if(placed.begin(), placed.end(), [frame](const Placed &note) { return note.end <= frame; }),
        placed.end());
    // The sum before the frame held notes just forgotten: it goes with them.
    const std::int64_t dropped = std::clamp(frame, sumFirst, sumEnd) - sumFirst;
    oneSided.erase(oneSided.begin(), oneSided.begin() + dropped);
    if (bothSidedUsed)
        bothSided.erase(bothSided.begin(), bothSided.begin() + dropped * DecodedClip::channels);
    sumFirst += dropped;
}

void Mixer::forgetPlaced()
{
    placed.clear();
    lastSound = 0;
    oneSided.clear();
    bothSided.clear();
    bothSidedUsed = false;
    sumFirst = sumEnd = 0;
}
