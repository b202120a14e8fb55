// Writes the provisional compiled-in song: about thirty seconds of a four-bar
// phrase in A minor (bass, pad, lead, kick, noise drums) under the piece's
// global block, with its phonetic text in the speech block.
//
// Usage: orvel-make-provisional-song OUTPUT.bin
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "song/SongValidator.h"
#include "authoring/SongWriter.h"

namespace {

using orvel::SongWriter;

// Patch byte numbers used below.
namespace P = orvel::PatchParam;
constexpr int kPan = P::pan, kTranspose = P::transpose;
constexpr int kOsc1 = P::oscMode1, kOsc2 = P::oscMode2, kOsc3 = P::oscMode3;  // mode; then ring, coarse, fine, color, volume
constexpr int kFilter1 = P::filterMode1;                     // mode, cutoff, resonance
constexpr int kRouting = P::filterRouting, kDistMode = P::distMode, kDistDrive = P::distDrive,
              kDistAmount = P::distAmount, kDistBias = P::distBias;
constexpr int kEnv1 = P::envAttack1, kEnv2 = P::envAttack2;  // attack, decay, sustain, sustain slope, release, level
constexpr int kLfo1 = P::lfoWave1, kLfo2 = P::lfoWave2;  // wave, key sync, one shot, rate, phase, polarity, amount
constexpr int kPhaseReset = P::phaseReset;
constexpr int kChannelVolume = P::channelVolume, kReverbSend = P::reverbSendLevel,
              kDelaySend = P::delaySendLevel, kBassBoost = P::bassBoost;
constexpr int kChannelDelay = P::delayMix;  // mix, feedback, left, right, LFO rate, depth, phase
constexpr int kPolyphony = P::polyphony;
constexpr int kLevel = P::envLevel1 - P::envAttack1;  // of an envelope
constexpr int kMode = 0, kCoarse = P::oscCoarse1 - P::oscMode1, kFine = P::oscFine1 - P::oscMode1,
              kColor = P::oscColor1 - P::oscMode1, kVolume = P::oscVolume1 - P::oscMode1;
constexpr uint8_t kVelocity = orvel::ModSource::velocity, kController7 = orvel::ModSource::controller7,
                  kEnvelope2 = orvel::ModSource::envelope2, kLfo1Source = orvel::ModSource::lfo1;

// Modulation amount byte for a depth d in [-1, 63/64].
uint8_t depth(double d) { return static_cast<uint8_t>(64 + static_cast<int>(d * 64 + (d < 0 ? -0.5 : 0.5))); }

// A neutral patch: one pulse through a mild low pass, a plain envelope, LFOs
// at rest, a dry channel. Velocity sets the voice level (byte 37) and
// controller 7 the channel volume (byte 59), as in every patch of the piece.
SongWriter::PatchRecord basePatch() {
    SongWriter::PatchRecord p{};
    uint8_t* b = p.bytes;
    b[kPan] = 64;
    b[kTranspose] = 64;
    for (int osc : {kOsc1, kOsc2, kOsc3}) {
        b[osc + kCoarse] = 64;
        b[osc + kFine] = 64;
        b[osc + kColor] = 64;
        b[osc + kVolume] = 100;
    }
    b[kOsc1 + kMode] = 2;
    b[kFilter1] = 1;
    b[kFilter1 + 1] = 100;
    b[kFilter1 + 2] = 20;
    b[kFilter1 + 4] = 100;  // filter 2 (bypassed) cutoff
    b[kRouting] = 0;
    b[P::filterBalance] = 64;
    b[kDistDrive] = 32;
    b[kDistAmount] = 127;
    b[kDistBias] = 64;
    const uint8_t env1[] = {10, 60, 90, 64, 60, 0};
    const uint8_t env2[] = {0, 64, 0, 64, 64, 127};
    std::memcpy(b + kEnv1, env1, 6);
    std::memcpy(b + kEnv2, env2, 6);
    for (int lfo : {kLfo1, kLfo2}) {
        b[lfo] = 3;
        b[lfo + 3] = 64;
    }
    b[kChannelVolume] = 0;
    b[P::chDistDrive] = 32;
    b[P::chDistAmount] = 127;
    b[P::chDistBias] = 64;
    const uint8_t delay[] = {64, 64, 20, 20, 64, 0, 64};
    std::memcpy(b + kChannelDelay, delay, 7);
    const uint8_t comp[] = {0, 0, 0, 0, 100, 0, 0, 64, 64};
    std::memcpy(b + P::compMode, comp, 9);
    b[kPolyphony] = 8;
    p.mods = {{kVelocity, depth(63.0 / 64), uint8_t{kEnv1 + kLevel}},
              {kController7, depth(63.0 / 64), uint8_t{kChannelVolume}}};
    return p;
}

struct Bytes {
    int at;
    std::vector<uint8_t> values;
};

SongWriter::PatchRecord makePatch(std::initializer_list<Bytes> settings,
                                  std::vector<SongWriter::ModEntry> extraMods = {}) {
    SongWriter::PatchRecord p = basePatch();
    for (const Bytes& s : settings)
        for (size_t i = 0; i < s.values.size(); ++i) p.bytes[s.at + i] = s.values[i];
    p.mods.insert(p.mods.end(), extraMods.begin(), extraMods.end());
    return p;
}

constexpr uint32_t kBar = 512;  // 4 quarter notes of 128 ticks
constexpr int kBars = 20;

void addNote(SongWriter& w, int channel, uint32_t tick, int key, int velocity, uint32_t length) {
    w.note(channel, tick, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity));
    w.noteOff(channel, tick + length, static_cast<uint8_t>(key));
}

SongWriter provisionalSong() {
    SongWriter w;
    w.timeDivision = 128;
    w.addTempo(0, 371519, 4, 4, 8);
    w.globals = {38, 112, 32, 63, 97, 80, 62, 66, 0, 0, 64, 12, 75, 2, 1, 1, 18, 65, 21, 0, 36, 64};

    const int bass = w.addPatch(makePatch(
        {{kOsc1, {2, 0, 64, 64, 40, 80}}, {kOsc2, {1, 0, 52, 64, 64, 60}},
         {kFilter1, {1, 52, 70}}, {kEnv1, {0, 56, 90, 64, 40}}, {kEnv2, {0, 50, 10, 64, 64, 127}},
         {kBassBoost, {30}}, {kPolyphony, {1}}},
        {{kEnvelope2, depth(0.3), uint8_t{kFilter1 + 1}}}));
    const int pad = w.addPatch(makePatch(
        {{kOsc1, {1, 0, 64, 64, 6, 50}}, {kOsc2, {1, 0, 64, 72, 6, 50}},
         {kOsc3, {1, 0, 52, 64, 120, 30}}, {kFilter1, {1, 68, 40}}, {kEnv1, {40, 70, 110, 64, 70}},
         {kLfo1, {1, 0, 0, 40, 0, 0, 18}}, {kReverbSend, {90}}, {kDelaySend, {40}},
         {kChannelDelay, {88, 64, 5, 7, 48, 24, 32}}, {kPolyphony, {8}}},
        {{kLfo1Source, depth(0.5), uint8_t{kFilter1 + 1}}}));
    const int lead = w.addPatch(makePatch(
        {{kOsc1, {2, 0, 64, 64, 30, 70}}, {kOsc2, {3, 0, 76, 64, 64, 40}},
         {kFilter1, {1, 84, 50}}, {kEnv1, {4, 64, 80, 62, 58}},
         {kLfo1, {3, 0, 0, 70, 0, 2, 3}}, {kReverbSend, {60}}, {kDelaySend, {70}},
         {kPan, {72}}, {kPolyphony, {2}}},
        {{kLfo1Source, depth(0.25), uint8_t{kTranspose}}}));
    const int kick = w.addPatch(makePatch(
        {{kOsc1, {3, 0, 52, 64, 64, 120}}, {kFilter1, {0}}, {kPhaseReset, {1}},
         {kEnv1, {0, 44, 0, 64, 30}}, {kEnv2, {0, 34, 0, 64, 64, 127}},
         {kDistMode, {1, 40, 110}}, {kPolyphony, {2}}},
        {{kEnvelope2, depth(0.28), uint8_t{kOsc1 + kCoarse}}}));
    const int noise = w.addPatch(makePatch(
        {{kOsc1, {4, 0, 104, 64, 20, 90}}, {kFilter1, {2, 100, 24}},
         {kEnv1, {0, 36, 0, 64, 28}}, {kReverbSend, {50}}, {kPan, {56}}, {kPolyphony, {4}}}));

    // Every channel starts with its program twice (ticks 0 and 1), then
    // controllers 6 and 7 and a centred pitch bend at tick 1.
    struct Part {
        int channel;
        int program;
        uint8_t volume;
    };
    const Part parts[] = {{0, bass, 21}, {2, pad, 18}, {4, lead, 13}, {7, kick, 50}, {8, noise, 54}};
    for (const Part& p : parts) {
        w.program(p.channel, 0, static_cast<uint8_t>(p.program));
        w.program(p.channel, 1, static_cast<uint8_t>(p.program));
        w.controller(p.channel, 1, 6, 12);
        w.controller(p.channel, 1, 7, p.volume);
        w.bend(p.channel, 1, 0, 64);
    }

    // Am, F, C, G: roots for the bass and three-note voicings for the pad.
    const int roots[4] = {45, 41, 48, 43};
    const int chords[4][3] = {{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}};
    // A four-bar melody of (bar offset, key, length) in eighths, from A minor pentatonic.
    struct Step {
        uint32_t at;
        int key;
        uint32_t length;
    };
    const Step melody[] = {
        {0, 76, 2}, {2, 74, 1}, {3, 72, 1}, {4, 69, 3}, {8, 72, 2}, {10, 72, 1},
        {11, 74, 1}, {12, 76, 4}, {16, 79, 2}, {18, 76, 2}, {20, 74, 2}, {22, 72, 2},
        {24, 74, 3}, {27, 72, 1}, {28, 71, 4},
    };

    const uint32_t start = 2;  // the music begins after the set-up events
    for (int bar = 0; bar < kBars; ++bar) {
        const uint32_t t0 = start + kBar * static_cast<uint32_t>(bar);
        const int chord = bar % 4;
        for (uint32_t e = 0; e < 8; ++e) {
            const int key = roots[chord] + (e % 4 == 3 ? 12 : 0);
            addNote(w, 0, t0 + 64 * e, key, e % 2 ? 80 : 110, 52);
        }
        if (bar >= 2)
            for (int i = 0; i < 3; ++i)
                addNote(w, 2, t0 + 2 * static_cast<uint32_t>(i), chords[chord][i], 70 + 8 * i, kBar - 16);
        if (bar >= 4 && bar < kBars - 2 && bar % 4 == 0)
            for (const Step& s : melody) addNote(w, 4, t0 + 64 * s.at, s.key, 100, 64 * s.length - 8);
        for (uint32_t beat : {0u, 256u}) addNote(w, 7, t0 + beat, 36, 120, 48);
        if (bar % 2) addNote(w, 7, t0 + 384 + 64, 36, 100, 48);
        if (bar >= 1) {
            for (uint32_t e = 0; e < 8; ++e) addNote(w, 8, t0 + 64 * e, 96, e % 2 ? 40 : 56, 20);
            for (uint32_t beat : {128u, 384u}) addNote(w, 8, t0 + beat, 60, 110, 40);
        }
    }
    // The last chord rings out over the final bar.
    const uint32_t end = start + kBar * kBars;
    addNote(w, 0, end, 45, 110, kBar);
    for (int i = 0; i < 3; ++i) addNote(w, 2, end + 2 * static_cast<uint32_t>(i), chords[0][i], 80, kBar);
    addNote(w, 4, end, 69, 100, kBar);
    addNote(w, 7, end, 36, 120, 48);

    w.texts = {"!DHAX_ !kwIH_k !br4AH_UHn !fAA_ks !jAH_mps !OW!vER_ !DHAX_ !lEY!zIY_ !dAA_g "};
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvel-make-provisional-song OUTPUT.bin\n");
        return 2;
    }
    try {
        const std::vector<uint8_t> image = provisionalSong().build();
        std::string error;
        if (!orvel::validateSong(image.data(), image.size(), error)) {
            std::fprintf(stderr, "orvel-make-provisional-song: the song is invalid: %s\n", error.c_str());
            return 1;
        }
        std::FILE* f = std::fopen(argv[1], "wb");
        if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "orvel-make-provisional-song: cannot write %s\n", argv[1]);
            return 1;
        }
        std::printf("%s: %zu bytes\n", argv[1], image.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvel-make-provisional-song: %s\n", e.what());
        return 1;
    }
    return 0;
}
