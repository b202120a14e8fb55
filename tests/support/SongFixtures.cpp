/*
 * Builds two songs in memory for the engine and tool tests. programFor derives a patch from its
 * index k by small moduli and linear ramps, so neighbouring programs differ in many units at once
 * and the result is the same on each run. everyUnitSong stores 18 of these patches and writes
 * notes, controllers, bends and program changes for 16 channels. linearMixSong starts from a fresh
 * copy of that song, then replaces the global block and lowers the channel volumes, leaving the
 * events as they are.
 */
#include "tests/support/SongFixtures.h"

#include "tests/support/Fixtures.h"

namespace orvel::testing {

namespace {
// The length 22 is repeated where everyUnitSong copies this table, so the two must change
// together.
const uint8_t kPieceGlobals[22] = {38, 112, 32, 63, 97, 80, 62, 66, 0, 0, 64,
                                   12, 75, 2, 1, 1, 18, 65, 21, 0, 36, 64};

// Callers pass k from 0 to 17, and several ramps rely on that range. The polyphony runs from 1 to
// 6, so some programs reach their voice limit sooner than others.
SongWriter::PatchRecord programFor(int k) {
    SongWriter::PatchRecord p = plainPatch(static_cast<uint8_t>(1 + k % 6));
    uint8_t* b = p.bytes;
    // Parameter bytes stay within 0..128, as the validation demands.
    const uint8_t sweep = static_cast<uint8_t>(k * 8 > 128 ? 128 : k * 8);
    const uint8_t colours[] = {0, 64, 127, 20, 100};
    b[PatchParam::pan] = sweep;  // pan across the field
    // Programs 3 and 12 take the two ends; program 3 also has coarse tuning 0 on its three
    // oscillators, which gives the lowest pitch setting.
    b[PatchParam::transpose] = static_cast<uint8_t>(k == 3 ? 0 : (k == 12 ? 127 : 64));  // extreme transposes
    for (int o = 0; o < 3; ++o) {
        uint8_t* osc = b + PatchParam::oscMode1 + o * kOscParamStride;  // mode, ring, coarse, fine, colour, volume
        // The step of 3 gives the oscillators of one program different modes: k = 0 has 0, 3, 6
        // and k = 6 has 6, 1, 4.
        osc[0] = static_cast<uint8_t>((k + 3 * o) % 8);
        osc[1] = static_cast<uint8_t>(o > 0 && (k + o) % 2);
        osc[2] = static_cast<uint8_t>(k == 3 ? 0 : 64 + 5 * o);
        osc[3] = static_cast<uint8_t>(40 + 10 * o);
        osc[4] = colours[(k + o) % 5];
        osc[5] = 90;
    }
    b[PatchParam::filterMode1] = static_cast<uint8_t>(k % 8);
    b[PatchParam::filterCutoff1] = static_cast<uint8_t>(30 + 5 * k);
    b[PatchParam::filterResonance1] = static_cast<uint8_t>(k % 4 == 0 ? 127 : 60);
    b[PatchParam::filterMode2] = static_cast<uint8_t>((k + 4) % 8);
    // Falls while the first cutoff rises, so the two filters cross over: 30 and 110 at k = 0, 115
    // and 25 at k = 17.
    b[PatchParam::filterCutoff2] = static_cast<uint8_t>(110 - 5 * k);
    b[PatchParam::filterResonance2] = 40;
    b[PatchParam::filterRouting] = static_cast<uint8_t>(k % 3);  // single, serial, parallel
    b[PatchParam::filterBalance] = sweep;
    b[PatchParam::distMode] = static_cast<uint8_t>(k % 11);  // 10: beyond the defined modes
    b[PatchParam::distDrive] = static_cast<uint8_t>(20 + 6 * k);
    b[PatchParam::distAmount] = static_cast<uint8_t>(k * 7 % 128);
    // The remainder matters from k = 10 on, where 130 becomes 2; without it the byte would leave
    // the valid range.
    b[PatchParam::distBias] = static_cast<uint8_t>(k * 13 % 128);
    b[PatchParam::envAttack1] = static_cast<uint8_t>(k * 5);   // attack
    b[PatchParam::envDecay1] = static_cast<uint8_t>(40 + k);  // decay
    b[PatchParam::envSustain1] = static_cast<uint8_t>(k % 5 == 0 ? 0 : 90);
    b[PatchParam::envSustainSlope1] = static_cast<uint8_t>(k % 7 == 0 ? 40 : 64);
    b[PatchParam::envRelease1] = 50;
    b[PatchParam::envLevel1] = 100;
    const uint8_t envelope2[] = {0, 50, 20, 64, 50, 127};  // attack .. level
    // The loop length comes from the stride, so the stride must not exceed the six values listed
    // above.
    for (int i = 0; i < kEnvParamStride; ++i) b[PatchParam::envAttack2 + i] = envelope2[i];
    for (int l = 0; l < 2; ++l) {
        uint8_t* lfo = b + PatchParam::lfoWave1 + l * kLfoParamStride;  // wave, sync, one shot, rate, phase, polarity, amount
        lfo[0] = static_cast<uint8_t>((k + 4 * l) % 8);
        lfo[1] = static_cast<uint8_t>(k % 2);
        lfo[2] = static_cast<uint8_t>(k % 3 == 0);
        // Reaches exactly 128 at k = 17. A program with k = 18 would get 132 and break the 0..128
        // rule.
        lfo[3] = static_cast<uint8_t>(60 + 4 * k);
        lfo[4] = sweep;
        lfo[5] = static_cast<uint8_t>(k % 3);
        lfo[6] = 100;
    }
    b[PatchParam::phaseReset] = static_cast<uint8_t>(k % 2);
    b[PatchParam::channelVolume] = 90;
    b[PatchParam::reverbSendLevel] = static_cast<uint8_t>(30 + 4 * k);
    b[PatchParam::delaySendLevel] = static_cast<uint8_t>(60 - 3 * k);
    b[PatchParam::effectOrder] = static_cast<uint8_t>(k % 2);
    b[PatchParam::bassBoost] = sweep;
    // Shifted by 5 against the voice distortion, so one program never has the same mode at both
    // levels; mode 10 falls on programs 5 and 16 here, on program 10 there.
    b[PatchParam::chDistMode] = static_cast<uint8_t>((k + 5) % 11);
    b[PatchParam::chDistDrive] = static_cast<uint8_t>(30 + 3 * k);
    b[PatchParam::chDistAmount] = static_cast<uint8_t>(60 + 4 * k);
    b[PatchParam::chDistBias] = static_cast<uint8_t>(k * 9 % 128);
    const uint8_t delay[] = {sweep, static_cast<uint8_t>(30 + 5 * k),
                             sweep, 127, sweep, 64, 0};
    for (int i = 0; i < 7; ++i) b[PatchParam::delayMix + i] = delay[i];
    const uint8_t comp[] = {static_cast<uint8_t>(k % 5), static_cast<uint8_t>(k % 2), static_cast<uint8_t>(k % 3 == 1),
                            sweep, 70, 60, static_cast<uint8_t>(k * 4), 40, 64};
    for (int i = 0; i < 9; ++i) b[PatchParam::compMode + i] = comp[i];
    namespace P = PatchParam;
    namespace S = ModSource;
    // An amount of 64 is zero depth and each step is 1/64, so 110 adds 46/64 of the source and 30
    // subtracts 34/64. Sources 1 to 7 are the channel's controllers, and 13 reads the key like
    // other sources above 12.
    p.mods = {{S::velocity, 110, P::envLevel1},   {S::lfo1, 90, P::filterCutoff1},
              {S::envelope2, 80, P::oscCoarse1},  {S::key, 80, P::filterCutoff2},
              {S::lfo2, 30, P::oscVolume1},       {1, 100, P::lfoAmount1},
              {S::envelope1, 70, P::distDrive},   {7, 127, P::channelVolume},
              {S::velocity, 90, P::reverbSendLevel}, {2, 20, P::bassBoost},
              {3, 127, P::delayMix},              {13, 64, 200}};  // 200: no destination
    return p;
}
}  // namespace

SongWriter everyUnitSong() {
    SongWriter w;
    w.timeDivision = 96;
    w.addTempo(0, 450000);
    w.addTempo(700, 300000);
    w.globals.assign(kPieceGlobals, kPieceGlobals + 22);
    for (int k = 0; k < 18; ++k) w.addPatch(programFor(k));
    for (int c = 0; c < 16; ++c) {
        w.program(c, 0, static_cast<uint8_t>(c));
        for (int n = 0; n < 6; ++n) {
            const uint32_t t = static_cast<uint32_t>(20 + 160 * n + 7 * c);
            // The first note takes the ends of the key range, 127 on even channels and 0 on odd
            // ones. Later keys stay between 27 and 114.
            const uint8_t key = static_cast<uint8_t>(n == 0 ? (c % 2 ? 0 : 127) : 24 + 5 * c + 3 * n);
            w.note(c, t, key, static_cast<uint8_t>(40 + 5 * n));
            // The second note lies 7 keys above, or below when the first is 127, since 134 is no
            // MIDI key. Both end by t + 150, before the next pair starts at t + 160.
            w.note(c, t + 40, static_cast<uint8_t>(key + (key < 120 ? 7 : -7)), 90);
            w.noteOff(c, t + 120, key);
            w.noteOff(c, t + 150, static_cast<uint8_t>(key + (key < 120 ? 7 : -7)));
        }
        // Controllers 1 to 7 take one value each, then v = 7 returns to controller 1 with 126 at
        // tick 800, after the last program change.
        for (int v = 0; v < 8; ++v) w.controller(c, static_cast<uint32_t>(30 + 110 * v), 1 + v % 7, static_cast<uint8_t>(v * 18));
        // A program change while notes sound; the last two programs are extra.
        w.program(c, 500, static_cast<uint8_t>(16 + c % 2));
        // Between ticks 500 and 700 even channels play program 16 and odd ones 17; here each goes
        // back to the program of its own number.
        w.program(c, 700, static_cast<uint8_t>(c));
        w.bend(c, 300, 0, 64);
    }
    return w;
}

SongWriter linearMixSong() {
    SongWriter song = everyUnitSong();
    namespace G = GlobalParam;
    std::vector<uint8_t>& g = song.globals;
    // Zeroes the whole block first, so nothing of the other song's globals remains in parameters
    // not set below.
    g.assign(kGlobalParamCount, 0);
    g[G::reverbDecay] = 30;
    g[G::reverbDamping] = 40;
    g[G::reverbLowCut] = 20;
    g[G::reverbInputGain] = 100;
    g[G::delayMix] = 90;
    g[G::delayFeedback] = 80;
    g[G::delayTimeLeft] = 50;
    g[G::delayTimeRight] = 70;
    g[G::delayLfoRate] = 30;
    g[G::delayLfoDepth] = 20;
    g[G::masterLowCut] = 30;
    g[G::masterHighCut] = 100;
    // A compressor's gain depends on the level of its input, so a channel alone would be scaled
    // differently from the same channel within the mix.
    g[G::compMode] = 0;  // off
    // The fixture's channels play several times full scale together.
    for (SongWriter::PatchRecord& patch : song.patches) {
        patch.bytes[PatchParam::channelVolume] = 24;
        // Controller 7 starts at 127 and its entry has amount 127, which would add about 125 to
        // the volume of 24 and undo the reduction.
        std::erase_if(patch.mods,
                      [](const SongWriter::ModEntry& m) { return m.destination == PatchParam::channelVolume; });
    }
    return song;
}

}  // namespace orvel::testing
