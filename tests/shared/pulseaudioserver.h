#pragma once

#include "soundserver.h"

#include <QTemporaryDir>

// A private PulseAudio daemon. Like a desktop's, it hands its clients sound
// in shared memory.
class PulseAudioServer : public SoundServer
{
public:
    PulseAudioServer();
    ~PulseAudioServer() override;
    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    // False where there is no pulseaudio to start or no parec to record it.
    static bool installed();
    bool start(QString *whyNot) override;
    QString address() const override;
    double cpuMilliseconds() const override;
    QProcessEnvironment environment() const override;
    qint64 processId() const override { return daemon.processId(); }
    // The null sink mixes blocks as long as the shortest latency its clients
    // ask for and hands each to its monitor at once, up to a block before it
    // plays: 5 ms blocks place the recording to within a few milliseconds
    // (50 ms blocks put it some 30 ms early). The players' streams hold far
    // more, so they keep up.
    int recordingBlockMilliseconds() const override { return 5; }

private:
    QTemporaryDir dir;
    QProcess daemon;
};
