#include "notefinder.h"

#include "clips.h"
#include "soundserver.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Louder than any rounding left in the mix, quieter than any clip's attack.
constexpr int audible = 64;
// How much of a clip's start is compared: well within one 250 ms step.
constexpr std::int64_t matchFrames = 2048;
// A clip matches when what it leaves is this small against its own energy:
// the mix is exact, so a true match leaves next to nothing.
constexpr double matchingError = 1e-4;
// Past a sound that matches no clip, where to look for the next one.
constexpr std::int64_t skipFrames = SoundServer::rate / 10;
// The most of a clip's start a late stream may lose, and how much of the
// sound is compared to find out how much it lost.
constexpr std::int64_t mostLostFrames = SoundServer::rate / 10;
constexpr std::int64_t alignFrames = 32;
constexpr std::int64_t channels = SoundServer::channels;

std::int64_t firstAudible(const std::vector<std::int32_t> &samples, std::int64_t fromFrame)
{
    for (auto i = std::size_t(fromFrame * channels); i < samples.size(); ++i) {
        if (std::abs(samples[i]) > audible)
            return std::int64_t(i) / channels;
    }
    return -1;
}

std::int64_t leadFrames(const std::vector<std::int16_t> &clip)
{
    const auto loud = std::find_if(clip.begin(), clip.end(),
                                   [](std::int16_t s) { return std::abs(int(s)) > audible; });
    return std::int64_t(loud - clip.begin()) / channels;
}

// What is left of the mix's start at startFrame once the clip is taken out,
// against the clip's own energy there.
double mismatch(const std::vector<std::int32_t> &mix, const std::vector<std::int16_t> &clip,
                std::int64_t startFrame, std::int64_t fromFrame, std::int64_t frames)
{
    double left = 0;
    double energy = 0;
    const std::int64_t end = std::min(fromFrame + frames, std::int64_t(clip.size()) / channels);
    for (std::int64_t i = fromFrame * channels; i < end * channels; ++i) {
        const std::int64_t at = startFrame * channels + i;
        const double mixed = at >= 0 && at < std::int64_t(mix.size()) ? mix[std::size_t(at)] : 0;
        const double own = clip[std::size_t(i)];
        left += (mixed - own) * (mixed - own);
        energy += own * own;
    }
    return energy > 0 ? left / energy : std::numeric_limits<double>::infinity();
}

void takeOut(std::vector<std::int32_t> *mix, const std::vector<std::int16_t> &clip,
             std::int64_t startFrame, std::int64_t fromFrame)
{
    for (auto i = std::size_t(fromFrame * channels); i < clip.size(); ++i) {
        const std::int64_t at = startFrame * channels + std::int64_t(i);
        if (at >= 0 && at < std::int64_t(mix->size()))
            (*mix)[std::size_t(at)] -= clip[i];
    }
}

} // namespace

std::vector<HeardNote> findNotes(const std::vector<std::int16_t> &recording, const ClipBank &clips)
{
    std::vector<std::int64_t> leads;
    for (int note = 1; note <= clipCount; ++note)
        leads.push_back(leadFrames(clips.clip(note)));

    std::vector<std::int32_t> mix(recording.begin(), recording.end());
    std::vector<HeardNote> heard;
    for (std::int64_t onset = firstAudible(mix, 0); onset >= 0;) {
        HeardNote found{0, onset, 0};
        for (int note = 1; note <= clipCount && found.clip == 0; ++note) {
            const std::vector<std::int16_t> &clip = clips.clip(note);
            // The fewest frames lost that make a match: a clip's tone repeats
            // itself, so a later stretch of it may look nearly the same.
            for (std::int64_t lost = 0; lost <= mostLostFrames; ++lost) {
                const std::int64_t from = leads[std::size_t(note - 1)] + lost;
                if (mismatch(mix, clip, onset - from, from, alignFrames) < matchingError
                    && mismatch(mix, clip, onset - from, from, matchFrames) < matchingError) {
                    found = {note, onset - from, lost};
                    break;
                }
            }
        }
        heard.push_back(found);
        if (found.clip > 0)
            takeOut(&mix, clips.clip(found.clip), found.startFrame, onset - found.startFrame);
        onset = firstAudible(mix, found.clip > 0 ? onset : onset + skipFrames);
    }
    return heard;
}
