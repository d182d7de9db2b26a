#pragma once

#include "decodedclip.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

// Every clip the players are given, decoded once per process with
// libmpg123 and shared by all of them. Any thread; a clip is decoded by the
// first thread that asks for it, outside the cache's lock, while others
// asking for the same clip wait for it.
class ClipCache
{
public:
    // The process's one cache.
    static ClipCache &shared();

    // The clip named `key` (its address), decoded from `mp3` the first time;
    // nullptr where the bytes do not decode to sound.
    std::shared_ptr<const DecodedClip> clip(const QString &key, const QByteArray &mp3);
    // The clip named `key` if it is decoded already, else nullptr.
    std::shared_ptr<const DecodedClip> decoded(const QString &key);
    // How many times a clip has been decoded, for the tests.
    int decodeCount() const;

    // The MP3 bytes as the mix's PCM, or nullptr where they are no MP3
    // of 44.1 kHz, mono or stereo, with sound in it.
    static std::shared_ptr<const DecodedClip> decode(const QByteArray &mp3);

private:
    struct Entry
    {
        bool ready = false;
        std::shared_ptr<const DecodedClip> clip;
    };

    mutable std::mutex lock;
    std::condition_variable decodedOne;
    std::map<QString, Entry> entries; // guarded by lock
    int decodes = 0; // guarded by lock
};
