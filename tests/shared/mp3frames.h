#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// The fields of one MPEG audio frame header, as the header states them.
struct Mp3FrameHeader
{
    enum ChannelMode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

    int version = 0;      // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
    int layer = 0;        // 1, 2 or 3
    bool crc = false;     // a 16-bit CRC follows the header
    int bitrate = 0;      // kbit/s; 0 when free-format or not MPEG-1 Layer III
    int sampleRate = 0;   // Hz
    bool padding = false; // one extra byte in this frame
    ChannelMode channelMode = Stereo;

    // The frame's length in bytes, header included; 0 when not computable.
    int length() const;
    // Where a Xing, Info or VBRI tag would start, after the side information.
    int tagOffset() const;
};

// Reads the four header bytes at data[offset]; nothing when they are no header.
std::optional<Mp3FrameHeader> readFrameHeader(const QByteArray &data, int offset);

struct Mp3Frame
{
    int offset;
    Mp3FrameHeader header;
};

// Follows frames from `offset`, each one's length taken from its header,
// until bytes that are no header or a frame that would run past the end.
std::vector<Mp3Frame> followFrames(const QByteArray &data, int offset);
