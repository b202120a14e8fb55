// What kind of file some bytes are, told from their first bytes, so that a
// tool given a file of another kind says what it is and which command reads
// it instead of reporting it as a broken song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvel {

enum class FileKind {
    songImage,  // starts with a time division of 1..429496 (the image's header)
    score,      // text: a score or another text source (a sound file, say)
    midi,       // a Standard MIDI File: starts with "MThd"
    wave,       // a RIFF file of type "WAVE", as orvel-render writes
    riff,       // another RIFF file
    binary,     // none of these: to the tools a damaged song image, whose
                // validation names what is wrong
};

// The kind of the `size` bytes at `data`. A text may hold a NUL or a few
// other control bytes (the score reader reports them with their place); it
// is taken for binary data only when more than one byte in 16 of its first
// 4096 (and more than 4 in all) is a control byte other than a tab, a line
// break or a form feed. A UTF-8 byte order mark makes text; so does an
// empty file (an empty score).
FileKind fileKindOf(const uint8_t* data, size_t size);

// True for a MIDI, WAV or other RIFF file: a format of its own, never a
// song; a tool that reads songs names it with fileKindMessage.
bool isOtherFormat(FileKind kind);

// What a file of `kind` is, and for a MIDI file or a score which command
// reads it: "a Standard MIDI File: read it with `orvel-song import-midi`",
// for a message "NAME: ..." from a tool that reads another kind.
std::string fileKindMessage(FileKind kind);

}  // namespace orvel
