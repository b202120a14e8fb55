// Writes the demonstration songs.
//
// songs/speech-demo.bin: channel 16 speaks "the quick brown fox jumps over the
// lazy dog" from the piece's phonetic text, one note per word and a further
// note for the second syllable of "over" and "lazy". Each note is held past
// the moment the reader reaches the "_" after the word's vowel, so the vowel
// sounds for the rest of the note; the word's last consonants follow in the
// voice's release. The gaps between words are long enough for the voice to
// die away and be freed, so the channel (and with it the speech) is silent
// there. Nothing else plays.
//
// Usage: orvel-make-demo-songs OUTPUT-DIRECTORY
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "song/SongValidator.h"
#include "authoring/SongWriter.h"

namespace {

using orvel::SongWriter;
namespace PatchParam = orvel::PatchParam;
namespace ModSource = orvel::ModSource;

constexpr int kSpeechChannel = 15;
const char* const kSentence =
    "!DHAX_ !kwIH_k !br4AH_UHn !fAA_ks !jAH_mps !OW!vER_ !DHAX_ !lEY!zIY_ !dAA_g ";

// Modulation amount byte for a depth d in [-1, 63/64].
uint8_t depth(double d) { return static_cast<uint8_t>(64 + static_cast<int>(d * 64 + (d < 0 ? -0.5 : 0.5))); }

// The speaking voice: one bright falling saw (triangle with its peak at the
// start of the cycle) with no voice filter, so that the resonators get a rich
// harmonic source. The envelope opens at once, holds its level while the key
// is held and falls by 40 dB within about 0.18 s after the key is let go:
// slow enough for the consonants that end a word after its note, fast enough
// for the voice to be freed about half a second later. A dry channel at full volume;
// velocity on the voice level and controller 7 on the channel volume.
SongWriter::PatchRecord speechVoice() {
    SongWriter::PatchRecord p{};
    uint8_t* b = p.bytes;
    std::memset(b, 0, sizeof p.bytes);
    b[PatchParam::pan] = 64;  // pan centre
    b[PatchParam::transpose] = 64;  // transpose
    for (int o = 0; o < 3; ++o) {
        const int k = o * orvel::kOscParamStride;
        b[PatchParam::oscCoarse1 + k] = 64;
        b[PatchParam::oscFine1 + k] = 64;
        b[PatchParam::oscColor1 + k] = 64;
    }
    b[PatchParam::oscMode1] = 1;    // oscillator 1: triangle with movable peak
    b[PatchParam::oscColor1] = 0;    // peak at the cycle start: a falling saw
    b[PatchParam::oscVolume1] = 110;  // volume
    b[PatchParam::filterMode1] = 0;   // filter 1 bypassed
    b[PatchParam::filterCutoff1] = 127;
    b[PatchParam::filterCutoff2] = 127;  // filter 2 (unused) open
    b[PatchParam::filterBalance] = 64;
    b[PatchParam::distDrive] = 32;   // voice distortion off and neutral
    b[PatchParam::distAmount] = 127;
    b[PatchParam::distBias] = 64;
    const uint8_t env1[] = {24, 0, 128, 64, 44, 0};  // attack 4 ms, full sustain, release
    const uint8_t env2[] = {0, 64, 0, 64, 64, 127};
    std::memcpy(b + PatchParam::envAttack1, env1, 6);
    std::memcpy(b + PatchParam::envAttack2, env2, 6);
    b[PatchParam::lfoWave1] = 3;  // LFOs at rest
    b[PatchParam::lfoRate1] = 64;
    b[PatchParam::lfoWave2] = 3;
    b[PatchParam::lfoRate2] = 64;
    b[PatchParam::channelVolume] = 0;    // channel volume from controller 7
    b[PatchParam::chDistDrive] = 32;   // channel distortion off and neutral
    b[PatchParam::chDistAmount] = 127;
    b[PatchParam::chDistBias] = 64;
    const uint8_t delay[] = {64, 64, 20, 20, 64, 0, 64};  // no wet signal
    std::memcpy(b + PatchParam::delayMix, delay, 7);
    const uint8_t comp[] = {0, 0, 0, 0, 100, 0, 0, 64, 64};  // compressor off
    std::memcpy(b + PatchParam::compMode, comp, 9);
    b[PatchParam::polyphony] = 1;  // one voice: a second syllable continues the word's voice
    p.mods = {{ModSource::velocity, depth(63.0 / 64), PatchParam::envLevel1},
              {ModSource::controller7, depth(63.0 / 64), PatchParam::channelVolume}};
    return p;
}

// A clean global block: no reverb, no global delay, the master low cut at its
// lowest, the master high cut out of the chain, the master compressor off.
std::vector<uint8_t> cleanGlobals() {
    std::vector<uint8_t> g(22, 0);
    g[4] = 64;
    g[5] = 64;
    g[12] = 127;
    return g;
}

// One note of the speaking channel, times in milliseconds (one tick is 1 ms).
// A note must outlast the reading up to the "_" after its vowel (a note off
// that comes earlier is not remembered), and a gap must outlast the final
// consonants up to the next "!". A gap of 0 starts the next note at the tick
// of the note off: the second syllable of a word, on the same voice.
struct Syllable {
    const char* word;
    int key;
    uint32_t length;  // held
    uint32_t gap;     // from the note off to the next note on
};

// The melody of the sentence: a falling-and-rising speaking line around
// 130 Hz (key 60 sounds 130.8 Hz).
const Syllable kSyllables[] = {
    {"the", 60, 300, 650},   {"quick", 64, 420, 650}, {"brown", 62, 750, 700},
    {"fox", 60, 450, 700},   {"jumps", 64, 400, 800}, {"o-", 65, 300, 0},
    {"-ver", 62, 400, 650},  {"the", 60, 300, 650},   {"la-", 64, 300, 0},
    {"-zy", 62, 420, 650},   {"dog", 57, 600, 700},
};

SongWriter speechDemo() {
    SongWriter w;
    w.timeDivision = 1000;
    w.addTempo(0, 1000000);  // a quarter of 1000 ticks per second: 1 tick = 1 ms
    w.globals = cleanGlobals();
    const int voice = w.addPatch(speechVoice());

    w.program(kSpeechChannel, 0, static_cast<uint8_t>(voice));
    w.controller(kSpeechChannel, 1, 7, 127);
    uint32_t t = 200;
    for (const Syllable& s : kSyllables) {
        w.note(kSpeechChannel, t, static_cast<uint8_t>(s.key), 110);
        t += s.length;
        w.noteOff(kSpeechChannel, t, static_cast<uint8_t>(s.key));
        t += s.gap;
    }
    w.texts = {kSentence};
    return w;
}

bool writeSong(const std::string& path, const SongWriter& song) {
    const std::vector<uint8_t> image = song.build();
    std::string error;
    if (!orvel::validateSong(image.data(), image.size(), error)) {
        std::fprintf(stderr, "orvel-make-demo-songs: %s is invalid: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "orvel-make-demo-songs: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), image.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvel-make-demo-songs OUTPUT-DIRECTORY\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        if (!writeSong(dir + "/speech-demo.bin", speechDemo())) return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvel-make-demo-songs: %s\n", e.what());
        return 1;
    }
    return 0;
}
