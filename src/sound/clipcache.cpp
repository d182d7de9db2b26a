/*
 * Turns MP3 bytes into 16-bit PCM with libmpg123 and keeps one result per key. The first caller of
 * clip() for a key files an unready entry, decodes with the lock released, then stores the result
 * and wakes those waiting on the condition variable. decoded() looks only at finished entries and
 * does not wait for a decoding. A failed decode is stored as a null clip, so later calls with that
 * key get null without another try.
 */
#include "clipcache.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>

namespace {

// mpg123 reads the clip from memory; this handle goes with its scope.
struct Decoder
{
    mpg123_handle *handle = nullptr;
    Decoder()
    {
        int failure = MPG123_OK;
        handle = mpg123_new(nullptr, &failure);
    }
    ~Decoder()
    {
        if (handle)
            mpg123_delete(handle);
    }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
};

bool libraryReady()
{
    // Before libmpg123 1.27, mpg123_init must come first, once per process.
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

// Halves a stereo clip whose two sides match throughout: samples 5 5 7 7 become 5 7 and sides
// becomes 1. A single differing pair leaves the clip as it was.
void keepOneSideIfBothAreTheSame(DecodedClip &clip)
{
    std::vector<std::int16_t> &samples = clip.samples;
    if (clip.sides != DecodedClip::channels)
        return;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        if (samples[i] != samples[i + 1])
            return;
    }
    // Done in place: the read index 2 * i is never behind the write index i, so no sample is
    // overwritten before it is read.
    for (std::size_t i = 0; 2 * i < samples.size(); ++i)
        samples[i] = samples[2 * i];
    samples.resize(samples.size() / 2);
    clip.sides = 1;
}

} // namespace

ClipCache &ClipCache::shared()
{
    static auto *cache = new ClipCache; // lives as long as the process: the output's thread reads its clips
    return *cache;
}

std::shared_ptr<const DecodedClip> ClipCache::decode(const QByteArray &mp3)
{
    if (!libraryReady() || mp3.isEmpty())
        return nullptr;
    Decoder decoder;
    mpg123_handle *handle = decoder.handle;
    if (!handle)
        return nullptr;
    mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET, 0);
    // Only the mix's own rate and sample format: nothing is resampled.
    mpg123_format_none(handle);
    // The whole clip is fed in one go, which is why the loop below can take MPG123_NEED_MORE as
    // the end of the sound.
    if (mpg123_format(handle, DecodedClip::rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK
        || mpg123_open_feed(handle) != MPG123_OK
        || mpg123_feed(handle, reinterpret_cast<const unsigned char *>(mp3.constData()), std::size_t(mp3.size()))
            != MPG123_OK)
        return nullptr;

    auto clip = std::make_shared<DecodedClip>();
    int channels = 0;
    std::vector<unsigned char> block(mpg123_outblock(handle));
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(handle, block.data(), block.size(), &done);
        // The format is announced before the samples it applies to, so channels is set by the time
        // samples are kept.
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int encoding = 0;
            mpg123_getformat(handle, &rate, &channels, &encoding);
            continue;
        }
        if (done > 0 && channels > 0) {
            if (clip->samples.empty())
                clip->sides = channels;
            if (channels != clip->sides)
                return nullptr; // a stream that changes between mono and stereo: no clip of ours
            // done counts bytes, and samples counts both sides: 4608 bytes of stereo are 2304
            // samples, or 1152 frames.
            const std::size_t samples = done / sizeof(std::int16_t);
            const std::size_t at = clip->samples.size();
            clip->samples.resize(at + samples);
            std::memcpy(clip->samples.data() + at, block.data(), samples * sizeof(std::int16_t));
        }
        if (result == MPG123_OK)
            continue;
        // All that was fed is decoded (NEED_MORE) or the stream ended; any
        // other answer is a stream that does not decode.
        if (result != MPG123_NEED_MORE && result != MPG123_DONE)
            return nullptr;
        break;
    }
    if (clip->samples.empty())
        return nullptr;
    keepOneSideIfBothAreTheSame(*clip);
    // Growing block by block can leave spare capacity, which the cache would otherwise hold for as
    // long as the clip.
    clip->samples.shrink_to_fit();
    return clip;
}

std::shared_ptr<const DecodedClip> ClipCache::clip(const QString &key, const QByteArray &mp3)
{
    {
        std::unique_lock<std::mutex> guard(lock);
        auto found = entries.find(key);
        if (found != entries.end()) {
            // The iterator outlasts the wait, though the lock is released meanwhile: inserting
            // into a std::map invalidates none, and entries are not erased.
            decodedOne.wait(guard, [&] { return found->second.ready; });
            return found->second.clip;
        }
        // Filed before the lock is released, so that a second caller with this key finds the entry
        // and waits instead of decoding too.
        entries.emplace(key, Entry());
        ++decodes;
    }
    std::shared_ptr<const DecodedClip> decodedClip = decode(mp3);
    {
        const std::lock_guard<std::mutex> guard(lock);
        Entry &entry = entries[key];
        entry.clip = decodedClip;
        entry.ready = true;
    }
    decodedOne.notify_all();
    return decodedClip;
}

std::shared_ptr<const DecodedClip> ClipCache::decoded(const QString &key)
{
    const std::lock_guard<std::mutex> guard(lock);
    auto found = entries.find(key);
    // Null means either not ready yet or ready but undecodable; the caller cannot tell the two
    // apart here.
    return found != entries.end() && found->second.ready ? found->second.clip : nullptr;
}

int ClipCache::decodeCount() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return decodes;
}
