#include "clipengine.h"

#include "clipcache.h"
#include "mixer.h"
#include "outputchoice.h"
#include "soundoutput.h"

#include "clips.h"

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

std::atomic<SoundOutput *> openedOutput{nullptr};

// The first clip the window's warm-up used to prepare, so that its decoding
// is not the first note's.
void decodeFirstClip()
{
    QFile clip(QString::fromStdString(clipResourcePath(1)));
    if (clip.open(QIODevice::ReadOnly))
        ClipCache::shared().clip(QString::fromStdString(clipUrlText(1)), clip.readAll());
}

} // namespace

void start()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // Both may wait on a server or a device: never on the window's thread.
        // The output, once open, plays until the process ends.
        std::thread([] {
            decodeFirstClip();
            openedOutput.store(openOutput(mixer()).release());
        }).detach();
    });
}

Mixer &mixer()
{
    static auto *theMix = new Mixer; // the output's thread uses it until the process ends
    return *theMix;
}

const char *outputName()
{
    SoundOutput *output = openedOutput.load();
    return output ? output->name() : nullptr;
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
