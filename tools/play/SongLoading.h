// The song orvel-play plays: the compiled-in one, or a song image or score
// from a file (a score is compiled on the fly).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

struct LoadedSong {
    std::vector<uint8_t> bytes;  // a song read from a file
    const uint8_t* image = nullptr;
    size_t size = 0;
    std::string name;  // for messages and the progress line
    bool compiledIn = false;
    // The files the song was read from: the song file and, for a score,
    // its sound file (also when the score does not compile, as far as it
    // was read), to be watched for changes.
    std::vector<std::string> files;
};

enum class SongLoad { Ok, Unreadable, Invalid };

// Loads the song at `path`, or the compiled-in song when `path` is empty. A
// score must compile (the first mistake is reported), and an image must pass
// validateSong. Otherwise `error` says why, in one line that starts with the
// song's name: Unreadable for a file that cannot be read (missing, a folder,
// a read error), Invalid for one above kMaxSongImageSize, of another kind
// (a MIDI file, say) or not valid.
SongLoad loadSong(const std::string& path, LoadedSong& song, std::string& error);

}  // namespace orvel
