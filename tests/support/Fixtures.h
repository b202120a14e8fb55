// Small fixtures for engine tests: a plain patch, a clean global block and an
// engine on the heap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "authoring/SongWriter.h"
#include "synth/Synth.h"

namespace orvel::testing {

// One pulse oscillator through a mild low pass, an envelope that attacks at
// once, sustains at full level and releases quickly; a dry channel at full
// volume; velocity not routed. `polyphony` goes into byte 84.
SongWriter::PatchRecord plainPatch(uint8_t polyphony = 8);

// A global block that leaves the mix untouched: no reverb input, no delay
// (mix 64), master low cut at its lowest, high cut off (127), compressor off.
std::vector<uint8_t> cleanGlobals();

// An engine initialised with the given patches at sampleRate (44100 Hz unless
// given) in reproducible mode (seed 1), with cleanGlobals applied; `accepted`
// holds what init returned. The bank lives as long as the returned object.
struct EngineFixture {
    std::vector<uint8_t> bank;
    std::unique_ptr<Synth> synth;
    bool accepted;
    explicit EngineFixture(const std::vector<SongWriter::PatchRecord>& patches, uint32_t seed = 1,
                           int32_t sampleRate = 44100);
    // Sends bytes (the end byte kMidiBufferEnd is appended).
    void midi(std::vector<uint8_t> bytes);
    std::vector<float> render(uint32_t samples);  // interleaved
};

}  // namespace orvel::testing
