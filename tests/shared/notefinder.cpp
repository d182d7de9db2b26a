#include "notefinder.h"

#include "clips.h"
#include "soundformat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace {

// Louder than any rounding left in the mix, quieter than any clip's attack.
constexpr int audible = 64;
// How much of a clip's start is compared: well within one 250 ms step.
constexpr std::int64_t matchFrames = 2048;
// A clip matches when what it leaves is this small against its own energy:
// in an exact mix a true match leaves next to nothing, and over this many
// frames a rounded mix's steps weigh little too.
constexpr double matchingError = 1e-4;
// An attack's first frames are quiet: in a rounded mix, what the mix's
// rounding and other notes' quiet ends leave there weighs much, while a
// clip one frame off still leaves ten times more than this.
constexpr double roundedAlignError = 1e-2;
// Past a sound that matches no clip, where to look for the next one.
constexpr std::int64_t skipFrames = soundRate / 10;
// The most of a clip's start a late stream may lose, and how much of the
// sound is compared to find out how much it lost.
constexpr std::int64_t mostLostFrames = soundRate / 10;
constexpr std::int64_t alignFrames = 32;
// How much of a note's rest is compared to see that its player stopped it,
// and how loud the clip must still be there to tell a stop from rounding.
constexpr std::int64_t stopFrames = 256;
constexpr int stopAudible = audible / 8;
// An exact mix has no rounding: there a rest quieter than that, left in the
// mix, would spoil the match of the note that starts where it was stopped.
int stopLevel(Mixing mixing)
{
    return mixing == Mixing::exact ? 0 : stopAudible;
}
// A stop leaves the clip's rest negated where a ringing clip leaves next to
// nothing: far apart, so a quiet rest in a rounded mix is told safely.
constexpr double stopMatchingError = 0.05;
constexpr std::int64_t channels = soundChannels;

std::int64_t firstAudible(const std::vector<std::int32_t> &samples, std::int64_t fromFrame)
{
    for (auto i = std::size_t(fromFrame * channels); i < samples.size(); ++i) {
        if (std::abs(samples[i]) > audible)
            return std::int64_t(i) / channels;
    }
    return -1;
}

std::int64_t leadFrames(const std::vector<std::int16_t> &clip, int level)
{
    const auto loud = std::find_if(clip.begin(), clip.end(),
                                   [level](std::int16_t s) { return std::abs(int(s)) > level; });
    return std::int64_t(loud - clip.begin()) / channels;
}

// A clip that starts is taken out of the mix; one whose player stopped it
// before its end was taken out whole, and its rest is put back.
enum Change { starts = 1, stopped = -1 };

// What is left of the mix at startFrame + fromFrame once the clip's change
// is made, against the clip's own energy there.
double mismatch(const std::vector<std::int32_t> &mix, const std::vector<std::int16_t> &clip, Change change,
                std::int64_t startFrame, std::int64_t fromFrame, std::int64_t frames)
{
    double left = 0;
    double energy = 0;
    const std::int64_t end = std::min(fromFrame + frames, std::int64_t(clip.size()) / channels);
    for (std::int64_t i = fromFrame * channels; i < end * channels; ++i) {
        const std::int64_t at = startFrame * channels + i;
        const double mixed = at >= 0 && at < std::int64_t(mix.size()) ? mix[std::size_t(at)] : 0;
        const double own = change * clip[std::size_t(i)];
        left += (mixed - own) * (mixed - own);
        energy += own * own;
    }
    return energy > 0 ? left / energy : std::numeric_limits<double>::infinity();
}

void takeOut(std::vector<std::int32_t> *mix, const std::vector<std::int16_t> &clip, Change change,
             std::int64_t startFrame, std::int64_t fromFrame)
{
    for (auto i = std::size_t(fromFrame * channels); i < clip.size(); ++i) {
        const std::int64_t at = startFrame * channels + std::int64_t(i);
        if (at >= 0 && at < std::int64_t(mix->size()))
            (*mix)[std::size_t(at)] -= change * clip[i];
    }
}

// Whether the clip starts at startFrame: its first frames find the frame it
// starts at, and the stretch after them that it is this clip.
bool startsAt(const std::vector<std::int32_t> &mix, const std::vector<std::int16_t> &clip,
              std::int64_t startFrame, std::int64_t fromFrame, Mixing mixing)
{
    const double alignError = mixing == Mixing::rounded ? roundedAlignError : matchingError;
    return mismatch(mix, clip, starts, startFrame, fromFrame, alignFrames) < alignError
        && mismatch(mix, clip, starts, startFrame, fromFrame, matchFrames) < matchingError;
}

// The first frame, from fromFrame up to toFrame, from which the mix holds
// the note's clip negated: where its player stopped the note before its
// end, its rest having been taken out with it. -1 when there is none. A
// stop is seen only where the clip still sounds above a mix's rounding.
std::int64_t stopFrame(const std::vector<std::int32_t> &mix, const std::vector<std::int16_t> &clip,
                       const HeardNote &note, std::int64_t fromFrame, std::int64_t toFrame, Mixing mixing)
{
    const std::int64_t clipFrames = std::int64_t(clip.size()) / channels;
    // What is compared reaches past toFrame, where another sound may begin,
    // by no more than a clip's first frames are compared.
    const auto compared = [&](std::int64_t at) {
        return std::clamp(toFrame + alignFrames - at, alignFrames, stopFrames);
    };
    const auto fits = [&](std::int64_t at) {
        return mismatch(mix, clip, stopped, note.startFrame, at - note.startFrame, compared(at))
            < stopMatchingError;
    };
    // Whether a frame is nearer the clip's rest negated than nothing.
    const auto stoppedAt = [&](std::int64_t at) {
        double asStopped = 0;
        double asRinging = 0;
        for (std::int64_t channel = 0; channel < channels; ++channel) {
            const double left = mix[std::size_t(at * channels + channel)];
            const double own = clip[std::size_t((at - note.startFrame) * channels + channel)];
            asStopped += (left + own) * (left + own);
            asRinging += left * left;
        }
        return asStopped < asRinging;
    };
    const auto sounds = [&](std::int64_t at) {
        const auto begin = clip.begin() + (at - note.startFrame) * channels;
        return std::any_of(begin, begin + compared(at) * channels,
                           [level = stopLevel(mixing)](std::int16_t s) { return std::abs(int(s)) > level; });
    };
    const std::int64_t last = std::min(toFrame, note.startFrame + clipFrames - stopFrames);
    for (std::int64_t at = std::max(fromFrame, note.onsetFrame() + 1); at <= last;
         at = at == last ? last + 1 : std::min(at + stopFrames, last)) {
        if (!sounds(at) || !fits(at))
            continue;
        // What fits may begin a few frames before the stop, where the
        // clip's rest is still in the mix.
        while (at > note.onsetFrame() + 1 && stoppedAt(at - 1))
            --at;
        while (at < toFrame && !stoppedAt(at))
            ++at;
        return at;
    }
    return -1;
}

// Looks for notes heard before that their players stopped between fromFrame
// and toFrame, and puts each one's rest back into the mix; says whether it
// found one.
bool putBackStopped(std::vector<std::int32_t> *mix, std::vector<HeardNote> *heard, const ClipBank &clips,
                    std::int64_t fromFrame, std::int64_t toFrame, Mixing mixing)
{
    bool found = false;
    for (HeardNote &note : *heard) {
        if (note.clip == 0 || note.stopFrame >= 0)
            continue;
        const std::vector<std::int16_t> &clip = clips.clip(note.clip);
        note.stopFrame = stopFrame(*mix, clip, note, fromFrame, toFrame, mixing);
        if (note.stopFrame >= 0) {
            takeOut(mix, clip, stopped, note.startFrame, note.stopFrame - note.startFrame);
            found = true;
        }
    }
    return found;
}

} // namespace

std::vector<HeardNote> findNotes(const std::vector<std::int16_t> &recording, const ClipBank &clips,
                                 Mixing mixing)
{
    // Where each clip's sound begins, and, in a rounded mix, the earliest it
    // may seem to: the rounding can lift a frame still just under audible.
    const int earliestAudible = mixing == Mixing::rounded ? audible / 2 : audible;
    std::vector<std::int64_t> leads;
    std::vector<std::int64_t> earliestLeads;
    for (int note = 1; note <= clipCount; ++note) {
        leads.push_back(leadFrames(clips.clip(note), audible));
        earliestLeads.push_back(leadFrames(clips.clip(note), earliestAudible));
    }

    std::vector<std::int32_t> mix(recording.begin(), recording.end());
    std::vector<HeardNote> heard;
    std::int64_t searched = 0; // where the last sound began: stops before it are put back
    for (std::int64_t onset = firstAudible(mix, 0); onset >= 0;) {
        // A stop may be quieter than audible: it is looked for wherever a
        // sound begins, so that it does not spoil the match of that sound.
        if (putBackStopped(&mix, &heard, clips, searched, onset, mixing)) {
            onset = firstAudible(mix, searched);
            continue;
        }
        searched = onset;
        HeardNote found{0, onset, 0};
        for (int note = 1; note <= clipCount && found.clip == 0; ++note) {
            const std::vector<std::int16_t> &clip = clips.clip(note);
            const std::int64_t lead = leads[std::size_t(note - 1)];
            // The fewest frames lost that make a match: a clip's tone repeats
            // itself, so a later stretch of it may look nearly the same.
            for (std::int64_t from = earliestLeads[std::size_t(note - 1)]; from <= lead + mostLostFrames;
                 ++from) {
                if (startsAt(mix, clip, onset - from, from, mixing)) {
                    found = {note, onset - from, std::max<std::int64_t>(0, from - lead)};
                    break;
                }
            }
        }
        heard.push_back(found);
        if (found.clip > 0)
            takeOut(&mix, clips.clip(found.clip), starts, found.startFrame, onset - found.startFrame);
        onset = firstAudible(mix, found.clip > 0 ? onset : onset + skipFrames);
    }
    return heard;
}

Beat beatOf(const std::vector<HeardNote> &heard, const std::vector<std::size_t> &steps)
{
    Beat beat;
    for (std::size_t i = 1; i < heard.size(); ++i)
        beat.intervals.push_back(framesToMilliseconds(heard[i].onsetFrame() - heard[i - 1].onsetFrame())
                                 / double(steps.at(i) - steps.at(i - 1)));
    const std::size_t count = beat.intervals.size();
    if (count == 0)
        return beat;
    beat.mean = std::accumulate(beat.intervals.begin(), beat.intervals.end(), 0.0) / double(count);
    if (count < 2)
        return beat;
    double squares = 0;
    for (double interval : beat.intervals)
        squares += (interval - beat.mean) * (interval - beat.mean);
    beat.deviation = std::sqrt(squares / double(count - 1));
    return beat;
}
