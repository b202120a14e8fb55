// The sound sets that ship inside the plug-in, compiled in as their text:
// the piece's, the speech demonstration's and a starter set. A host offers
// them as the plug-in's presets; each plays without a file, its text as the
// saved text.
#pragma once

#include <string_view>

namespace orvel {

struct Preset {
    const char* name;       // as a host lists it
    const char* file;       // the sound file it was made from, for its messages
    std::string_view text;  // the sound file's text
};

constexpr int kPresetCount = 3;
// Preset `index` (0..kPresetCount - 1): "Piece", "Speech demo", "Starter".
Preset preset(int index);

}  // namespace orvel
