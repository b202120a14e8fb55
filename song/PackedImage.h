// A song image stored packed, and its decoder.
//
// The format, all numbers little-endian:
//   bytes 0..3    the magic "ORPK"
//   bytes 4..7    the decoded size in bytes
//   bytes 8..11   the 32-bit FNV-1a hash of the decoded bytes
//   bytes 12..    the coded stream: the decoded bits, most significant bit
//                 of each byte first, binary arithmetic coded with the
//                 probabilities of PackModel.
// The coder keeps a 32-bit interval [low, high], 0 and 0xffffffff at first.
// A bit of probability p (of 4096) that it is 1 splits it at
// splitPoint(low, high, p): a 1 keeps the lower part up to the split, a 0
// the part above it. Whenever low and high agree in their top byte, that
// byte is the next byte of the stream and both shift left by 8 bits (high
// filling with ones). After the last bit one byte ends the stream: the
// smallest top byte that, followed by zeros, lies in [low, high].
//
// The decoder holds four bytes of the stream ahead, and so reads three
// bytes beyond the last one, as zeros. That is the one over-read a stream
// may take: a stream that needs more ends early and is refused as soon as
// it does; one that leaves bytes unread has trailing bytes and is refused
// at the end. The decoded bytes must then have the hash the header states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "song/PackModel.h"

namespace orvel {

constexpr uint8_t kPackedMagic[4] = {'O', 'R', 'P', 'K'};
constexpr size_t kPackedHeaderSize = 12;
constexpr uint32_t kMaxPackedDecodedSize = 0xffffffffu;
// Bytes read beyond the stream's end, as zeros, by the decoder of a whole stream.
constexpr uint32_t kPackedLookahead = 3;

// The 32-bit FNV-1a hash of `size` bytes.
uint32_t packedChecksum(const uint8_t* data, size_t size);

// Where the coder's interval [low, high] splits for a bit whose
// probability of being 1 is p of 4096 (1..4095): a 1 keeps [low, split],
// a 0 [split + 1, high].
inline uint32_t splitPoint(uint32_t low, uint32_t high, int p) {
    return low + ((high - low) >> 12) * static_cast<uint32_t>(p);
}

// Decodes the packed image of `packedSize` bytes at `packed` into `out`,
// which holds `capacity` bytes, with `work` as the model (initialised
// here). Returns the decoded size and sets *error to null; or returns 0 and
// sets *error to a short static text: "not a packed image", "decoded size
// exceeds the buffer", "stream ends early", "bytes after the end of the
// stream" or "checksum mismatch". An empty image returns 0 with no error.
// Reads only the `packedSize` bytes, writes only the decoded size's bytes
// of `out`, and does work in proportion to that size (at most `capacity`).
// On a failure, `out` may hold part of a decoding.
size_t unpackImage(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t capacity, PackModel& work,
                   const char** error);

}  // namespace orvel
