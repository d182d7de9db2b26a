#pragma once

#include <QAudioFormat>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// Decodes a whole MP3 (a resource path too) to samples of the given format;
// on failure says why and returns what was decoded before.
std::vector<std::int16_t> decodeClip(const QString &path, const QAudioFormat &format, QString *whyNot);

// 16-bit stereo at 44.1 kHz: what the players hand the sound server.
QAudioFormat playerFormat();

// The program's piano clips, decoded the way its players decode them:
// 16-bit stereo at 44.1 kHz, interleaved left/right.
class ClipBank
{
public:
    // Decodes clips 1..52 from the compiled-in resources; on failure says why.
    bool load(QString *whyNot);
    // Clip n, 1-based as the program numbers its notes.
    const std::vector<std::int16_t> &clip(int note) const { return clips.at(std::size_t(note - 1)); }
    // Puts other samples in clip n's place: a damaged copy of the bank shows
    // that a check on the bank can fail.
    void replace(int note, std::vector<std::int16_t> samples)
    {
        clips.at(std::size_t(note - 1)) = std::move(samples);
    }

private:
    std::vector<std::vector<std::int16_t>> clips;
};
