// Edits of a sound file that change only the text of what is edited, so that
// the musician's comments, order and layout stay as they were.
//
// An edit names one byte of a program, one byte of the global block, or one
// modulation entry of a program, and its new value. The edited text differs
// from the old one only where that value is written:
//   - a key the table holds: the value's text is replaced in place (a name
//     where the old text was a name and the new byte has one, else a number);
//   - a key the table leaves out (the byte had its default): `name = value`
//     is added as a line of its own after the table's last key, indented as
//     that key is; a missing [globals] table is added at the end of the file;
//   - a modulation entry inside an inline array: that element alone is
//     rewritten, as one inline table `{ source = ..., amount = ...,
//     destination = ... }`; an entry in a table of its own has its three
//     keys edited as above; a new entry is appended to the array (or the
//     array added as a key), a removed one is cut with its separator;
//   - a program written as an inline table has its values replaced in
//     place and keys added inside its braces.
// Names are written where the old text was a name (or the key is new) and
// the byte has one, true/false for a flag likewise; modulation sources and
// destinations by name where they have one, amounts as the signed offset.
// An edit that leaves the value as it was returns the text unchanged.
// The edited text compiles to the image of the old one with just that value
// changed, byte for byte the image that `orvel-song compile` makes of it:
// each edit is read back before it is returned, and one that would read
// otherwise (a layout such as a table written with dotted keys, where an
// added line would land in another table) is refused instead.
#pragma once

#include <cstdint>
#include <string>

#include "authoring/SongWriter.h"

namespace orvel {

struct SoundEdit {
    enum class Kind {
        programByte,  // byte `index` (a PatchParam below modCount) of program `program`
        globalByte,   // byte `index` (a GlobalParam) of the global block
        modEntry,     // entry `index` of program `program` becomes `mod`
        addModEntry,  // `mod` is appended to program `program`'s entries
        removeModEntry,  // entry `index` of program `program` is taken out
    };
    Kind kind = Kind::programByte;
    int program = 0;  // the program's place in the file, from 0
    int index = 0;
    uint8_t value = 0;
    SongWriter::ModEntry mod{};
};

// Applies `edit` to `text`, the sound file named `path` (the name is used in
// messages). True with the new text in `edited`. False, with `edited` left
// alone and a message in `error`: the file's first mistake as
// FILE:LINE:COLUMN: message when it does not compile, or why the edit cannot
// be made, naming the file and the program by number and name: no such
// program, byte or entry, a value outside the byte's range, a [raw] section
// that replaces what the edit would change, the limit of 255 entries, a
// layout that the edit cannot be made in.
bool editSoundText(const std::string& path, const std::string& text, const SoundEdit& edit,
                   std::string& edited, std::string& error);

}  // namespace orvel
