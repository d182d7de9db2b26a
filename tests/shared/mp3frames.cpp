/*
 * Reads MPEG audio frame headers from raw bytes and steps from each frame to the next.
 * followFrames relies on readFrameHeader to reject what is no header and on length() for the next
 * offset. As length() gives 0 for all but MPEG-1 Layer III with a stated bitrate, only such frames
 * are listed.
 */
#include "mp3frames.h"

#include <array>

namespace {

// Layer III bitrates of MPEG-1, by the header's 4-bit index.
constexpr std::array<int, 16> mpeg1Layer3Kbps = {0,   32,  40,  48,  56,  64,  80,  96,
                                                 112, 128, 160, 192, 224, 256, 320, -1};
constexpr std::array<int, 3> mpeg1Rates = {44100, 48000, 32000};

} // namespace

int Mp3FrameHeader::length() const
{
    if (version != 1 || layer != 3 || bitrate <= 0)
        return 0;
    // A frame holds 1152 samples, hence 1152 / 8 = 144. At 128 kbit/s and 44100 Hz the division
    // gives 417 bytes, or 418 with padding.
    return 144 * bitrate * 1000 / sampleRate + (padding ? 1 : 0);
}

int Mp3FrameHeader::tagOffset() const
{
    const int sideInfo = version == 1 ? (channelMode == Mono ? 17 : 32)
                                      : (channelMode == Mono ? 9 : 17);
    return 4 + (crc ? 2 : 0) + sideInfo;
}

std::optional<Mp3FrameHeader> readFrameHeader(const QByteArray &data, int offset)
{
    if (offset < 0 || offset + 4 > data.size())
        return std::nullopt;
    // Without the unsigned cast, bytes from 0x80 up could turn negative and spoil the combined
    // bits.
    const auto byte = [&](int i) { return static_cast<unsigned char>(data[offset + i]); };
    const unsigned bits = unsigned(byte(0)) << 24 | unsigned(byte(1)) << 16
                          | unsigned(byte(2)) << 8 | unsigned(byte(3));
    if ((bits >> 21) != 0x7FF)
        return std::nullopt;

    const unsigned versionBits = (bits >> 19) & 3;
    const unsigned layerBits = (bits >> 17) & 3;
    const unsigned bitrateIndex = (bits >> 12) & 15;
    const unsigned rateIndex = (bits >> 10) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt; // reserved values

    Mp3FrameHeader header;
    header.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    header.layer = 4 - int(layerBits);
    // The bit is inverted: 0 means that a CRC follows.
    header.crc = ((bits >> 16) & 1) == 0;
    if (header.version == 1 && header.layer == 3)
        header.bitrate = mpeg1Layer3Kbps[bitrateIndex];
    header.sampleRate = mpeg1Rates[rateIndex] / (header.version == 1 ? 1 : header.version == 2 ? 2 : 4);
    header.padding = ((bits >> 9) & 1) != 0;
    header.channelMode = Mp3FrameHeader::ChannelMode((bits >> 6) & 3);
    return header;
}

std::vector<Mp3Frame> followFrames(const QByteArray &data, int offset)
{
    std::vector<Mp3Frame> frames;
    while (const std::optional<Mp3FrameHeader> header = readFrameHeader(data, offset)) {
        const int length = header->length();
        // A zero length must end the loop, as the offset would never advance. A frame that ends
        // exactly at the end of the data is kept.
        if (length == 0 || offset + length > data.size())
            break;
        frames.push_back({offset, *header});
        offset += length;
    }
    return frames;
}
