// The streaming audio output: a looping ring of 65536 bytes of 16-bit stereo
// PCM at 44100 Hz that a thread of its own keeps filled from a RenderCallback.
//
// Every 21 ms (or at once after wake) the thread reads the ring's play
// cursor, rounds it down to 32 bytes (8 stereo samples) and, holding the
// output's lock, asks the callback for exactly the samples between the last
// fill and that point, converts them with the volume and writes them there,
// right behind the cursor: what one fill writes is heard one lap (about
// 371.5 ms) later. The ring starts as a lap of silence.
//
// One AudioOutput is statically allocated (it holds a whole ring of floats);
// nothing is allocated after open.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "audio/OutputThreading.h"
#include "audio/SoundBuffer.h"
#include "audio/SoundDevice.h"

namespace orvel {

// Writes 2 x count interleaved floats (left, right), full scale +-1.0. Called
// on the output thread with the output's lock held; the result is ignored.
using RenderCallback = int32_t (*)(void* user, float* out, uint32_t count);

constexpr uint32_t kWakeMilliseconds = 21;
constexpr uint32_t kFillAlignment = 32;               // bytes: 8 stereo samples
constexpr uint32_t kPositionWindow = kRingBytes / 4;  // see playPosition
constexpr int32_t kRestoresPerWake = 4;
constexpr float kFullScale = 32768.0f;

// The part of the record that open clears with zero bytes.
struct AudioOutputState {
    SoundBuffer stream;  // null operations: nothing open
    RenderCallback callback;
    void* user;
    BufferRegions parts;      // of the current fill's lock
    uint32_t playCursor;      // last read by the thread
    uint32_t writePosition;   // ring offset of the next fill; a multiple of 32
    uint32_t positionCursor;  // last read by playPosition
    int32_t bytesWritten;     // bytes filled so far, from -65536 (wrapping)
    int32_t position;         // last result of playPosition
    WaveFormat format;
    char failure[128];                   // why open failed, one line
    float renderBuffer[kRingBytes / 2];  // one whole ring of stereo floats
};
static_assert(std::is_trivially_copyable_v<AudioOutputState>, "open clears the state with memset");

struct AudioOutput : AudioOutputState {
    std::atomic<float> volumeScale;  // volume x 32768
    std::atomic<int32_t> exitRequest;
    OutputThread thread;
    WakeEvent event;
    OutputLock lock;
    SoundDevice device;

    // Opens the platform's device (`window` for DirectSound's cooperative
    // level; unused elsewhere) and starts the stream and the thread. On
    // failure closes what it made, sets `failure` and returns false.
    bool open(RenderCallback callback, void* user, void* window);
    // The same start-up on a buffer the caller provides (tests, hosts with a
    // sound buffer of their own). Without `startThread` no thread runs and
    // the caller drives fill() itself.
    bool openStream(const SoundBuffer& buffer, RenderCallback callback, void* user, bool startThread);
    // Stops the thread, waits until it has ended, releases everything.
    void close();

    void setVolume(float volume) { volumeScale.store(volume * kFullScale, std::memory_order_relaxed); }
    // Byte offset, in the stream produced so far, of the sample now playing:
    // the callback's first byte is 0, the initial silent lap is negative.
    int32_t playPosition();
    // Makes the thread fill at once instead of at the end of its wait.
    void wake() { event.signal(); }
    // Runs action(context) under the lock, between two fills, and returns the
    // stream offset (as playPosition counts) of the next sample the callback
    // will write: where what the action starts will be heard.
    int32_t betweenFills(void (*action)(void* context), void* context);

    // One pass of the thread after its wait: fills what the play cursor has
    // freed since the last fill.
    void fill();

private:
    void clear();
    bool start(bool startThread);
    static void run(void* self);
};

}  // namespace orvel
