/*
 * Decodes a packed song image by running a binary arithmetic decoder in step with the model in
 * `work`: each bit is taken with the model's current probability and then fed back, because the
 * next prediction depends on it. The header is checked before the model is set up, and the
 * checksum runs over the finished output. `*error` is set ahead of each stage, so a bare return of
 * 0 already names what failed.
 */
#include "song/PackedImage.h"

#include "base/ByteOrder.h"

namespace orvel {

uint32_t packedChecksum(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

size_t unpackImage(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t capacity, PackModel& work,
                   const char** error) {
    *error = "not a packed image";
    if (packedSize < kPackedHeaderSize) return 0;
    for (int i = 0; i < 4; ++i)
        if (packed[i] != kPackedMagic[i]) return 0;
    const uint32_t size = readU32(packed + 4);
    *error = "decoded size exceeds the buffer";
    if (size > capacity) return 0;

    work.init();
    // `next` counts the bytes read, including those beyond the end (zeros).
    size_t next = kPackedHeaderSize;
    auto readByte = [&]() -> uint32_t { return next < packedSize ? packed[next++] : (++next, 0u); };
    uint32_t low = 0, high = 0xffffffffu, x = 0;
    for (int i = 0; i < 4; ++i) x = x << 8 | readByte();
    *error = "stream ends early";
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t byte = 0;
        for (int b = 0; b < 8; ++b) {
            const uint32_t split = splitPoint(low, high, work.predict());
            const int bit = x <= split;
            if (bit)
                high = split;
            else
                low = split + 1;
            work.update(bit);
            byte = byte << 1 | static_cast<uint32_t>(bit);
            // Once this loop ends, low and high differ in their top byte, so low < high and the
            // next split leaves both parts non-empty.
            while (((low ^ high) >> 24) == 0) {
                low <<= 8;
                high = high << 8 | 255;
                x = x << 8 | readByte();
            }
        }
        out[i] = static_cast<uint8_t>(byte);
        if (next > packedSize + kPackedLookahead) return 0;
    }
    // With a decoded size of 0 and a one-byte stream, 12 + 4 bytes are counted and 13 + 3
    // expected, so it passes.
    if (next != packedSize + kPackedLookahead) {
        if (next < packedSize + kPackedLookahead) *error = "bytes after the end of the stream";
        return 0;
    }
    *error = "checksum mismatch";
    if (packedChecksum(out, size) != readU32(packed + 8)) return 0;
    *error = nullptr;
    return size;
}

}  // namespace orvel
