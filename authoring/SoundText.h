// The sound file: a song's programs, its global block and its speech texts
// as TOML, every byte under the name the parameter tables give it.
//
//   [globals]
//   reverbDecay = 38
//   masterHighCut = 75
//
//   [speech]
//   texts = ["!DHAX_ kwIH_k"]
//
//   [[program]]
//   program = 0              # optional; must be the program's place in the file
//   name = "bass"            # optional, unique, not empty; kept in the sources only
//   polyphony = 4            # 0..255
//   oscMode1 = "pulse"       # enumerated bytes by name, or as numbers
//   oscVolume1 = 100         # parameter bytes 0..128
//   mods = [{ source = "velocity", amount = 63, destination = "envLevel1" }]
//
//   [raw]                    # only for images the named form cannot give
//   bank = '''
//   0c000000 62000000 ...
//   '''
//
// [globals] takes the 22 global names, [[program]] the 84 parameter names of
// the patch record and polyphony (modCount is the length of `mods`). Every
// byte is an integer; these bytes also take a name, compared exactly:
//   oscMode1..3                 off triangle pulse sine noise pm (0..5)
//   filterMode1, filterMode2    bypass lowpass bandpass highpass notch all (0..5)
//   filterRouting               single serial parallel (0..2)
//   distMode, chDistMode        off saturate clip crush reduce lowpass bandpass
//                               highpass notch all (0..9)
//   lfoWave1, lfoWave2          saw triangle square sine hold (0..4)
//   lfoPolarity1, lfoPolarity2  positive negative centred (0..2)
//   effectOrder                 distortionFirst delayFirst (0, 1)
//   compMode                    off peak rms (0..2), in programs and globals
//   compStereo                  linked split (0, 1), in programs and globals
// and the on/off bytes oscRing1..3, lfoKeySync1..2, lfoOneShot1..2,
// phaseReset and compAutoGain take false (0) and true (1).
//
// A modulation entry names its source (velocity, cc1..cc7 or controller1..
// controller7, envelope1, envelope2, lfo1, lfo2, key) or gives its number
// 0..255; its destination is a parameter name (bytes 0..83) or a number
// 0..255; its amount is the signed offset from the stored byte's centre:
// -64 .. 191 for bytes 0 .. 255, so +64 is a depth of 1. A program holds at
// most 255 entries.
//
// Programs are numbered in file order. Bytes left out take the neutral
// defaults of kDefaultPatch and kDefaultGlobals below. At most 256 texts,
// whose speech block stays under 8192 bytes; a text holds no zero byte.
//
// [raw] keeps what the named form cannot express, as strings of hexadecimal
// digits (whitespace between them is ignored):
//   bank     the whole patch bank, offset table included, in place of the
//            bank assembled from the programs (records out of order or
//            shared); the programs still give the names the score uses
//   speech   the whole speech block, in place of the one built from texts
//   globals  the whole global block, 22..16384 bytes, instead of [globals]
//
// The names of the bytes' values and of the sources live in
// authoring/sound/SoundNames.h, keyed by the engine's modes; the reader and
// the writer are authoring/sound/SoundReader.cpp and SoundWriter.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "authoring/SongWriter.h"
#include "authoring/SourceError.h"
#include "base/GlobalParams.h"
#include "base/PatchParams.h"

namespace orvel {

// The bytes a program starts from: every unit transparent, so that a program
// with only `oscMode1 = "pulse"` and `oscVolume1 = 100` is a plain pulse at
// full sustain that ends cleanly after its note.
constexpr std::array<uint8_t, kPatchModCount> makeDefaultPatch() {
    namespace P = PatchParam;
    std::array<uint8_t, kPatchModCount> b{};  // every byte not set below is 0
    b[P::pan] = 64;        // centre
    b[P::transpose] = 64;  // none
    for (int o = 0; o < 3; ++o) {
        // Mode off, no ring modulation, volume 0; pitch and colour centred.
        const int k = o * kOscParamStride;
        b[P::oscCoarse1 + k] = 64;
        b[P::oscFine1 + k] = 64;
        b[P::oscColor1 + k] = 64;
    }
    for (int f = 0; f < 2; ++f) {
        // Bypassed, open, without resonance.
        b[P::filterCutoff1 + f * kFilterParamStride] = 128;
    }
    b[P::filterRouting] = 0;   // filter 1 only
    b[P::filterBalance] = 64;  // even
    b[P::distMode] = 0;        // off, with drive, amount and bias at their neutral points
    b[P::distDrive] = 32;
    b[P::distAmount] = 128;
    b[P::distBias] = 64;
    for (int e = 0; e < 2; ++e) {
        // Instant attack, no decay, full sustain held level, a short release.
        const int k = e * kEnvParamStride;
        b[P::envSustain1 + k] = 128;
        b[P::envSustainSlope1 + k] = 64;
        b[P::envRelease1 + k] = 40;
        b[P::envLevel1 + k] = 128;
    }
    for (int l = 0; l < 2; ++l) {
        // Saw, free running, rate centred, amount 0: no output.
        b[P::lfoRate1 + l * kLfoParamStride] = 64;
    }
    b[P::channelVolume] = 128;  // full; sends 0, distortion before the delay, no bass boost
    b[P::chDistMode] = 0;       // channel distortion off and neutral, as the voice's
    b[P::chDistDrive] = 32;
    b[P::chDistAmount] = 128;
    b[P::chDistBias] = 64;
    b[P::delayMix] = 64;        // channel delay dry: no wet signal, no feedback
    b[P::delayFeedback] = 64;
    b[P::delayLfoPhase] = 64;   // times, LFO rate and depth 0
    b[P::compMode] = 0;         // channel compressor off, the rest neutral
    b[P::compThreshold] = 128;
    b[P::compRatio] = 0;
    b[P::compOutputGain] = 64;
    b[P::polyphony] = 8;
    return b;
}

// The global block a song starts from: reverb and global delay silent, the
// master low cut at its lowest, the master high cut out of the chain, the
// master compressor off.
constexpr std::array<uint8_t, kGlobalParamCount> makeDefaultGlobals() {
    namespace G = GlobalParam;
    std::array<uint8_t, kGlobalParamCount> g{};  // every byte not set below is 0
    // Reverb: decay, damping, low cut and input gain 0.
    g[G::delayMix] = 64;  // global delay: no wet signal, no feedback, times 0
    g[G::delayFeedback] = 64;
    g[G::delayLfoPhase] = 64;
    g[G::masterLowCut] = 0;
    g[G::masterHighCut] = 127;  // fully open: the stage is skipped
    g[G::compMode] = 0;         // off, the rest neutral
    g[G::compThreshold] = 128;
    g[G::compRatio] = 0;
    g[G::compOutputGain] = 64;
    return g;
}

inline constexpr std::array<uint8_t, kPatchModCount> kDefaultPatch = makeDefaultPatch();
inline constexpr std::array<uint8_t, kGlobalParamCount> kDefaultGlobals = makeDefaultGlobals();

// Reads the sound file at `path` (its text is `text`) into the globals,
// patches, texts and raw sections of `song`, replacing what they held; the
// events are left alone. Returns false with every mistake in `errors`
// (FILE:LINE:COLUMN in line order, nearest known names suggested) and
// leaves `song` unchanged.
//
// Memory: at most kSoundMemoryPerByte bytes for each byte of the text, most
// of it the TOML library's document of the file (about 140 bytes a value:
// an array of one-letter strings comes nearest, 28 times the file; a file
// of programs takes about 13 times). Time: near linear in the text.
constexpr size_t kSoundMemoryPerByte = 32;
bool readSounds(const std::string& path, const std::string& text, SongWriter& song,
                SourceErrors& errors);

// The sound file of `song`: every program's number, name and the bytes that
// differ from the defaults, in table order under a comment line per unit;
// names where a byte's value has one. readSounds of the result gives back
// the same globals, patches, names, texts and raw sections, with one
// exception: texts that a TOML string cannot hold (not valid UTF-8, a zero
// byte) or that break the limits are left out, and unless a raw speech
// block replaces them already, the block they build is written raw.
std::string writeSounds(const SongWriter& song);

}  // namespace orvel
