// The platform's sound device and its looping stream buffer.
//
// Windows: a DirectSound device at priority level on the given window, its
// primary buffer set to the stream format, and a 65536-byte looping secondary
// buffer (the stream) that keeps its play cursor accurate and plays also when
// the window is not in front.
//
// Linux: a 65536-byte ring of our own, played in a loop by an SDL audio
// device at 44100 Hz, stereo, 16-bit; the device's callback copies the ring
// from the play cursor and moves the cursor on, in real time. There is no
// lost buffer: restore does nothing. No audio driver or device: open fails.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/SoundBuffer.h"

#ifdef _WIN32
struct IDirectSound;
struct IDirectSoundBuffer;
#endif

namespace orvel {

struct SoundDevice {
#ifdef _WIN32
    IDirectSound* device;
    IDirectSoundBuffer* primary;
    IDirectSoundBuffer* stream;
#else
    uint32_t sdlDevice;  // 0: none open
    bool audioStarted;   // the SDL audio subsystem was started by open
    // Advanced by the device's callback; read by the output thread.
    std::atomic<uint32_t> playCursor;
    // Bytes the device has taken from the ring since play (for hosts and
    // tests that compare what was heard with what was rendered).
    std::atomic<uint64_t> bytesPlayed;
    // Stored by unlock after the written bytes, loaded by the callback
    // before it reads: the bytes of a fill are visible to the device thread.
    std::atomic<uint32_t> fills;
    alignas(64) uint8_t ring[kRingBytes];
#endif
};

// Opens the device and creates the stream buffer in `format` (not yet
// playing), and sets `stream` to the operations on it; its release closes
// everything. On failure it releases what it made, writes a one-line reason
// into `failure` (of `failureSize` bytes) and returns false.
bool openSoundDevice(SoundDevice& device, void* window, const WaveFormat& format, SoundBuffer& stream,
                     char* failure, uint32_t failureSize);

}  // namespace orvel
