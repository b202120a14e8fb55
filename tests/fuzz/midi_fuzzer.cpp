// MIDI files from outside: importMidi of arbitrary bytes, at the file's own
// time division and rescaled to a coarse and to the largest one, following
// the sustain pedal and, at the coarse division, keeping the notes as written
// with controllers mapped and the drum channel given a program; whatever it
// imports, with a sound file of one program, buildSongImage either fails with
// an error or gives an image validateSong accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/MidiFile.h"
#include "authoring/SoundText.h"
#include "song/SongValidator.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// One program, as a sound file for an import names it.
const char* const kSounds = R"(
[[program]]
name = "lead"
oscMode1 = "pulse"
oscVolume1 = 100
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel;
    static const SongWriter sounds = fuzz::fixedSounds("lead.toml", kSounds);
    const std::vector<uint8_t> file(data, data + size);
    for (const int32_t division : {0, 7, kMaxTimeDivision}) {
        SongWriter song = sounds;
        MidiImportOptions options;
        options.timeDivision = division;
        if (division == 7) {
            options.sustain = false;
            options.controllers[64] = 1;
            options.controllers[11] = 7;
            options.programs[kMidiDrumChannel] = 0;
        }
        MidiImportSummary summary;
        std::string error;
        if (!importMidi(file, options, song, summary, error)) {
            if (error.empty()) fuzz::fail("importMidi failed without an error");
            return 0;  // the same file fails at every division
        }
        (void)summary.line();
        fuzz::buildChecked(song);
    }
    return 0;
}
