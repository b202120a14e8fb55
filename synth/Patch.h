// The patch bank and the modulation matrix.
//
// A patch is a byte record (its layout and names in base/PatchParams.h): 59
// voice parameters, 25 channel parameters, the channel's polyphony, a count M
// and M modulation entries of three bytes (source, amount, destination). The bank starts with a table of 32-bit
// offsets, one per program, that ends where the first record begins.
// Parameters are re-evaluated from the bytes every frame: each byte becomes
// a float on the 0..128 scale and the matrix adds its sources to it.
#pragma once

#include <cstdint>

#include "base/PatchParams.h"

namespace orvel {

struct PatchMap {
    const uint8_t* data;
    uint32_t size;
    uint32_t programCount;  // N, from the offset table

    // Attaches a bank and counts its programs.
    void attach(const uint8_t* bank, uint32_t bankSize);
    // The record of a program, or null when the program does not exist or its
    // record does not lie inside the bank (the channel then stays silent).
    const uint8_t* find(uint32_t program) const;
};

// The values that voice-level entries read, besides the channel's controllers.
struct VoiceSources {
    float velocity;
    float envelope1, envelope2;
    float lfo1, lfo2;
    int32_t key;
};

// Voice-level evaluation: the 59 voice parameters of a patch with every entry
// whose destination is below 59 applied in stored order, each followed by the
// clamp to 0..128. `controls` is the channel's 8-byte record (program, then
// controllers 1..7).
void evaluateVoiceParams(const uint8_t* patch, const uint8_t* controls,
                         const VoiceSources& sources, float* params);

// Channel-level evaluation: the 25 channel parameters with the entries whose
// destination is 59..83 and whose source is 0..7 (source 0 reads the
// channel's current reverb send level, as a channel has no velocity).
void evaluateChannelParams(const uint8_t* patch, const uint8_t* controls,
                           float reverbSendLevel, float* params);

}  // namespace orvel
