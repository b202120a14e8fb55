// Standard MIDI Files in and out of the song model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"

namespace orvel {

struct MidiImportOptions {
    int32_t timeDivision = 0;  // 0: the file's own; otherwise ticks are rescaled to it
};

// What the import had to leave out, by kind.
struct MidiImportSummary {
    uint32_t otherControllers = 0;  // controllers other than 1..7
    uint32_t aftertouch = 0;        // key and channel pressure
    uint32_t sysex = 0;
    uint32_t otherMeta = 0;         // meta events other than tempo, time signature and track names
    uint32_t roundedTicks = 0;      // event times rounded by a rescaling
    // "dropped: N controllers other than 1..7, ..." or "" when nothing was dropped.
    std::string line() const;
};

// Reads a format 0 or 1 file into the tempo and channel events of `song`
// (MIDI channel n to channel index n - 1); globals, patches and texts are
// left as they are. Returns false with a message naming the fault and its
// byte offset.
bool importMidi(const std::vector<uint8_t>& file, const MidiImportOptions& options,
                SongWriter& song, MidiImportSummary& summary, std::string& error);

// A format 1 file: a tempo track, then one track per channel that has notes,
// named after its program where song.patches has a name. importMidi of it
// gives back the same events.
std::vector<uint8_t> exportMidi(const SongWriter& song);

}  // namespace orvel
