// A sound buffer for tests of the audio output's thread logic: a ring whose
// play cursor the test moves (or that moves at each read), whose operations
// fail as the test scripts them, and which records what was asked of it.
// Also a source of samples that counts: sample k of the stream converts to
// the 16-bit value 1 + k % kRampPeriod, so the ring tells which samples
// landed where.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/AudioOutput.h"

namespace orvel::testing {

struct ScriptedSoundBuffer {
    struct Lock {
        uint32_t offset, bytes;
    };

    uint8_t ring[kRingBytes];
    std::atomic<uint32_t> cursor{0};
    uint32_t advancePerRead = 0;  // added to the cursor after each read

    // Scripted failures. A count of -1 means for ever.
    int lostReads = 0;           // reads that report a lost buffer
    int lostLocks = 0;           // fill locks that report a lost buffer
    bool failLocks = false;      // fill locks refused otherwise
    bool failClearLock = false;  // the whole-ring lock of open refused
    bool failPlay = false;
    uint32_t moveOnRestore = 0;  // added to the cursor by each restore

    // What was asked.
    std::vector<Lock> locks;             // the fill locks, not the whole-ring one
    std::vector<BufferRegions> unlocks;  // of the fill locks
    bool wholeLocked = false;
    std::atomic<int> reads{0}, restores{0}, plays{0}, releases{0};

    ScriptedSoundBuffer() { std::memset(ring, 0x5A, sizeof ring); }

    SoundBuffer operations() {
        return {this, &readCursor, &lockRing, &unlockRing, &playRing, &restoreRing, &releaseRing};
    }

private:
    static ScriptedSoundBuffer& of(void* context) { return *static_cast<ScriptedSoundBuffer*>(context); }
    static bool take(int& count) {
        if (count == 0) return false;
        if (count > 0) --count;
        return true;
    }
    static BufferStatus readCursor(void* context, uint32_t& value) {
        ScriptedSoundBuffer& b = of(context);
        ++b.reads;
        if (take(b.lostReads)) return BufferStatus::Lost;
        value = b.cursor.load() % kRingBytes;
        b.cursor = (b.cursor.load() + b.advancePerRead) % kRingBytes;
        return BufferStatus::Ok;
    }
    static BufferStatus lockRing(void* context, uint32_t offset, uint32_t bytes, BufferRegions& regions) {
        ScriptedSoundBuffer& b = of(context);
        regions = {};
        const bool whole = offset == 0 && bytes == kRingBytes;
        if (whole && b.failClearLock) return BufferStatus::Failed;
        if (!whole) {
            b.locks.push_back({offset, bytes});
            if (take(b.lostLocks)) return BufferStatus::Lost;
            if (b.failLocks) return BufferStatus::Failed;
        }
        b.wholeLocked = whole;
        const uint32_t first = bytes < kRingBytes - offset ? bytes : kRingBytes - offset;
        regions = {b.ring + offset, first, bytes > first ? b.ring : nullptr, bytes - first};
        return BufferStatus::Ok;
    }
    static BufferStatus unlockRing(void* context, const BufferRegions& regions) {
        ScriptedSoundBuffer& b = of(context);
        if (!b.wholeLocked) b.unlocks.push_back(regions);
        b.wholeLocked = false;
        return BufferStatus::Ok;
    }
    static BufferStatus playRing(void* context) {
        ++of(context).plays;
        return of(context).failPlay ? BufferStatus::Failed : BufferStatus::Ok;
    }
    static void restoreRing(void* context) {
        ScriptedSoundBuffer& b = of(context);
        ++b.restores;
        b.cursor = (b.cursor.load() + b.moveOnRestore) % kRingBytes;
    }
    static void releaseRing(void* context) { ++of(context).releases; }
};

constexpr uint32_t kRampPeriod = 16000;

// The 16-bit value of stream sample (one channel's float) k.
inline int16_t rampValue(uint64_t k) { return static_cast<int16_t>(1 + k % kRampPeriod); }

// A RenderCallback whose floats count up from 0: float k is rampValue(k) / 32768.
struct RampSource {
    uint64_t next = 0;
    std::vector<uint32_t> calls;  // the sample counts asked for
    std::atomic<int> callCount{0};
    std::atomic<int> callsAfterRelease{0};
    const ScriptedSoundBuffer* watched = nullptr;  // counts calls made after its release

    static int32_t render(void* user, float* out, uint32_t count) {
        RampSource& s = *static_cast<RampSource*>(user);
        if (s.watched && s.watched->releases.load() > 0) ++s.callsAfterRelease;
        s.calls.push_back(count);
        for (uint32_t i = 0; i < 2 * count; ++i) out[i] = static_cast<float>(rampValue(s.next++)) / 32768.0f;
        ++s.callCount;
        return 0;
    }
};

// The ring's 16-bit samples from byte `offset` on, `bytes` long (wrapping).
inline std::vector<int16_t> ringSamples(const uint8_t* ring, uint32_t offset, uint32_t bytes) {
    std::vector<int16_t> out(bytes / 2);
    for (uint32_t i = 0; i < bytes / 2; ++i) {
        const uint32_t at = (offset + 2 * i) % kRingBytes;
        std::memcpy(&out[i], ring + at, 2);
    }
    return out;
}

}  // namespace orvel::testing
