#include "outputchoice.h"

#include "silentoutput.h"

#ifdef __linux__
#include "alsaoutput.h"
#include "mixer.h"
#include "pulseoutput.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#endif
#ifdef _WIN32
#include "wasapioutput.h"
#endif

#include <chrono>

namespace {

// A server or device that plays at all plays within this time; one that
// does not (a hung server, PipeWire with nothing to link its streams) is
// passed over.
constexpr std::chrono::milliseconds answerTime{1000};

template <typename Output> std::unique_ptr<Output> opened(Mixer &mixer)
{
    auto output = std::make_unique<Output>();
    if (!output->open(mixer, answerTime))
        return nullptr;
    return output;
}

#ifdef __linux__

// The mix through ALSA's default device, or in silence where there is none,
// until a sound server answers; then through the server, for good, since
// its output finds the server again by itself whatever it does. A server
// is looked for even while the device plays: ALSA's default is routed to
// the server only if one ran when the program first opened it, and
// otherwise holds a card the server would take; a stream of the server's
// own is the one its mixer shows and the one that comes back after a
// restart. The looking has a thread of its own, so that no note and no
// player waits on it.
class ServerSeekingOutput : public SoundOutput
{
public:
    // A server is looked for this often while notes are played.
    static constexpr std::chrono::seconds lookEvery{2};

    bool open(Mixer &mix, std::chrono::milliseconds) override
    {
        mixer = &mix;
        if (auto alsa = opened<AlsaOutput>(mix)) {
            device = alsa.get();
            fallback = std::move(alsa);
        } else {
            fallback = opened<SilentOutput>(mix);
        }
        mixer->attach(this);
        std::thread([this] { look(); }).detach();
        return true;
    }

    // Any thread, whoever hands the mixer a note: tells the looking thread.
    void notesWaiting() override
    {
        fallback->notesWaiting();
        {
            const std::lock_guard<std::mutex> guard(lock);
            notesPlayed = true;
        }
        played.notify_one();
    }

private:
    // The looking thread.
    void look()
    {
        do {
            std::this_thread::sleep_for(lookEvery);
            std::unique_lock<std::mutex> guard(lock);
            played.wait(guard, [this] { return notesPlayed; });
            notesPlayed = false;
        } while (!movedToServer());
    }

    // The looking thread: whether the mix now plays through a server.
    bool movedToServer()
    {
        if (devicePlays()) {
            // The device plays on until a server is known to answer.
            Mixer trial;
            if (!opened<PulseOutput>(trial))
                return false;
            device->stop();
        }
        // The mixer is this thread's until the server's output takes it: the
        // notes no output has placed are let go, as the server's output lets
        // go of those played while its server is gone.
        mixer->place([](Mixer::Clock::time_point) { return std::int64_t(0); }, 0);
        mixer->forgetPlaced();
        server = opened<PulseOutput>(*mixer);
        if (server)
            return true;
        // The server went again in the meantime.
        if (device)
            deviceStopped = !device->open(*mixer, answerTime);
        mixer->attach(this);
        return false;
    }

    bool devicePlays() const { return device && !deviceStopped; }

    Mixer *mixer = nullptr;
    // Where the mix plays until a server answers: the device, or silence.
    // Neither goes, since a note handed over may still be telling it.
    std::unique_ptr<SoundOutput> fallback;
    AlsaOutput *device = nullptr; // the fallback, if it is the device
    bool deviceStopped = false;
    std::unique_ptr<PulseOutput> server;
    std::mutex lock;
    std::condition_variable played;
    bool notesPlayed = false; // guarded by lock
};

#endif

} // namespace

std::unique_ptr<SoundOutput> openOutput(Mixer &mixer)
{
#ifdef __linux__
    if (auto server = opened<PulseOutput>(mixer))
        return server;
    return opened<ServerSeekingOutput>(mixer);
#else
#ifdef _WIN32
    if (auto device = opened<WasapiOutput>(mixer))
        return device;
#endif
    return opened<SilentOutput>(mixer);
#endif
}
