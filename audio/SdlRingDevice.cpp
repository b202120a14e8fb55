#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "audio/FailureText.h"
#include "audio/SoundDevice.h"

namespace orvel {

namespace {

// Frames the SDL device asks for at a time: the play cursor moves in steps
// of 2048 bytes (about 11.6 ms), well inside the output thread's 21 ms.
constexpr uint16_t kDeviceFrames = 512;
constexpr uint32_t kRingMask = kRingBytes - 1;

SoundDevice& deviceOf(void* context) { return *static_cast<SoundDevice*>(context); }

// On SDL's audio thread: plays the ring from the play cursor on, wrapping at
// its end, and moves the cursor past what it took.
void SDLCALL playRing(void* context, Uint8* out, int length) {
    SoundDevice& d = deviceOf(context);
    d.fills.load(std::memory_order_acquire);
    uint32_t cursor = d.playCursor.load(std::memory_order_relaxed);
    const uint32_t total = static_cast<uint32_t>(length);
    for (uint32_t done = 0; done < total;) {
        const uint32_t run = std::min(total - done, kRingBytes - cursor);
        std::memcpy(out + done, d.ring + cursor, run);
        done += run;
        cursor = (cursor + run) & kRingMask;
    }
    d.bytesPlayed.fetch_add(total, std::memory_order_relaxed);
    d.playCursor.store(cursor, std::memory_order_release);
}

// ALSA's library prints its own complaints (a missing card, an unknown PCM)
// on standard error; they are silenced, so that a missing device is told
// once, by the caller, from SDL's message. The library stays loaded for SDL.
extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
    if (!alsa) return;
    if (auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
        setHandler(quietAlsa);
}

BufferStatus playCursor(void* context, uint32_t& cursor) {
    cursor = deviceOf(context).playCursor.load(std::memory_order_acquire);
    return BufferStatus::Ok;
}

BufferStatus lock(void* context, uint32_t offset, uint32_t bytes, BufferRegions& regions) {
    if (offset >= kRingBytes || bytes > kRingBytes) {
        regions = {};
        return BufferStatus::Failed;
    }
    uint8_t* ring = deviceOf(context).ring;
    const uint32_t first = std::min(bytes, kRingBytes - offset);
    regions = {ring + offset, first, bytes > first ? ring : nullptr, bytes - first};
    return BufferStatus::Ok;
}

BufferStatus unlock(void* context, const BufferRegions&) {
    deviceOf(context).fills.fetch_add(1, std::memory_order_release);
    return BufferStatus::Ok;
}

BufferStatus play(void* context) {
    SDL_PauseAudioDevice(deviceOf(context).sdlDevice, 0);
    return BufferStatus::Ok;
}

void restore(void*) {}

void release(void* context) {
    SoundDevice& d = deviceOf(context);
    // Closing waits for the device's thread, so the ring is no longer read.
    if (d.sdlDevice) SDL_CloseAudioDevice(d.sdlDevice);
    if (d.audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    d.sdlDevice = 0;
    d.audioStarted = false;
}

}  // namespace

bool openSoundDevice(SoundDevice& d, void*, const WaveFormat& format, SoundBuffer& stream, char* failure,
                     uint32_t failureSize) {
    d.sdlDevice = 0;
    d.audioStarted = false;
    d.playCursor.store(0);
    d.bytesPlayed.store(0);
    d.fills.store(0);
    std::memset(d.ring, 0, sizeof d.ring);

    // Ctrl-C belongs to the program, not to SDL's event queue.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    silenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        FailureText::into(failure, failureSize)
            .add("no sound device: no audio driver (")
            .add(SDL_GetError())
            .add(")");
        return false;
    }
    d.audioStarted = true;

    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.samplesPerSecond);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = kDeviceFrames;
    wanted.callback = playRing;
    wanted.userdata = &d;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to the device's own format if it must,
    // and the callback always sees the stream's.
    d.sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (d.sdlDevice == 0) {
        FailureText::into(failure, failureSize).add("no sound device: ").add(SDL_GetError());
        release(&d);
        return false;
    }
    stream = {&d, playCursor, lock, unlock, play, restore, release};
    return true;
}

}  // namespace orvel
