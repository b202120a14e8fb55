#include "tests/support/Fixtures.h"

#include <cstring>

namespace orvel::testing {

SongWriter::PatchRecord plainPatch(uint8_t polyphony) {
    namespace P = PatchParam;
    SongWriter::PatchRecord p{};
    std::memset(p.bytes, 0, sizeof p.bytes);
    uint8_t* b = p.bytes;
    b[P::pan] = 64;        // centre
    b[P::transpose] = 64;  // none
    for (int o = 0; o < 3; ++o) {
        const int k = o * kOscParamStride;
        b[P::oscMode1 + k] = o == 0 ? 2 : 0;  // oscillator 1 pulse, the others off
        b[P::oscCoarse1 + k] = 64;
        b[P::oscFine1 + k] = 64;
        b[P::oscColor1 + k] = 64;  // square
        b[P::oscVolume1 + k] = 100;
    }
    b[P::filterMode1] = 1;  // low pass
    b[P::filterCutoff1] = 100;
    b[P::filterResonance1] = 20;
    b[P::filterMode2] = 0;  // bypass
    b[P::filterCutoff2] = 100;
    b[P::filterBalance] = 64;
    b[P::distDrive] = 32;  // distortion off, neutral
    b[P::distAmount] = 127;
    b[P::distBias] = 64;
    // Both envelopes: instant attack, decay 0 to a full sustain, level held, quick release.
    for (int e = 0; e < 2; ++e) {
        const int k = e * kEnvParamStride;
        b[P::envAttack1 + k] = 0;
        b[P::envDecay1 + k] = 0;
        b[P::envSustain1 + k] = 128;
        b[P::envSustainSlope1 + k] = 64;
        b[P::envRelease1 + k] = 40;
        b[P::envLevel1 + k] = 128;
    }
    b[P::lfoRate1] = 64;
    b[P::lfoRate2] = 64;
    b[P::channelVolume] = 128;
    b[P::effectOrder] = 0;
    b[P::chDistDrive] = 32;  // channel distortion off, neutral
    b[P::chDistAmount] = 127;
    b[P::chDistBias] = 64;
    b[P::delayMix] = 64;  // channel delay: no wet, no feedback
    b[P::delayFeedback] = 64;
    b[P::compMode] = 0;  // channel compressor off
    b[P::polyphony] = polyphony;
    return p;
}

std::vector<uint8_t> cleanGlobals() {
    namespace G = GlobalParam;
    std::vector<uint8_t> g(kGlobalParamCount, 0);
    g[G::reverbDecay] = 0;  // gains near zero
    g[G::reverbInputGain] = 0;
    g[G::delayMix] = 64;  // wet 0
    g[G::delayFeedback] = 64;
    g[G::masterLowCut] = 0;     // at its lowest
    g[G::masterHighCut] = 127;  // out of the chain
    g[G::compMode] = 0;         // master compressor off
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
    bytes.push_back(kMidiBufferEnd);
    synth->processMidi(bytes.data());
}

std::vector<float> EngineFixture::render(uint32_t samples) {
    std::vector<float> out(2 * samples);
    synth->render(out.data(), samples);
    return out;
}

}  // namespace orvel::testing
