#pragma once

#include <QProcess>
#include <QString>

class SoundServer;

// Counts the playback streams that clients open on a sound server that
// speaks PulseAudio's protocol (PulseAudio itself, or pipewire-pulse), as
// the server announces them to a `pactl subscribe` listening from start().
class StreamCounter
{
public:
    explicit StreamCounter(const SoundServer &server);
    ~StreamCounter();
    StreamCounter(const StreamCounter &) = delete;
    StreamCounter &operator=(const StreamCounter &) = delete;

    // Returns once the server announces its events to the counter; on
    // failure says why.
    bool start(QString *whyNot);
    // The playback streams opened since start(), as far as the server has
    // announced them by now.
    int opened();
    // The playback streams ended since start() that the server has announced
    // so far, without waiting for more.
    int ended();

private:
    void readEvents(int quietMilliseconds);

    QString address;
    QProcess listener;
    QByteArray pending;
    int clients = 0;
    int streams = 0;
    int endedStreams = 0;
};
