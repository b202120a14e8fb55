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
//   name = "bass"            # kept in the sources only
//   polyphony = 4
//   oscMode1 = "pulse"       # enumerated bytes by name, or as numbers
//   oscVolume1 = 100
//   mods = [{ source = "velocity", amount = 63, destination = "envLevel1" }]
//
// Programs are numbered in file order (an optional `program = N` checks the
// number). Bytes left out take the neutral defaults of kDefaultPatch and
// kDefaultGlobals. A modulation amount is the signed offset from the stored
// byte's centre: -64 .. 191 for bytes 0 .. 255, so +64 is a depth of 1.
// Images whose bank, speech block or global block cannot be expressed that
// way (records out of order or shared, a global block longer than 22 bytes)
// keep those sections in a [raw] table of hexadecimal strings.
#pragma once

#include <string>

#include "authoring/SongWriter.h"
#include "authoring/SourceError.h"

namespace orvel {

// Reads the sound file at `path` (its text is `text`) into the globals,
// patches, texts and raw sections of `song`. Returns false with every
// mistake in `errors` (FILE:LINE:COLUMN, nearest known names suggested).
bool readSounds(const std::string& path, const std::string& text, SongWriter& song,
                SourceErrors& errors);

// The sound file of `song`: readSounds of the result gives back the same
// globals, patches, names, texts and raw sections.
std::string writeSounds(const SongWriter& song);

}  // namespace orvel
