// Decompilation: for an image validateSong accepts, fromImage, then
// writeSounds and writeScore, read back by readSounds and readScore and
// compiled by buildSongImage, gives back the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "authoring/ScoreText.h"
#include "authoring/SoundText.h"
#include "song/SongValidator.h"
#include "tests/fuzz/FuzzSupport.h"

// Treats validateSong as the gate: input it rejects ends the run quietly, while any refusal after
// it stops the run as a crash. Both texts stay in memory and are read into one SongWriter, sounds
// before score, which is then built and compared with the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel;
    std::string error;
    if (!validateSong(data, size, error)) return 0;
    const SongWriter decompiled = SongWriter::fromImage(data, size);
    const std::string soundsText = writeSounds(decompiled);
    const std::string scoreText = writeScore(decompiled, "sounds.toml");

    SongWriter song;
    SourceErrors errors;
    if (!readSounds("sounds.toml", soundsText, song, errors))
        fuzz::fail("readSounds rejects what writeSounds wrote", errors.format() + soundsText);
    // The name must come back exactly as it was passed to writeScore above.
    ScoreSource header;
    if (!scanScoreHeader("song.score", scoreText, header, errors) || header.soundsPath != "sounds.toml")
        fuzz::fail("scanScoreHeader does not find the sound file writeScore named", errors.format());
    if (!readScore("song.score", scoreText, song, errors))
        fuzz::fail("readScore rejects what writeScore wrote", errors.format());
    const std::vector<uint8_t> image = fuzz::buildChecked(song);
    // buildChecked returns an empty image when a build fails with an error; that is tolerable for
    // arbitrary sources, but not for ones derived from an accepted image.
    if (image.empty()) fuzz::fail("the decompiled sources of an accepted image do not build");
    // Sizes are compared first, so memcmp never reads past a shorter image.
    if (image.size() != size || std::memcmp(image.data(), data, size) != 0) {
        // Stops at the shorter length too: sizes 100 and 96 with equal leading bytes report byte
        // 96.
        size_t i = 0;
        while (i < size && i < image.size() && image[i] == data[i]) ++i;
        fuzz::fail("the decompiled sources compile into other bytes",
                   "first difference at byte " + std::to_string(i) + " (sizes " +
                       std::to_string(size) + " and " + std::to_string(image.size()) + ")");
    }
    return 0;
}
