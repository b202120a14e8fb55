// What each sound parameter means: for every name of base/PatchParams.h and
// base/GlobalParams.h that a sound file sets, the values it takes and what a
// value does, in the units a listener hears (hertz, seconds, decibels,
// semitones). `orvel-song params` prints these tables, and the README's
// parameter reference is their Markdown form, so that the two cannot part.
#pragma once

#include <span>
#include <string>

namespace orvel {

struct ParamReference {
    // One name, or the same parameter of numbered units ("oscMode1 oscMode2
    // oscMode3"), separated by single spaces.
    const char* names;
    // What the sound file takes: "0..128", or for an enumerated byte its
    // names in value order from 0, "off triangle pulse (0..2)", or
    // "false true (0, 1)" for an on/off byte.
    const char* values;
    // What a value does; plain text with no line break and no '|'.
    const char* meaning;
};

// The [[program]] parameters: every byte of a patch record but modCount
// (which the sound file takes as the length of `mods`), in the order of the
// record, each name once.
std::span<const ParamReference> programParamReference();

// The 22 [globals] bytes, in the order of the global block.
std::span<const ParamReference> globalParamReference();

// Both tables for a terminal: a heading per table, then per entry its names
// and values on one line and its meaning indented below, wrapped at 80
// columns.
std::string paramReferenceText();

// Both tables in Markdown, as the README holds them: a heading of level 4
// and a table (parameter, values, meaning) each.
std::string paramReferenceMarkdown();

}  // namespace orvel
