// Sound files from outside: readSounds of arbitrary text, and for whatever it
// accepts, with a few fixed events that play program 0 on channels 1 and 16,
// buildSongImage either fails with an error or gives an image that
// validateSong accepts, and that image renders only finite values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "authoring/SoundText.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel;
    const std::string text(reinterpret_cast<const char*>(data), size);
    SongWriter song;
    SourceErrors errors;
    if (!readSounds("fuzz.toml", text, song, errors)) {
        if (errors.empty()) fuzz::fail("readSounds failed without an error");
        return 0;
    }
    song.timeDivision = 96;
    song.addTempo(0, 500000);
    if (!song.patches.empty()) {
        for (const int channel : {0, 15}) {
            song.program(channel, 0, 0);
            song.controller(channel, 0, 4, 64);  // speech: one frame per step on channel 16
            song.controller(channel, 0, 5, 90);  // speech: formants raised
            song.note(channel, 0, 60, 100);
            song.note(channel, 0, 67, 127);
            song.noteOff(channel, 48, 60);
            song.note(channel, 72, 36, 1);
            song.noteOff(channel, 96, 67);
            song.noteOff(channel, 144, 36);
        }
    }
    const std::vector<uint8_t> image = fuzz::buildChecked(song);
    if (!image.empty()) fuzz::renderChecked(image.data(), 4096, 1024);
    return 0;
}
