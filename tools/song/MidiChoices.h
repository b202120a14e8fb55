// What import-midi's command line asks of a MIDI file's channels and
// controllers (--no-sustain, --map-cc FROM=TO, --program CHANNEL=PROGRAM,
// --drums PROGRAM), and how it becomes the importer's options.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "authoring/MidiFile.h"

namespace orvel {

struct MidiChoices {
    bool noSustain = false;
    std::vector<std::string> mapCc;     // FROM=TO
    std::vector<std::string> programs;  // CHANNEL=PROGRAM
    int drums = -1;                     // the drum channel's program, -1: not given
};

// The import options from the choices, the programs checked against the
// sound file's `programCount`; false with the reason, which names the option.
bool midiOptions(const MidiChoices& choices, size_t programCount, MidiImportOptions& options, std::string& error);

}  // namespace orvel
