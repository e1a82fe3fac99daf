#pragma once
// The body of a sound frame (after its "SND" tag):
//
//   offset 0  flags       8 bits (0x40 squelched, 0x80 samples little-endian; others: 0x01
//                         passband change, 0x02 ADC overflow, 0x04 new frequency, 0x08 IQ,
//                         0x10 compressed, 0x20 restart)
//   offset 1  sequence    32 bits, little-endian
//   offset 5  S-meter     16 bits, big-endian; dBm = value * 0.1 - 127
//   offset 7  samples     16-bit signed mono, big-endian unless flag 0x80 is set
//
// The samples are turned into little-endian once, here; everything downstream (sound output,
// play-through, UDP audio, WAV, the quiet test) reads little-endian samples.

#include <QByteArrayView>
#include <cstdint>
#include <span>
#include <vector>

namespace vp {

constexpr int kSoundHeaderBytes = 7;
constexpr uint8_t kSoundFlagSquelched = 0x40;
constexpr uint8_t kSoundFlagLittleEndian = 0x80;

struct SoundFrameHeader {
    uint8_t flags = 0;
    uint32_t sequence = 0;
    uint16_t sMeterRaw = 0;
    int64_t sampleCount = 0; // whole samples in the body; a spare odd byte is not one

    double sMeter() const { return sMeterRaw * 0.1 - 127.0; }
    bool squelched() const { return (flags & kSoundFlagSquelched) != 0; }
};

// Decodes a body: header, and the samples as little-endian 16-bit values into out (the first
// min(sampleCount, out.size()) of them). Returns false, touching nothing, for a body shorter
// than 7 bytes. Allocates nothing.
bool decodeSoundFrame(QByteArrayView body, SoundFrameHeader& header, std::span<int16_t> out);

// The same into a caller-owned vector, resized to the sample count (its storage is reused
// from frame to frame).
bool decodeSoundFrame(QByteArrayView body, SoundFrameHeader& header, std::vector<int16_t>& out);

} // namespace vp
