/*
 * Opens the default DirectSound device with a looping stream buffer and hands it to AudioOutput as
 * a SoundBuffer, a set of functions whose context is the SoundDevice. That SoundDevice must
 * therefore stay at its address until release has run. AudioOutput locks and silences the whole
 * ring, starts it, then reads the cursor and locks, writes and unlocks one range per fill.
 */
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstring>

#include "audio/FailureText.h"
#include "audio/SoundDevice.h"

namespace orvel {

namespace {

SoundDevice& deviceOf(void* context) { return *static_cast<SoundDevice*>(context); }

// Lost is tested first because it is also a failing HRESULT, and AudioOutput::fill calls restore
// only for Lost.
BufferStatus statusOf(HRESULT result) {
    if (result == DSERR_BUFFERLOST) return BufferStatus::Lost;
    return SUCCEEDED(result) ? BufferStatus::Ok : BufferStatus::Failed;
}

BufferStatus playCursor(void* context, uint32_t& cursor) {
    DWORD play = 0;
    const HRESULT result = deviceOf(context).stream->GetCurrentPosition(&play, nullptr);
    cursor = play;
    return statusOf(result);
}

// A range that runs past the ring's end comes back in two parts: 64 bytes at offset 65504 give 32
// at the end and 32 at the start. A fill asks for at most 65504 bytes, so only the start-up lock
// takes the whole ring.
BufferStatus lock(void* context, uint32_t offset, uint32_t bytes, BufferRegions& regions) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD length1 = 0, length2 = 0;
    // The whole ring is asked for by its flag, with offset and size 0.
    const bool whole = offset == 0 && bytes == kRingBytes;
    const HRESULT result =
        deviceOf(context).stream->Lock(whole ? 0 : offset, whole ? 0 : bytes, &part1, &length1, &part2,
                                       &length2, whole ? DSBLOCK_ENTIREBUFFER : 0);
    const BufferStatus status = statusOf(result);
    if (status == BufferStatus::Ok)
        regions = {part1, length1, part2, length2};
    else
        regions = {};
    return status;
}

BufferStatus unlock(void* context, const BufferRegions& regions) {
    return statusOf(
        deviceOf(context).stream->Unlock(regions.part1, regions.length1, regions.part2, regions.length2));
}

// Looping makes the buffer a ring; without it play would stop after one lap.
BufferStatus play(void* context) { return statusOf(deviceOf(context).stream->Play(0, 0, DSBPLAY_LOOPING)); }

// The result is dropped: fill reads the cursor again, which reports Lost if the buffer is still
// lost.
void restore(void* context) { deviceOf(context).stream->Restore(); }

// The stream buffer, the primary buffer and the device, in that order, each
// only if it was made.
void release(void* context) {
    SoundDevice& d = deviceOf(context);
    if (d.stream) d.stream->Release();
    if (d.primary) d.primary->Release();
    if (d.device) d.device->Release();
    // Cleared so that a second call releases nothing twice.
    d.stream = nullptr;
    d.primary = nullptr;
    d.device = nullptr;
}

// Writes the failure line, releases what the earlier steps made and returns false, so a failed
// step can return it directly.
bool refuse(SoundDevice& d, char* failure, uint32_t failureSize, const char* step, HRESULT result) {
    FailureText::into(failure, failureSize)
        .add(step)
        .add(" failed (")
        .addHex(static_cast<uint32_t>(result))
        .add(")");
    release(&d);
    return false;
}

}  // namespace

bool openSoundDevice(SoundDevice& d, void* window, const WaveFormat& format, SoundBuffer& stream,
                     char* failure, uint32_t failureSize) {
    // Overwrites old pointers without releasing them, so an earlier stream must be closed first,
    // as AudioOutput::open does.
    d = {};
    WAVEFORMATEX wave{};
    wave.wFormatTag = format.formatTag;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.samplesPerSecond;
    wave.nAvgBytesPerSec = format.averageBytesPerSecond;
    wave.nBlockAlign = format.blockAlign;
    wave.wBitsPerSample = format.bitsPerSample;
    wave.cbSize = format.extraSize;

    // The default device, no aggregation.
    HRESULT result = DirectSoundCreate(nullptr, &d.device, nullptr);
    if (FAILED(result) || !d.device) {
        d.device = nullptr;
        return refuse(d, failure, failureSize, "DirectSoundCreate", result);
    }
    // Setting the primary buffer's format below needs at least the priority level.
    result = d.device->SetCooperativeLevel(static_cast<HWND>(window), DSSCL_PRIORITY);
    if (FAILED(result)) return refuse(d, failure, failureSize, "SetCooperativeLevel", result);

    // A primary buffer must be described with size 0 and no format, which the zeroed fields give.
    DSBUFFERDESC primary{};
    primary.dwSize = sizeof primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    result = d.device->CreateSoundBuffer(&primary, &d.primary, nullptr);
    if (FAILED(result)) {
        d.primary = nullptr;
        return refuse(d, failure, failureSize, "CreateSoundBuffer (primary)", result);
    }

    DSBUFFERDESC secondary{};
    secondary.dwSize = sizeof secondary;
    // Global focus keeps the song audible while another program's window is active; the other flag
    // asks for a more accurate play cursor, which fill depends on.
    secondary.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    secondary.dwBufferBytes = kRingBytes;
    secondary.lpwfxFormat = &wave;
    result = d.device->CreateSoundBuffer(&secondary, &d.stream, nullptr);
    if (FAILED(result)) {
        d.stream = nullptr;
        return refuse(d, failure, failureSize, "CreateSoundBuffer (stream)", result);
    }

    // The device mixes in the stream's format where it can; if it cannot,
    // it converts, so the result does not matter.
    d.primary->SetFormat(&wave);

    // Filled in only after the required steps succeed: AudioOutput::close calls release if it is
    // set, and after a failure refuse has already released everything.
    stream = {&d, playCursor, lock, unlock, play, restore, release};
    return true;
}

}  // namespace orvel
