// Scores from outside: scanScoreHeader and readScore of arbitrary text, with
// the programs of a fixed small sound file in the model; for whatever readScore
// accepts, buildSongImage either fails with an error or gives an image that
// validateSong accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "authoring/ScoreText.h"
#include "authoring/SoundText.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const char* const kSounds = R"(
[globals]
reverbDecay = 60
reverbInputGain = 64

[speech]
texts = ["!HEH_LOW", "!wAH_n !tUW_"]

[[program]]
name = "bass"
polyphony = 2
oscMode1 = "pulse"
oscVolume1 = 90
mods = [{ source = "velocity", amount = 40, destination = "envLevel1" }]

[[program]]
name = "pad 2"
oscMode1 = "triangle"
oscVolume1 = 60
envAttack1 = 60
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel;
    static const SongWriter sounds = fuzz::fixedSounds("sounds.toml", kSounds);
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        ScoreSource header;
        SourceErrors errors;
        if (!scanScoreHeader("fuzz.score", text, header, errors) && errors.empty())
            fuzz::fail("scanScoreHeader failed without an error");
    }
    SongWriter song = sounds;
    SourceErrors errors;
    if (!readScore("fuzz.score", text, song, errors)) {
        if (errors.empty()) fuzz::fail("readScore failed without an error");
        return 0;
    }
    fuzz::buildChecked(song);
    return 0;
}
