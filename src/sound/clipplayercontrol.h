#pragma once

#include "decodedclip.h"

#include <QElapsedTimer>
#include <QMediaContent>
#include <QMediaPlayerControl>
#include <QTimer>

#include <chrono>
#include <memory>

// One player's side of the engine. It only translates: setMedia finds the
// clip (decoded once per process, off the window's thread), play hands it
// to the mix with the moment play was called, and the player hears state,
// media status and errors in the order Qt's own backends send them. Used
// on the players' thread only, and never waits there.
class ClipPlayerControl : public QMediaPlayerControl
{
    Q_OBJECT

public:
    explicit ClipPlayerControl(QObject *parent = nullptr);
    ~ClipPlayerControl() override;

    QMediaPlayer::State state() const override { return playState; }
    QMediaPlayer::MediaStatus mediaStatus() const override { return status; }
    qint64 duration() const override;
    qint64 position() const override;
    void setPosition(qint64 position) override;
    int volume() const override { return playerVolume; }
    void setVolume(int volume) override;
    bool isMuted() const override { return muted; }
    void setMuted(bool mute) override;
    int bufferStatus() const override;
    bool isAudioAvailable() const override { return bool(clip); }
    bool isVideoAvailable() const override { return false; }
    bool isSeekable() const override { return false; }
    QMediaTimeRange availablePlaybackRanges() const override;
    qreal playbackRate() const override { return 1; }
    void setPlaybackRate(qreal rate) override;
    QMediaContent media() const override { return content; }
    const QIODevice *mediaStream() const override { return stream; }
    void setMedia(const QMediaContent &media, QIODevice *stream) override;
    void play() override;
    void pause() override;
    void stop() override;

private:
    void clipLoaded(const QString &key);
    void startNote();
    void endNote();
    void reachedEnd();
    void setState(QMediaPlayer::State state);
    void setStatus(QMediaPlayer::MediaStatus status);
    void fail(const QString &why);
    // The player's volume as the mix's level of its notes.
    int level() const;
    void levelChanged();

    const int voice;
    QMediaContent content;
    const QIODevice *stream = nullptr;
    QString key; // the clip's address while it loads or plays
    std::shared_ptr<const DecodedClip> clip;
    QMediaPlayer::State playState = QMediaPlayer::StoppedState;
    QMediaPlayer::MediaStatus status = QMediaPlayer::NoMedia;
    std::chrono::steady_clock::time_point playedAt;
    QElapsedTimer sincePlayed;
    QTimer endOfClip;
    int playerVolume = 100;
    bool muted = false;
};
