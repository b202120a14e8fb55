#include "tests/support/Fixtures.h"

#include <cstring>

namespace orvel::testing {

SongWriter::PatchRecord plainPatch(uint8_t polyphony) {
    SongWriter::PatchRecord p{};
    std::memset(p.bytes, 0, sizeof p.bytes);
    p.bytes[0] = 64;  // pan centre
    p.bytes[1] = 64;  // transpose
    for (int o = 0; o < 3; ++o) {
        uint8_t* osc = p.bytes + 2 + 6 * o;
        osc[0] = o == 0 ? 2 : 0;  // oscillator 1 pulse, the others off
        osc[2] = 64;              // coarse
        osc[3] = 64;              // fine
        osc[4] = 64;              // colour: square
        osc[5] = 100;             // volume
    }
    p.bytes[20] = 1;  p.bytes[21] = 100; p.bytes[22] = 20;  // filter 1: low pass
    p.bytes[23] = 0;  p.bytes[24] = 100;                    // filter 2: bypass
    p.bytes[27] = 64;                                       // balance
    p.bytes[29] = 32; p.bytes[30] = 127; p.bytes[31] = 64;  // distortion off, neutral
    // Envelope 1: instant attack, decay 0 to a full sustain, level held, quick release.
    p.bytes[32] = 0;  p.bytes[33] = 0; p.bytes[34] = 128; p.bytes[35] = 64; p.bytes[36] = 40; p.bytes[37] = 128;
    p.bytes[38] = 0;  p.bytes[39] = 0; p.bytes[40] = 128; p.bytes[41] = 64; p.bytes[42] = 40; p.bytes[43] = 128;
    p.bytes[47] = 64; p.bytes[54] = 64;                     // LFO rates
    p.bytes[59] = 128;                                      // channel volume
    p.bytes[62] = 0;                                        // effect order
    p.bytes[65] = 32; p.bytes[66] = 127; p.bytes[67] = 64;  // channel distortion neutral
    p.bytes[68] = 64; p.bytes[69] = 64;                     // channel delay: no wet, no feedback
    p.bytes[75] = 0;                                        // channel compressor off
    p.bytes[84] = polyphony;
    return p;
}

std::vector<uint8_t> cleanGlobals() {
    std::vector<uint8_t> g(22, 0);
    g[0] = 0;     // reverb decay: gains near zero
    g[3] = 0;     // reverb input gain 0
    g[4] = 64;    // global delay mix: wet 0
    g[5] = 64;
    g[11] = 0;    // master low cut at its lowest
    g[12] = 127;  // master high cut out of the chain
    g[13] = 0;    // master compressor off
    return g;
}

EngineFixture::EngineFixture(const std::vector<SongWriter::PatchRecord>& patches, uint32_t seed,
                             int32_t sampleRate) {
    SongWriter writer;
    writer.patches = patches;
    bank = writer.buildBank();
    synth = std::make_unique<Synth>();
    synth->timestamps.reproducible = 1;
    synth->timestamps.seed = seed;
    accepted = synth->init(bank.data(), static_cast<uint32_t>(bank.size()), sampleRate);
    const std::vector<uint8_t> globals = cleanGlobals();
    synth->setGlobals(globals.data());
}

void EngineFixture::midi(std::vector<uint8_t> bytes) {
    bytes.push_back(0xFD);
    synth->processMidi(bytes.data());
}

std::vector<float> EngineFixture::render(uint32_t samples) {
    std::vector<float> out(2 * samples);
    synth->render(out.data(), samples);
    return out;
}

}  // namespace orvel::testing
