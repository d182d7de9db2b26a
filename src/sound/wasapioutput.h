#pragma once

#include "soundoutput.h"
#include "streamclock.h"

#include <windows.h>

#include <cstdint>
#include <thread>

struct IAudioClient;
struct IAudioClock;
struct IAudioRenderClient;
struct IMMDeviceEnumerator;

// The mix as one WASAPI shared-mode stream on Windows' default playback
// device, 44.1 kHz 16-bit stereo (converted by Windows where the device
// mixes in another format), played on a thread of the output's own that
// the device wakes once a period. A note is placed a fixed latency after
// its play() on the stream's timeline (StreamClock, from IAudioClock's
// positions), never before the first frame not yet handed to the device;
// the stream is written at most two periods and a little ahead of the
// device (its buffer where that is less, and the whole buffer as it
// starts), as what is queued is the notes' latency, and a device that stops
// reading holds no growing queue. Two seconds after the last note has
// rung out the stream rests, stopped, until the next note. When the device goes
// (AUDCLNT_E_DEVICE_INVALIDATED) or another becomes the default, the
// stream is opened anew on the default device; while there is none, the
// notes are dropped as they come and the output looks for one once a
// second.
class WasapiOutput : public SoundOutput
{
public:
    WasapiOutput();
    ~WasapiOutput() override;
    WasapiOutput(const WasapiOutput &) = delete;
    WasapiOutput &operator=(const WasapiOutput &) = delete;

    // False only where Windows has no device API at all; with no device
    // yet, true, and the output waits for one.
    bool open(Mixer &mixer, std::chrono::milliseconds bound) override;
    void notesWaiting() override;

private:
    class DefaultDeviceWatch;

    // All of these run on the output's thread.
    void run();
    void openOrRetry();
    bool openStream();
    bool play();
    void rest();
    bool initialise(DWORD extraFlags);
    void closeStream();
    bool serve();
    bool takeTiming();
    void dropNotes();

    Mixer *mixer = nullptr;
    std::thread thread;
    HANDLE stopRequested = nullptr;
    HANDLE notesHandedOver = nullptr;
    HANDLE defaultDeviceChanged = nullptr;
    HANDLE deviceWants = nullptr; // set by the device each period
    HANDLE started = nullptr;
    bool haveDeviceApi = false; // written before `started` is set

    // The output's thread only.
    IMMDeviceEnumerator *enumerator = nullptr;
    DefaultDeviceWatch *watch = nullptr;
    IAudioClient *client = nullptr;
    IAudioRenderClient *render = nullptr;
    IAudioClock *audioClock = nullptr;
    StreamClock clock;
    std::uint64_t positionFrequency = 0;
    std::uint32_t bufferFrames = 0;
    std::int64_t periodFrames = 0;
    std::int64_t fillFrames = 0; // how far ahead of the device the stream is kept
    std::int64_t latencyFrames = 0;
    std::int64_t written = 0; // frames handed to the device
    UINT64 lastPosition = 0; // the device's last position reported to the clock
    int behindReports = 0; // reports running far behind the clock's line
    bool resting = false; // opened, but stopped until the next note
    ULONGLONG retryAt = 0; // when a missing device is looked for again (GetTickCount64)
};
