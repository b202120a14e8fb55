#include "tests/support/SongFixtures.h"

#include "tests/support/Fixtures.h"

namespace orvel::testing {

namespace {
const uint8_t kPieceGlobals[22] = {38, 112, 32, 63, 97, 80, 62, 66, 0, 0, 64,
                                   12, 75, 2, 1, 1, 18, 65, 21, 0, 36, 64};

SongWriter::PatchRecord programFor(int k) {
    SongWriter::PatchRecord p = plainPatch(static_cast<uint8_t>(1 + k % 6));
    uint8_t* b = p.bytes;
    // Parameter bytes stay within 0..128, as the validation demands.
    const uint8_t sweep = static_cast<uint8_t>(k * 8 > 128 ? 128 : k * 8);
    const uint8_t colours[] = {0, 64, 127, 20, 100};
    b[0] = sweep;  // pan across the field
    b[1] = static_cast<uint8_t>(k == 3 ? 0 : (k == 12 ? 127 : 64));  // extreme transposes
    for (int o = 0; o < 3; ++o) {
        uint8_t* osc = b + 2 + 6 * o;
        osc[0] = static_cast<uint8_t>((k + 3 * o) % 8);
        osc[1] = static_cast<uint8_t>(o > 0 && (k + o) % 2);
        osc[2] = static_cast<uint8_t>(k == 3 ? 0 : 64 + 5 * o);
        osc[3] = static_cast<uint8_t>(40 + 10 * o);
        osc[4] = colours[(k + o) % 5];
        osc[5] = 90;
    }
    b[20] = static_cast<uint8_t>(k % 8);
    b[21] = static_cast<uint8_t>(30 + 5 * k);
    b[22] = static_cast<uint8_t>(k % 4 == 0 ? 127 : 60);
    b[23] = static_cast<uint8_t>((k + 4) % 8);
    b[24] = static_cast<uint8_t>(110 - 5 * k);
    b[25] = 40;
    b[26] = static_cast<uint8_t>(k % 3);  // single, serial, parallel
    b[27] = sweep;
    b[28] = static_cast<uint8_t>(k % 11);  // 10: beyond the defined modes
    b[29] = static_cast<uint8_t>(20 + 6 * k);
    b[30] = static_cast<uint8_t>(k * 7 % 128);
    b[31] = static_cast<uint8_t>(k * 13 % 128);
    b[32] = static_cast<uint8_t>(k * 5);   // attack
    b[33] = static_cast<uint8_t>(40 + k);  // decay
    b[34] = static_cast<uint8_t>(k % 5 == 0 ? 0 : 90);
    b[35] = static_cast<uint8_t>(k % 7 == 0 ? 40 : 64);
    b[36] = 50;
    b[37] = 100;
    b[38] = 0; b[39] = 50; b[40] = 20; b[41] = 64; b[42] = 50; b[43] = 127;
    for (int l = 0; l < 2; ++l) {
        uint8_t* lfo = b + 44 + 7 * l;
        lfo[0] = static_cast<uint8_t>((k + 4 * l) % 8);
        lfo[1] = static_cast<uint8_t>(k % 2);
        lfo[2] = static_cast<uint8_t>(k % 3 == 0);
        lfo[3] = static_cast<uint8_t>(60 + 4 * k);
        lfo[4] = sweep;
        lfo[5] = static_cast<uint8_t>(k % 3);
        lfo[6] = 100;
    }
    b[58] = static_cast<uint8_t>(k % 2);
    b[59] = 90;
    b[60] = static_cast<uint8_t>(30 + 4 * k);
    b[61] = static_cast<uint8_t>(60 - 3 * k);
    b[62] = static_cast<uint8_t>(k % 2);
    b[63] = sweep;
    b[64] = static_cast<uint8_t>((k + 5) % 11);
    b[65] = static_cast<uint8_t>(30 + 3 * k);
    b[66] = static_cast<uint8_t>(60 + 4 * k);
    b[67] = static_cast<uint8_t>(k * 9 % 128);
    const uint8_t delay[] = {sweep, static_cast<uint8_t>(30 + 5 * k),
                             sweep, 127, sweep, 64, 0};
    for (int i = 0; i < 7; ++i) b[68 + i] = delay[i];
    const uint8_t comp[] = {static_cast<uint8_t>(k % 5), static_cast<uint8_t>(k % 2), static_cast<uint8_t>(k % 3 == 1),
                            sweep, 70, 60, static_cast<uint8_t>(k * 4), 40, 64};
    for (int i = 0; i < 9; ++i) b[75 + i] = comp[i];
    p.mods = {{0, 110, 37},  {10, 90, 21}, {9, 80, 4},  {12, 80, 24}, {11, 30, 7},
              {1, 100, 50},  {8, 70, 29},  {7, 127, 59}, {0, 90, 60}, {2, 20, 63},
              {3, 127, 68},  {13, 64, 200}};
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
            const uint8_t key = static_cast<uint8_t>(n == 0 ? (c % 2 ? 0 : 127) : 24 + 5 * c + 3 * n);
            w.note(c, t, key, static_cast<uint8_t>(40 + 5 * n));
            w.note(c, t + 40, static_cast<uint8_t>(key + (key < 120 ? 7 : -7)), 90);
            w.noteOff(c, t + 120, key);
            w.noteOff(c, t + 150, static_cast<uint8_t>(key + (key < 120 ? 7 : -7)));
        }
        for (int v = 0; v < 8; ++v) w.controller(c, static_cast<uint32_t>(30 + 110 * v), 1 + v % 7, static_cast<uint8_t>(v * 18));
        // A program change while notes sound; the last two programs are extra.
        w.program(c, 500, static_cast<uint8_t>(16 + c % 2));
        w.program(c, 700, static_cast<uint8_t>(c));
        w.bend(c, 300, 0, 64);
    }
    return w;
}

}  // namespace orvel::testing
