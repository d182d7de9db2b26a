#include "clipengine.h"

#include "clipcache.h"
#include "mixer.h"
#include "outputchoice.h"
#include "soundoutput.h"

#include "clips.h"
#include "notes.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtPlugin>

#include <atomic>
#include <mutex>
#include <thread>

Q_IMPORT_PLUGIN(ClipServicePlugin)

namespace ClipEngine {
namespace {

// The output, once open, plays until the process ends: held here for as long.
std::atomic<SoundOutput *> output{nullptr};

// Every clip the melody can play, so that no note waits for its decoding
// and each lands on the frame of its play().
void decodeTheMelodysClips()
{
    for (int note = lowestPlayedNote; note <= highestPlayedNote; ++note) {
        QFile clip(QString::fromStdString(clipResourcePath(note)));
        if (clip.open(QIODevice::ReadOnly))
            ClipCache::shared().clip(QString::fromStdString(clipUrlText(note)), clip.readAll());
    }
}

} // namespace

void start()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // Neither on the window's thread: the output may wait on a server or a device.
        std::thread([] { output.store(openOutput(mixer()).release()); }).detach();
        std::thread(decodeTheMelodysClips).detach();
    });
}

Mixer &mixer()
{
    static auto *theMix = new Mixer; // the output's thread uses it until the process ends
    return *theMix;
}

} // namespace ClipEngine

bool preferClipEngine()
{
    // Qt reads the variable once, as the first player is made, and takes
    // the plugins it names in its order, each by the start of its key.
    constexpr char variable[] = "QT_MULTIMEDIA_PREFERRED_PLUGINS";
    if (qEnvironmentVariableIsEmpty(variable))
        qputenv(variable, ClipEngine::pluginKey);
    return QString::fromLocal8Bit(qgetenv(variable)).startsWith(QLatin1String(ClipEngine::pluginKey));
}

void useClipEngine()
{
    if (preferClipEngine())
        ClipEngine::start();
}
