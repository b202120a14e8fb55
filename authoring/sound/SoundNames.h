// The sound file's vocabulary: how each byte of a patch record or of the
// global block is written (a number, an on/off flag or a name from a list),
// the names of the engine's modes and of the modulation sources, and the
// units whose bytes the writer groups under one comment line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// How a byte is written: a plain number, an on/off flag, or one of a list of
// named values.
enum class ByteKind {
    number,
    flag,
    oscMode,
    filterMode,
    routing,
    distMode,
    lfoWave,
    lfoPolarity,
    effectOrder,
    compMode,
    compStereo,
};

// A name and the byte it stands for.
struct Choice {
    std::string_view name;
    uint8_t value;
};

// The names a kind of byte takes, in value order; empty for numbers and flags.
std::span<const Choice> choicesOf(ByteKind kind);
// How byte `byte` of a patch record, or of the global block, is written.
ByteKind patchKind(int byte);
ByteKind globalKind(int byte);

// Modulation sources by name: velocity, cc1..cc7, envelope1, envelope2,
// lfo1, lfo2, key, and controller1..controller7 for cc1..cc7.
std::span<const Choice> sourceNames();
// The name a source number is written with (ccN rather than controllerN), or
// empty for the numbers that have none.
std::string_view sourceName(uint8_t source);

// A unit's run of bytes [first, end) and the comment line written above it.
struct Group {
    int first, end;
    const char* title;
};
// The units of a patch record's bytes 0..83 and of the global block, in
// byte order, covering every byte once.
std::span<const Group> patchGroups();
std::span<const Group> globalGroups();

// The names of `choices`, and names joined with ", ".
std::vector<std::string_view> namesOf(std::span<const Choice> choices);
std::string joined(const std::vector<std::string_view>& names);

}  // namespace orvel
