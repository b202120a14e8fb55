#include "audio/AudioOutput.h"

#include <algorithm>
#include <cstring>

#include "audio/FailureText.h"
#include "audio/Pcm16.h"

namespace orvel {

namespace {

constexpr int32_t kRing = static_cast<int32_t>(kRingBytes);
constexpr uint32_t kBytesPerSample = 4;  // one stereo sample of 16-bit PCM

// The byte counts run on for hours; they wrap instead of overflowing.
int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

void AudioOutput::clear() {
    std::memset(static_cast<AudioOutputState*>(this), 0, sizeof(AudioOutputState));
    volumeScale.store(0.0f);
    exitRequest.store(0);
}

bool AudioOutput::open(RenderCallback renderCallback, void* renderUser, void* window) {
    if (thread.started || stream.release) close();
    clear();
    callback = renderCallback;
    user = renderUser;
    format = kStreamFormat;
    if (!openSoundDevice(device, window, format, stream, failure, sizeof failure)) {
        close();
        return false;
    }
    return start(true);
}

bool AudioOutput::openStream(const SoundBuffer& buffer, RenderCallback renderCallback, void* renderUser,
                             bool startThread) {
    if (thread.started || stream.release) close();
    clear();
    callback = renderCallback;
    user = renderUser;
    format = kStreamFormat;
    stream = buffer;
    return start(startThread);
}

bool AudioOutput::start(bool startThread) {
    auto fail = [this](const char* reason) {
        FailureText::into(failure, sizeof failure).add(reason);
        close();
        return false;
    };
    // The ring starts as one lap of silence.
    BufferRegions whole{};
    if (stream.lock(stream.context, 0, kRingBytes, whole) != BufferStatus::Ok)
        return fail("the stream buffer cannot be locked");
    if (whole.part1) std::memset(whole.part1, 0, whole.length1);
    if (whole.part2) std::memset(whole.part2, 0, whole.length2);
    if (stream.unlock(stream.context, whole) != BufferStatus::Ok)
        return fail("the stream buffer cannot be unlocked");

    bytesWritten = position = -kRing;
    if (!event.create()) return fail("no event for the output thread");
    lock.init();
    if (stream.play(stream.context) != BufferStatus::Ok) return fail("the stream does not play");
    volumeScale.store(kFullScale);
    if (startThread && !thread.start(run, this)) return fail("the output thread cannot be started");
    return true;
}

void AudioOutput::close() {
    exitRequest.fetch_add(1);
    // Waits for the thread to end, however long its last fill takes: the
    // thread still uses the lock and the buffer released below.
    if (thread.started) thread.join();
    if (event.created) event.destroy();
    if (lock.initialised) lock.destroy();
    if (stream.release) stream.release(stream.context);
    stream = {};
}

void AudioOutput::run(void* self) {
    AudioOutput& output = *static_cast<AudioOutput*>(self);
    while (output.exitRequest.load() == 0) {
        output.event.wait(kWakeMilliseconds);
        output.fill();
    }
}

void AudioOutput::fill() {
    parts = {};
    lock.enter();
    // A lost buffer is restored and the cursor read again, but only a few
    // times a wake: a device that stays lost must not keep this thread, the
    // highest-priority one, spinning with the lock held.
    int32_t restores = 0;
    for (;;) {
        const BufferStatus read = stream.playCursor(stream.context, playCursor);
        if (read != BufferStatus::Ok) {
            if (read == BufferStatus::Lost && restores++ < kRestoresPerWake) {
                stream.restore(stream.context);
                continue;
            }
            break;  // the cursor is not known: nothing to fill this time
        }
        const uint32_t target = playCursor & (kRingBytes - 1) & ~(kFillAlignment - 1);
        int32_t n = static_cast<int32_t>(target) - static_cast<int32_t>(writePosition);
        if (n == 0) break;
        if (n < 0) n += kRing;
        bytesWritten = wrappingAdd(bytesWritten, n);

        const BufferStatus locked =
            stream.lock(stream.context, writePosition, static_cast<uint32_t>(n), parts);
        writePosition = target;
        if (locked == BufferStatus::Lost) {
            // The range is skipped; the next pass fills from the new cursor.
            parts = {};
            if (restores++ < kRestoresPerWake) {
                stream.restore(stream.context);
                continue;
            }
            break;
        }
        // Any other refusal still takes the samples from the callback, so the
        // song goes on in time; they are dropped.
        if (locked != BufferStatus::Ok) parts = {};

        callback(user, renderBuffer, static_cast<uint32_t>(n) / kBytesPerSample);

        // Never more than was asked for, whatever the buffer returned.
        const uint32_t length1 = std::min(parts.length1, static_cast<uint32_t>(n));
        const uint32_t length2 = std::min(parts.length2, static_cast<uint32_t>(n) - length1);
        if (parts.part1)
            convertToPcm16(renderBuffer, static_cast<int16_t*>(parts.part1), length1, volumeScale);
        if (parts.part2)
            convertToPcm16(renderBuffer + length1 / 2, static_cast<int16_t*>(parts.part2), length2,
                           volumeScale);
        stream.unlock(stream.context, parts);
        break;
    }
    lock.leave();
}

int32_t AudioOutput::playPosition() {
    if (!lock.initialised) return position;  // not open
    lock.enter();
    if (stream.playCursor(stream.context, positionCursor) != BufferStatus::Ok) {
        const int32_t previous = position;
        lock.leave();
        return previous;
    }
    int32_t d = static_cast<int32_t>(positionCursor & (kRingBytes - 1)) - static_cast<int32_t>(writePosition);
    if (d < 0) d += kRing;
    // Farther from the last fill than a quarter of the ring, the cursor has
    // run ahead of the fills (or the buffer was lost): the last value stands.
    if (d < static_cast<int32_t>(kPositionWindow)) position = wrappingAdd(bytesWritten, d);
    const int32_t result = position;
    lock.leave();
    return result;
}

int32_t AudioOutput::betweenFills(void (*action)(void* context), void* context) {
    if (!lock.initialised) {  // not open: no fills to keep apart from
        action(context);
        return 0;
    }
    lock.enter();
    action(context);
    const int32_t next = wrappingAdd(bytesWritten, kRing);
    lock.leave();
    return next;
}

}  // namespace orvel
