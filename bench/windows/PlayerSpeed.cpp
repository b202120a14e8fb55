// What the player's output thread costs, measured in the build's own
// profile (the size profile of lumbrevane.exe, or the speed profile): the
// piece, unpacked as the player unpacks it, played through the audio output
// into a ring of memory whose play cursor moves on by one wake (21 ms of
// sound) at each read, for the player's 175 s. Each fill renders, converts
// and writes exactly what the output thread does in the player. Prints the
// time it took, how many times faster than real time that is, and the share
// of one core the output thread takes while the piece plays.
//
// A benchmark, run by scripts/measure-player.sh under Wine; not a test.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/AudioOutput.h"
#include "base/SimdPath.h"
#include "sequencer/SongPlayer.h"
#include "song/piece/PackedPiece.h"
#include "synth/Synth.h"

namespace {

using namespace orvel;

constexpr uint32_t kSeconds = 175;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kBytesPerFrame = 4;
// 21 ms of sound: what the cursor moves on between two wakes of the thread.
constexpr uint32_t kBytesPerWake = kRate * kWakeMilliseconds / 1000 * kBytesPerFrame;

struct MemoryRing {
    uint8_t ring[kRingBytes];
    uint32_t cursor = 0;
    uint64_t played = 0;

    SoundBuffer operations() { return {this, &read, &lock, &unlock, &play, &restore, &release}; }

    static MemoryRing& of(void* context) { return *static_cast<MemoryRing*>(context); }
    static BufferStatus read(void* context, uint32_t& value) {
        MemoryRing& r = of(context);
        value = r.cursor;
        r.cursor = (r.cursor + kBytesPerWake) % kRingBytes;
        r.played += kBytesPerWake;
        return BufferStatus::Ok;
    }
    static BufferStatus lock(void* context, uint32_t offset, uint32_t bytes, BufferRegions& regions) {
        MemoryRing& r = of(context);
        const uint32_t first = bytes < kRingBytes - offset ? bytes : kRingBytes - offset;
        regions = {r.ring + offset, first, bytes > first ? r.ring : nullptr, bytes - first};
        return BufferStatus::Ok;
    }
    static BufferStatus unlock(void*, const BufferRegions&) { return BufferStatus::Ok; }
    static BufferStatus play(void*) { return BufferStatus::Ok; }
    static void restore(void*) {}
    static void release(void*) {}
};

// The engine, the song player, the output and the ring are large: static, as in the player.
Synth gSynth;
SongPlayer gPlayer;
AudioOutput gOutput;
MemoryRing gRing;

double seconds(const FILETIME& t) {
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
}

double threadSeconds() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return seconds(kernel) + seconds(user);
}

}  // namespace

int main() {
    const char* error = "";
    const uint8_t* piece = unpackPiece(&error);
    if (!piece) {
        std::printf("the piece does not unpack: %s\n", error);
        return 1;
    }
    gPlayer.synth = &gSynth;
    if (!gPlayer.open(piece)) {
        std::printf("the piece does not open\n");
        return 1;
    }
    if (!gOutput.openStream(gRing.operations(), SongPlayer::renderCallback, &gPlayer, false)) {
        std::printf("the output does not open: %s\n", gOutput.failure);
        return 1;
    }
    gOutput.setVolume(1.0f);
    gPlayer.play();

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    const double cpuStart = threadSeconds();
    QueryPerformanceCounter(&start);
    while (gRing.played < uint64_t{kSeconds} * kRate * kBytesPerFrame) gOutput.fill();
    QueryPerformanceCounter(&end);
    const double cpu = threadSeconds() - cpuStart;
    gOutput.close();

    const double wall =
        static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("lane path %s: %u s of the piece in %.3f s (%.3f s of processor time): "
                "%.1f times faster than real time; the output thread takes %.2f %% of a core\n",
                simdPathName(activeSimdPath()), kSeconds, wall, cpu, kSeconds / wall, 100.0 * cpu / kSeconds);
    return 0;
}
