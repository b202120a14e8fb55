// Little-endian reads from byte images (song files, patch banks).
#pragma once

#include <cstdint>

namespace orvel {

inline uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(readU32(p)); }

// The 24-bit value whose low, middle and high bytes lie `stride` bytes apart
// (the delta columns of a stored track).
inline uint32_t readU24Columns(const uint8_t* p, uint32_t stride) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[stride]) << 8) |
           (static_cast<uint32_t>(p[2 * stride]) << 16);
}

}  // namespace orvel
