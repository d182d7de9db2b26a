#include "outputchoice.h"

#include "silentoutput.h"

#ifdef __linux__
#include "alsaoutput.h"
#include "pulseoutput.h"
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

template <typename Output> std::unique_ptr<SoundOutput> opened(Mixer &mixer)
{
    auto output = std::make_unique<Output>();
    if (!output->open(mixer, answerTime))
        return nullptr;
    return output;
}

} // namespace

std::unique_ptr<SoundOutput> openOutput(Mixer &mixer)
{
#ifdef __linux__
    if (auto server = opened<PulseOutput>(mixer))
        return server;
    if (auto device = opened<AlsaOutput>(mixer))
        return device;
#endif
#ifdef _WIN32
    if (auto device = opened<WasapiOutput>(mixer))
        return device;
#endif
    return opened<SilentOutput>(mixer);
}
