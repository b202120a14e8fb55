// The looping sound buffer that the output thread keeps filled, seen through
// the few operations the thread uses, so that its logic is written once for
// every platform: DirectSound's secondary buffer on Windows, a ring of our
// own played by an SDL device on Linux, a scripted buffer in the tests.
//
// The buffer is a ring of kRingBytes bytes of 16-bit stereo PCM at 44100 Hz
// that plays round and round; its play cursor is the byte offset the device
// is reading. The operations are called a few times per fill, never per
// sample, so plain function pointers cost nothing that matters.
#pragma once

#include <cstdint>

namespace orvel {

constexpr uint32_t kRingBytes = 65536;  // 16384 stereo samples, about 371.5 ms

enum class BufferStatus : int32_t {
    Ok,
    Lost,    // the buffer's memory was taken away; restore() brings it back
    Failed,  // any other refusal
};

// The two regions of a lock: a range that runs past the end of the ring
// continues from offset 0 in part 2. A part not used is null with length 0.
struct BufferRegions {
    void* part1;
    uint32_t length1;  // bytes
    void* part2;
    uint32_t length2;
};

struct SoundBuffer {
    void* context;  // passed back to every operation
    // The play cursor, a byte offset in the ring.
    BufferStatus (*playCursor)(void* context, uint32_t& cursor);
    // Locks `bytes` bytes from `offset` for writing (kRingBytes from 0: the
    // whole ring). On anything but Ok the regions are left null.
    BufferStatus (*lock)(void* context, uint32_t offset, uint32_t bytes, BufferRegions& regions);
    // Hands back what lock gave, written.
    BufferStatus (*unlock)(void* context, const BufferRegions& regions);
    // Starts playing the ring in a loop.
    BufferStatus (*play)(void* context);
    // Brings back a lost buffer; what it held is gone.
    void (*restore)(void* context);
    // Stops and releases the buffer and everything behind it (the device).
    void (*release)(void* context);
};

// The stream's format, laid out as the 18 bytes of a WAVEFORMATEX.
struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

constexpr uint16_t kFormatPcm = 1;
constexpr WaveFormat kStreamFormat{kFormatPcm, 2, 44100, 44100 * 4, 4, 16, 0};

}  // namespace orvel
