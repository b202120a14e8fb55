/*
 * Serialises a WAV header and sample data into byte vectors, lowest byte first. wavHeader() fills
 * a buffer of fixed size through small put helpers that advance a shared pointer, while
 * appendSamples() grows the caller's vector and leaves the bytes already in it alone.
 */
#include "tools/render/WavWriter.h"

#include <cstring>

namespace orvel {

namespace {

// Writes the low 16 bits of v; higher bits are dropped.
void put16(uint8_t*& p, uint32_t v) {
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t*& p, uint32_t v) {
    put16(p, v & 0xFFFFu);
    put16(p, v >> 16);
}

void putTag(uint8_t*& p, const char* tag) {
    std::memcpy(p, tag, 4);
    p += 4;
}

}  // namespace

std::vector<uint8_t> wavHeader(SampleFormat format, uint64_t frames, uint32_t rate) {
    const uint32_t frameBytes = wavFrameBytes(format);
    const uint32_t dataBytes = static_cast<uint32_t>(frames * frameBytes);
    const bool pcm = format == SampleFormat::Pcm16;
    const size_t size = wavHeaderSize(format);
    // The helpers check no bounds, so the fields written below must add up to
    // wavHeaderSize(format).
    std::vector<uint8_t> h(size);
    uint8_t* p = h.data();
    putTag(p, "RIFF");
    // One second of pcm16 at 44100 Hz has 176400 data bytes, giving 36 + 176400 = 176436 here.
    put32(p, static_cast<uint32_t>(size - 8) + dataBytes);
    putTag(p, "WAVE");
    putTag(p, "fmt ");
    put32(p, pcm ? 16 : 18);
    put16(p, pcm ? 1 : 3);  // integer PCM or IEEE float
    put16(p, 2);            // channels
    put32(p, rate);
    put32(p, rate * frameBytes);  // bytes per second
    put16(p, frameBytes);             // block alignment
    put16(p, pcm ? 16 : 32);          // bits per sample
    if (!pcm) {
        // A format other than integer PCM carries the extension size (none)
        // and a fact chunk with the length in frames.
        put16(p, 0);
        putTag(p, "fact");
        put32(p, 4);
        put32(p, static_cast<uint32_t>(frames));
    }
    putTag(p, "data");
    put32(p, dataBytes);
    return h;
}

void appendSamples(SampleFormat format, const float* samples, size_t count, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    if (format == SampleFormat::Pcm16) {
        out.resize(start + 2 * count);
        // Taken after the resize, which may move the storage.
        uint8_t* p = out.data() + start;
        for (size_t i = 0; i < count; ++i) {
            // Going through uint16_t keeps the two's complement bits: -32600 becomes 0x80A8,
            // stored as A8 80.
            const uint16_t v = static_cast<uint16_t>(pcm16Sample(samples[i]));
            *p++ = static_cast<uint8_t>(v);
            *p++ = static_cast<uint8_t>(v >> 8);
        }
    } else {
        out.resize(start + 4 * count);
        uint8_t* p = out.data() + start;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t v = floatBits(samples[i]);
            // Shifting the value fixes the byte order whatever the host's own is.
            for (int b = 0; b < 4; ++b) *p++ = static_cast<uint8_t>(v >> (8 * b));
        }
    }
}

}  // namespace orvel
