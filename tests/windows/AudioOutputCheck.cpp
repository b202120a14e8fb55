// The audio output on the Windows build, run under Wine:
//  - the Win32 thread, event and critical section: the output thread fills a
//    scripted buffer, and close ends it before the buffer is released;
//  - DirectSound: open on the default device. Wine without a sound card may
//    refuse it; then open must fail cleanly, with nothing left open.
//    Otherwise the check watches the play position for about a second and
//    says whether the play cursor advances.
// Both outcomes of the second check pass and the output says which one was
// seen; a crash or a hang (ctest's timeout) fails.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "audio/AudioOutput.h"
#include "tests/support/ScriptedSoundBuffer.h"

namespace {

using orvel::AudioOutput;
using orvel::testing::RampSource;
using orvel::testing::ScriptedSoundBuffer;

int checkThread() {
    auto buffer = std::make_unique<ScriptedSoundBuffer>();
    auto output = std::make_unique<AudioOutput>();
    RampSource source;
    source.watched = buffer.get();
    buffer->advancePerRead = 4096;
    if (!output->openStream(buffer->operations(), RampSource::render, &source, true)) {
        std::printf("thread: open on a scripted buffer failed: %s\n", output->failure);
        return 1;
    }
    for (int i = 0; i < 30000 && source.callCount.load() < 3; ++i) {
        output->wake();
        Sleep(1);
    }
    int failures = 0;
    if (source.callCount.load() < 3) {
        std::printf("thread: the output thread does not fill\n");
        ++failures;
    }
    output->close();
    const int calls = source.callCount.load();
    Sleep(3 * orvel::kWakeMilliseconds);
    if (source.callCount.load() != calls || source.callsAfterRelease.load() != 0) {
        std::printf("thread: the output thread still renders after close\n");
        ++failures;
    }
    if (buffer->releases.load() != 1) {
        std::printf("thread: the buffer was released %d times\n", buffer->releases.load());
        ++failures;
    }
    // The fills hold the stream's samples in order from ring offset 0.
    const std::vector<int16_t> first = orvel::testing::ringSamples(buffer->ring, 0, 4096);
    for (size_t i = 0; i < first.size(); ++i)
        if (first[i] != orvel::testing::rampValue(i)) {
            std::printf("thread: ring sample %u is %d, expected %d\n", static_cast<unsigned>(i), first[i],
                        orvel::testing::rampValue(i));
            ++failures;
            break;
        }
    if (failures == 0) std::printf("thread: %d fills on the output thread, ended by close\n", calls);
    return failures;
}

std::atomic<int> toneCalls{0};

int32_t silence(void*, float* out, uint32_t count) {
    for (uint32_t i = 0; i < 2 * count; ++i) out[i] = 0.0f;
    ++toneCalls;
    return 0;
}

int checkDirectSound() {
    HWND window = GetForegroundWindow();
    if (!window) window = GetDesktopWindow();
    auto output = std::make_unique<AudioOutput>();
    if (!output->open(silence, nullptr, window)) {
        const bool clean = !output->thread.started && !output->lock.initialised && !output->event.created &&
                           !output->device.device && !output->device.primary && !output->device.stream &&
                           toneCalls.load() == 0;
        std::printf("DirectSound: the device was refused (%s); open failed %s\n", output->failure,
                    clean ? "cleanly" : "but left something open");
        output->close();
        return clean ? 0 : 1;
    }
    const int32_t before = output->playPosition();
    int32_t after = before;
    for (int i = 0; i < 100 && after == before; ++i) {
        Sleep(10);
        after = output->playPosition();
    }
    for (int i = 0; i < 50; ++i) Sleep(10);  // some fills
    after = output->playPosition();
    const int calls = toneCalls.load();
    output->close();
    std::printf(
        "DirectSound: opened; the play position went from %ld to %ld bytes: the play cursor %s; "
        "%d fills\n",
        static_cast<long>(before), static_cast<long>(after), after != before ? "advances" : "does not move",
        calls);
    return 0;
}

}  // namespace

int main() {
    const int failures = checkThread() + checkDirectSound();
    std::printf(failures ? "audio output checks failed\n" : "audio output checks passed\n");
    return failures ? 1 : 0;
}
