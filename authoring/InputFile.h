// Whole input files read within a size limit: song images, scores, sound
// files and MIDI files, from a path or from standard input.
//
// The limit is checked while reading, before the bytes are kept, so a
// device or a pipe without end (/dev/zero, `yes |`) stops at the limit
// instead of growing until memory runs out; the same limit holds for a
// file, a pipe and standard input. A regular file is measured first, so one
// above the limit is refused without reading it, and read into a buffer of
// its size. Memory: the bytes kept and a 64 KiB buffer; a stream of unknown
// size grows by doubling, so at most 1.5 times the limit while it moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

// The largest input of each kind, in bytes. A song image: the tools write
// none above about 22 MiB (2^21 MIDI events of at most 10 bytes, a patch
// bank of at most 1 MiB), and the validation reads every byte, so 64 MiB
// leaves room and bounds the work. A score and a sound file of a whole
// piece are far smaller. A MIDI file: the import keeps at most 2^21 events,
// and 64 MiB holds that many of the largest kind with room for what it
// drops.
constexpr size_t kMaxSongImageSize = size_t{64} << 20;
constexpr size_t kMaxScoreSize = size_t{64} << 20;
constexpr size_t kMaxSoundFileSize = size_t{64} << 20;
constexpr size_t kMaxMidiFileSize = size_t{64} << 20;

// Why an input was not read.
struct InputError {
    enum class Kind { none, unreadable, folder, tooLarge };
    Kind kind = Kind::none;
    // What is wrong, to follow "cannot read NAME: ": the system's reason
    // ("No such file or directory"), "is a folder", or "larger than N MiB".
    std::string reason;

    // "NAME: cannot read: REASON", one line without its newline.
    std::string message(const std::string& name) const;
};

// Reads the whole file at `path` into `bytes` when it holds at most
// `maxBytes` bytes. False with `error` saying why otherwise; `bytes` then
// holds no more than `maxBytes` bytes.
bool readInputFile(const std::string& path, size_t maxBytes, std::string& bytes, InputError& error);
bool readInputFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes,
                   InputError& error);

// The same for standard input, read to its end.
bool readStandardInput(size_t maxBytes, std::vector<uint8_t>& bytes, InputError& error);

}  // namespace orvel
