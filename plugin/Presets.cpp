/*
 * Maps a preset number to its names and a view of text built into the program, so the text is not
 * copied.
 */
#include "plugin/Presets.h"

#include <cstddef>

namespace orvel {

// Generated at build time from the sound files (cmake/EmbedText.cmake).
extern const char kPieceSoundText[];
extern const size_t kPieceSoundTextSize;
extern const char kSpeechDemoSoundText[];
extern const size_t kSpeechDemoSoundTextSize;
extern const char kStarterSoundText[];
extern const size_t kStarterSoundTextSize;

Preset preset(int index) {
    switch (index) {
    case 0: return {"Piece", "piece.toml", {kPieceSoundText, kPieceSoundTextSize}};
    case 1: return {"Speech demo", "speech-demo.toml", {kSpeechDemoSoundText, kSpeechDemoSoundTextSize}};
    // Every index but 0 and 1 lands here, negative ones too.
    default: return {"Starter", "starter.toml", {kStarterSoundText, kStarterSoundTextSize}};
    }
}

}  // namespace orvel
