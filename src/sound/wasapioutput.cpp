#include "wasapioutput.h"

#include "decodedclip.h"
#include "mixer.h"

#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>

namespace {

// The buffer asked of Windows; the device wakes the output once a period,
// some 10 ms.
constexpr REFERENCE_TIME bufferDuration = 200000; // 100 ns units: 20 ms
// How far ahead of the device the stream is kept, at most, beyond two
// periods: what is queued is the notes' latency, and a device whose buffer
// is more than that (Wine's is three periods) would only add to it.
constexpr std::int64_t fillMarginFrames = 5 * DecodedClip::rate / 1000;
// How long after a hand-over the output's thread has placed the note, at
// most as a rule: the device's queue is the latency, and this more (a whole
// period more put each note 20 ms later under Wine).
constexpr std::int64_t placingFrames = 3 * DecodedClip::rate / 1000;
// How often a missing or failing device is looked for again.
constexpr DWORD retryMilliseconds = 1000;
// How long the output's thread sleeps at most, to take the device's timing.
constexpr DWORD idleMilliseconds = 200;
// The stream rests this long after the last note has rung out, as the
// Linux stream does, and starts again with the next note.
constexpr std::int64_t restAfterFrames = 2 * DecodedClip::rate;

constexpr std::int64_t framesOf(REFERENCE_TIME duration)
{
    return duration * DecodedClip::rate / 10000000;
}

template <typename Interface> void release(Interface *&pointer)
{
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

} // namespace

// Tells the output's thread that the default playback device changed. Called
// by Windows on a thread of its own; only sets an event. Owned by the output.
class WasapiOutput::DefaultDeviceWatch final : public IMMNotificationClient
{
public:
    explicit DefaultDeviceWatch(HANDLE event)
        : changed(event)
    {
    }

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override
    {
        if (flow == eRender && role == eConsole)
            SetEvent(changed);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **object) override
    {
        if (id == __uuidof(IUnknown) || id == __uuidof(IMMNotificationClient)) {
            *object = static_cast<IMMNotificationClient *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

private:
    HANDLE changed;
    std::atomic<ULONG> references{1};
};

WasapiOutput::WasapiOutput()
    : stopRequested(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , notesHandedOver(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , defaultDeviceChanged(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , deviceWants(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , started(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    , clock(DecodedClip::rate)
{
}

WasapiOutput::~WasapiOutput()
{
    if (thread.joinable()) {
        SetEvent(stopRequested);
        thread.join();
    }
    for (HANDLE event : {stopRequested, notesHandedOver, defaultDeviceChanged, deviceWants, started})
        CloseHandle(event);
}

bool WasapiOutput::open(Mixer &mix, std::chrono::milliseconds bound)
{
    mixer = &mix;
    thread = std::thread(&WasapiOutput::run, this);
    // A device that does not open within the bound goes on opening on the
    // output's thread; the notes meanwhile are dropped.
    WaitForSingleObject(started, DWORD(bound.count()));
    if (WaitForSingleObject(started, 0) == WAIT_OBJECT_0 && !haveDeviceApi) {
        thread.join();
        return false;
    }
    return true;
}

// Any thread.
void WasapiOutput::notesWaiting()
{
    SetEvent(notesHandedOver);
}

void WasapiOutput::run()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DWORD taskIndex = 0;
    HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &taskIndex);
    haveDeviceApi = SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
        __uuidof(IMMDeviceEnumerator), reinterpret_cast<void **>(&enumerator)));
    if (haveDeviceApi) {
        mixer->attach(this);
        watch = new DefaultDeviceWatch(defaultDeviceChanged);
        enumerator->RegisterEndpointNotificationCallback(watch);
        openOrRetry();
    }
    SetEvent(started);
    while (haveDeviceApi) {
        const HANDLE events[] = {stopRequested, defaultDeviceChanged, notesHandedOver, deviceWants};
        const bool playing = client && !resting;
        const ULONGLONG now = GetTickCount64();
        const DWORD woken = WaitForMultipleObjects(playing ? 4 : 3, events, FALSE,
            client ? idleMilliseconds : DWORD(retryAt > now ? retryAt - now : 0));
        if (woken == WAIT_OBJECT_0)
            break;
        if (client && resting && woken == WAIT_TIMEOUT)
            continue;
        if (woken == WAIT_OBJECT_0 + 1 || (client && !(resting ? play() : serve()))) {
            closeStream();
            openOrRetry();
        } else if (!client) {
            // The notes of a tune wake the output four times a second: the
            // device is looked for again between them, not only once they end.
            dropNotes();
            if (GetTickCount64() >= retryAt)
                openOrRetry();
        }
    }
    closeStream();
    if (haveDeviceApi) {
        mixer->attach(nullptr);
        enumerator->UnregisterEndpointNotificationCallback(watch);
        delete watch;
        release(enumerator);
    }
    if (task)
        AvRevertMmThreadCharacteristics(task);
    CoUninitialize();
}

bool WasapiOutput::initialise(DWORD extraFlags)
{
    IMMDevice *device = nullptr;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)))
        return false;
    const HRESULT activated = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
        reinterpret_cast<void **>(&client));
    release(device);
    if (FAILED(activated))
        return false;
    WAVEFORMATEX format {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = DecodedClip::channels;
    format.nSamplesPerSec = DecodedClip::rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST | extraFlags;
    if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, bufferDuration, 0, &format, nullptr))) {
        release(client);
        return false;
    }
    return true;
}

void WasapiOutput::openOrRetry()
{
    if (!openStream())
        retryAt = GetTickCount64() + retryMilliseconds;
}

bool WasapiOutput::openStream()
{
    // A device that mixes in another format gets Windows' own conversion.
    if (!initialise(0)
        && !initialise(AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY))
        return false;
    REFERENCE_TIME period = 0;
    UINT32 frames = 0;
    UINT64 frequency = 0;
    if (FAILED(client->SetEventHandle(deviceWants)) || FAILED(client->GetBufferSize(&frames))
        || FAILED(client->GetDevicePeriod(&period, nullptr))
        || FAILED(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void **>(&render)))
        || FAILED(client->GetService(__uuidof(IAudioClock), reinterpret_cast<void **>(&audioClock)))
        || FAILED(audioClock->GetFrequency(&frequency)) || frequency == 0) {
        closeStream();
        return false;
    }
    bufferFrames = frames;
    positionFrequency = frequency;
    periodFrames = framesOf(period);
    fillFrames = std::min(std::int64_t(bufferFrames), 2 * periodFrames + fillMarginFrames);
    // A note lands after all that is queued ahead of it and a moment to be
    // placed in: at first the fill, then what serve() measures.
    latencyFrames = fillFrames + placingFrames;
    // The notes handed over while no stream played are not heard late.
    dropNotes();
    resting = true;
    return true;
}

// Starts the resting stream for the notes handed over. False when the
// stream is gone.
bool WasapiOutput::play()
{
    written = 0;
    clock.reset();
    mixer->forgetPlaced();
    if (!serve() || FAILED(client->Start()))
        return false;
    resting = false;
    return true;
}

// Stops the stream once nothing rings; Windows (and Wine) then play nothing
// and wake no thread.
void WasapiOutput::rest()
{
    client->Stop();
    client->Reset();
    resting = true;
}

void WasapiOutput::closeStream()
{
    if (client)
        client->Stop();
    release(audioClock);
    release(render);
    release(client);
    mixer->forgetPlaced();
}

void WasapiOutput::dropNotes()
{
    mixer->place([](Mixer::Clock::time_point) { return std::int64_t(0); }, 0);
    mixer->forgetPlaced();
}

bool WasapiOutput::takeTiming()
{
    UINT64 position = 0;
    UINT64 positionTime = 0; // 100 ns units of the performance counter
    if (FAILED(audioClock->GetPosition(&position, &positionTime)))
        return false;
    const auto now = Mixer::Clock::now();
    if (written == 0) {
        // Not started: the stream's first frame plays about now.
        clock.report(now, 0);
        lastPosition = position;
        behindReports = 0;
        return true;
    }
    // Wine's device moves a period at a time and says where it is as of
    // the call, not of its last move: a position it has shown before is
    // that much older, and taken at a note's hand-over it put the line up
    // to a period early, and the note with it.
    if (position == lastPosition)
        return true;
    lastPosition = position;
    LARGE_INTEGER counter;
    LARGE_INTEGER counterFrequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&counterFrequency);
    const std::int64_t ticks = counter.QuadPart;
    const std::int64_t perSecond = counterFrequency.QuadPart;
    const std::int64_t nowTime = ticks / perSecond * 10000000 + ticks % perSecond * 10000000 / perSecond;
    const auto age = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(nowTime - std::int64_t(positionTime));
    const auto frame = std::int64_t(position * DecodedClip::rate / positionFrequency);
    const auto at = now - std::chrono::duration_cast<Mixer::Clock::duration>(age);
    // A device whose thread was late catches up within a period or two; one
    // that ran dry stays behind, and a position half a period behind the
    // line three times running sets it anew.
    behindReports = clock.frameAt(at) - frame > periodFrames / 2 ? behindReports + 1 : 0;
    if (behindReports >= 3)
        clock.reset();
    clock.report(at, frame);
    return true;
}

// Places the notes handed over and keeps the device's buffer full. False
// when the stream is gone.
bool WasapiOutput::serve()
{
    if (!takeTiming())
        return false;
    mixer->place([this](Mixer::Clock::time_point at) { return clock.frameAt(at) + latencyFrames; }, written);
    UINT32 padding = 0;
    if (FAILED(client->GetCurrentPadding(&padding)))
        return false;
    // A stream that starts gets the whole buffer, as much as Wine's
    // PulseAudio stream may want before it plays at all; a note handed over
    // within its first period then lands up to the rest of it late.
    const bool starting = written == 0;
    const std::int64_t fill = starting ? std::int64_t(bufferFrames) : fillFrames;
    if (padding >= fill)
        return true;
    const auto room = UINT32(fill - padding);
    BYTE *data = nullptr;
    if (FAILED(render->GetBuffer(room, &data)))
        return false;
    mixer->mix(written, reinterpret_cast<std::int16_t *>(data), room);
    if (FAILED(render->ReleaseBuffer(room, 0)))
        return false;
    written += room;
    mixer->forgetBefore(written);
    // The latency only grows, and so stays fixed once the queue is known.
    if (!starting)
        latencyFrames = std::max(latencyFrames, written - clock.frameAt(Mixer::Clock::now()) + placingFrames);
    if (mixer->placedCount() == 0 && written - mixer->soundEnd() > restAfterFrames)
        rest();
    return true;
}
