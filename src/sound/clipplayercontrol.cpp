/*
 * Carries QMediaPlayer's calls to the shared loader, cache and mix, and reports back through state
 * and status signals. setMedia() starts a load, clipLoaded() takes the result from the cache, and
 * startNote() hands it to the mix under this player's voice. play() may come before the clip is
 * ready: it records the moment, and clipLoaded() then starts the note. The end of a note is told
 * by a timer here, not by the mix.
 */
#include "clipplayercontrol.h"

#include "clipcache.h"
#include "clipengine.h"
#include "cliploader.h"
#include "mixer.h"

#include <QIODevice>
#include <QMediaTimeRange>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace {

// A number of its own for each control, by which the mix is told whose note to play, stop or
// change in level.
int newVoice()
{
    static std::atomic<int> voices{0};
    return voices++;
}

// Multiplied before dividing, to keep the milliseconds: at 44100 frames a second, 66150 frames
// give 1500.
qint64 millisecondsOf(const DecodedClip &clip)
{
    return clip.frames() * 1000 / DecodedClip::rate;
}

} // namespace

ClipPlayerControl::ClipPlayerControl(QObject *parent)
    : QMediaPlayerControl(parent)
    , voice(newVoice())
{
    ClipEngine::start();
    endOfClip.setSingleShot(true);
    connect(&endOfClip, &QTimer::timeout, this, &ClipPlayerControl::reachedEnd);
    connect(&ClipLoader::shared(), &ClipLoader::loaded, this, &ClipPlayerControl::clipLoaded);
}

// The mix outlives the player, so a note still ringing is stopped here.
ClipPlayerControl::~ClipPlayerControl()
{
    endNote();
}

qint64 ClipPlayerControl::duration() const
{
    return clip ? millisecondsOf(*clip) : 0;
}

qint64 ClipPlayerControl::position() const
{
    // Zero unless playing, also while play() waits for its clip. The clock may run past the clip
    // before the timer fires, hence the cap at the duration.
    if (playState != QMediaPlayer::PlayingState || !clip)
        return 0;
    return std::min(sincePlayed.elapsed(), duration());
}

void ClipPlayerControl::setPosition(qint64) {}

void ClipPlayerControl::setVolume(int volume)
{
    // Clamped before the comparison, so that 130 on a player already at 100 changes nothing and
    // emits nothing.
    volume = std::clamp(volume, 0, 100);
    if (volume == playerVolume)
        return;
    playerVolume = volume;
    levelChanged();
    emit volumeChanged(volume);
}

void ClipPlayerControl::setMuted(bool mute)
{
    if (mute == muted)
        return;
    muted = mute;
    levelChanged();
    emit mutedChanged(mute);
}

int ClipPlayerControl::level() const
{
    return muted ? 0 : playerVolume;
}

void ClipPlayerControl::levelChanged()
{
    // The note ringing now goes on at the new level.
    if (playState == QMediaPlayer::PlayingState && clip)
        ClipEngine::mixer().setLevel(voice, level(), std::chrono::steady_clock::now());
}

int ClipPlayerControl::bufferStatus() const
{
    return clip ? 100 : 0;
}

QMediaTimeRange ClipPlayerControl::availablePlaybackRanges() const
{
    return clip ? QMediaTimeRange(0, duration()) : QMediaTimeRange();
}

void ClipPlayerControl::setPlaybackRate(qreal) {}

// endNote() has to come first: it stops the note only while the state is still playing and the old
// clip is still held.
void ClipPlayerControl::setMedia(const QMediaContent &media, QIODevice *mediaStream)
{
    // A new clip ends the one this player plays, as a stream of its own would.
    endNote();
    setState(QMediaPlayer::StoppedState);
    content = media;
    stream = mediaStream;
    clip.reset();
    const QUrl url = media.request().url();
    key = url.toString();
    emit mediaChanged(content);
    emit durationChanged(0);
    if (media.isNull()) {
        key.clear();
        // An address that names nothing among the resources: QMediaPlayer
        // itself reports it and hands over no media.
        setStatus(QMediaPlayer::NoMedia);
        return;
    }
    setStatus(QMediaPlayer::LoadingMedia);
    // A clip already decoded needs no loader. An address with neither a stream nor a local file
    // takes the same path, and clipLoaded() reports the error if the cache has no clip for it.
    if (ClipCache::shared().decoded(key) || (!mediaStream && !url.isLocalFile())) {
        // Told on the next turn of the event loop, as Qt's backends tell it.
        QMetaObject::invokeMethod(this, [this, loadedKey = key] { clipLoaded(loadedKey); }, Qt::QueuedConnection);
    } else if (mediaStream) {
        // A resource: in memory, read at once.
        ClipLoader::shared().load(key, mediaStream->readAll());
    } else {
        ClipLoader::shared().loadFile(key, url.toLocalFile());
    }
}

// The loader's signal reaches every player, so other keys are passed over. The status check drops
// a second notice for a clip already taken or failed.
void ClipPlayerControl::clipLoaded(const QString &loadedKey)
{
    if (loadedKey != key || status != QMediaPlayer::LoadingMedia)
        return;
    clip = ClipCache::shared().decoded(key);
    if (!clip) {
        fail(tr("The clip %1 is no sound the player can play").arg(key));
        return;
    }
    emit durationChanged(duration());
    emit audioAvailableChanged(true);
    setStatus(QMediaPlayer::LoadedMedia);
    // play() was called while the clip was loading; its note starts now.
    if (playState == QMediaPlayer::PlayingState)
        startNote();
}

void ClipPlayerControl::play()
{
    if (status == QMediaPlayer::NoMedia || status == QMediaPlayer::InvalidMedia)
        return;
    // Before the new start: a note still ringing from an earlier play() is ended, and its timer
    // with it.
    endNote();
    // Both clocks are set even without a clip, since startNote() reads them when the clip arrives
    // later.
    playedAt = std::chrono::steady_clock::now();
    sincePlayed.start();
    setState(QMediaPlayer::PlayingState);
    if (clip)
        startNote();
}

void ClipPlayerControl::startNote()
{
    // The note belongs to the moment play was called, however long the
    // clip took to decode.
    ClipEngine::mixer().play(voice, clip, playedAt, level());
    // What remains counted from play(): a clip of 1500 ms that became ready 200 ms late leaves
    // 1300. If its whole length has passed, the timer gets 0 and fires from the event loop.
    const qint64 left = duration() - sincePlayed.elapsed();
    endOfClip.start(int(std::max<qint64>(left, 0)));
    setStatus(QMediaPlayer::BufferedMedia);
}

// Callers must do this before they change the state or drop the clip, as both decide whether the
// mix is told. The timer is stopped in either case, so no late reachedEnd() follows.
void ClipPlayerControl::endNote()
{
    endOfClip.stop();
    if (playState == QMediaPlayer::PlayingState && clip)
        ClipEngine::mixer().stop(voice, std::chrono::steady_clock::now());
}

void ClipPlayerControl::pause()
{
    if (playState != QMediaPlayer::PlayingState)
        return;
    endNote();
    setState(QMediaPlayer::PausedState);
}

void ClipPlayerControl::stop()
{
    if (playState == QMediaPlayer::StoppedState)
        return;
    endNote();
    setState(QMediaPlayer::StoppedState);
    // Without a clip the status stays as it is, so a load under way still passes the check in
    // clipLoaded().
    if (clip)
        setStatus(QMediaPlayer::LoadedMedia);
}

void ClipPlayerControl::reachedEnd()
{
    setState(QMediaPlayer::StoppedState);
    setStatus(QMediaPlayer::EndOfMedia);
}

void ClipPlayerControl::fail(const QString &why)
{
    setState(QMediaPlayer::StoppedState);
    emit error(QMediaPlayer::ResourceError, why);
    setStatus(QMediaPlayer::InvalidMedia);
}

// The member is set before the signal, so a slot that asks for state() gets the new value. An
// unchanged state is not announced again.
void ClipPlayerControl::setState(QMediaPlayer::State state)
{
    if (state == playState)
        return;
    playState = state;
    emit stateChanged(state);
}

void ClipPlayerControl::setStatus(QMediaPlayer::MediaStatus mediaStatus)
{
    if (mediaStatus == status)
        return;
    status = mediaStatus;
    emit mediaStatusChanged(mediaStatus);
}
