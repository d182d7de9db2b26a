/*
 * Decodes the numbered clips one after another into 16-bit samples held in memory.
 * ClipBank::load() runs decodeClip() with playerFormat() for each and stops at the first failure.
 * An error shows only as text in whyNot, so the string must be empty when load() is called.
 */
#include "clipbank.h"

#include "clips.h"
#include "soundformat.h"

#include <QAudioDecoder>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace {

// Only a guard against a stuck pipeline; decoding takes a fraction of it.
constexpr int decodeMilliseconds = 10000;

} // namespace

QAudioFormat playerFormat()
{
    QAudioFormat format;
    format.setSampleRate(soundRate);
    format.setChannelCount(soundChannels);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    return format;
}

std::vector<std::int16_t> decodeClip(const QString &path, const QAudioFormat &format, QString *whyNot)
{
    std::vector<std::int16_t> samples;
    // Declared before the decoder so that it outlives it: the decoder reads from the file without
    // owning it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *whyNot = path + QStringLiteral(": ") + file.errorString();
        return samples;
    }
    QAudioDecoder decoder;
    decoder.setAudioFormat(format);
    decoder.setSourceDevice(&file);

    // The decoder answers by signals, so a local loop runs until it finishes, fails or times out.
    // Samples gathered before a failure are still returned.
    QEventLoop loop;
    QObject::connect(&decoder, &QAudioDecoder::bufferReady, &loop, [&] {
        const QAudioBuffer buffer = decoder.read();
        const auto *data = buffer.constData<std::int16_t>();
        // sampleCount() counts the samples of all channels, so the interleaved data is copied
        // whole.
        samples.insert(samples.end(), data, data + buffer.sampleCount());
    });
    QObject::connect(&decoder, &QAudioDecoder::finished, &loop, &QEventLoop::quit);
    QObject::connect(&decoder, QOverload<QAudioDecoder::Error>::of(&QAudioDecoder::error), &loop,
                     [&] {
                         *whyNot = path + QStringLiteral(": ") + decoder.errorString();
                         loop.quit();
                     });
    QTimer::singleShot(decodeMilliseconds, &loop, [&] {
        *whyNot = path + QStringLiteral(": decoding took too long");
        loop.quit();
    });
    decoder.start();
    loop.exec();
    return samples;
}

bool ClipBank::load(QString *whyNot)
{
    clips.assign(clipCount, {});
    for (int note = 1; note <= clipCount; ++note) {
        // Notes count from 1 and slots from 0: note 1 fills clips[0].
        std::vector<std::int16_t> &clip = clips[std::size_t(note - 1)];
        clip = decodeClip(QString::fromStdString(clipResourcePath(note)), playerFormat(), whyNot);
        if (!whyNot->isEmpty())
            return false;
        if (clip.empty()) {
            *whyNot = QStringLiteral("clip %1 decoded to nothing").arg(note);
            return false;
        }
    }
    return true;
}
