/*
 * Sorts bytes into a file kind by trying signatures first, then the song image's first number,
 * then the share of control bytes; the first match decides. The messages and isOtherFormat work
 * from that kind alone and read no bytes.
 */
#include "authoring/FileKind.h"

#include <cstring>

#include "authoring/InputFile.h"
#include "song/SongValidator.h"

namespace orvel {

namespace {

constexpr size_t kTextWindow = 4096;
constexpr size_t kShortText = 64;

// The size is compared first, so memcmp never reads past the data. Offset 8 finds a RIFF file's
// type, which follows "RIFF" and a four-byte length.
bool startsWith(const uint8_t* data, size_t size, const char* prefix, size_t at = 0) {
    const size_t n = std::strlen(prefix);
    return size >= at + n && std::memcmp(data + at, prefix, n) == 0;
}

bool isTextControl(uint8_t b) {
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 0x7F;
}

}  // namespace

FileKind fileKindOf(const uint8_t* data, size_t size) {
    if (startsWith(data, size, "MThd")) return FileKind::midi;
    if (startsWith(data, size, "RIFF"))
        return startsWith(data, size, "WAVE", 8) ? FileKind::wave : FileKind::riff;
    if (startsWith(data, size, "\xEF\xBB\xBF")) return FileKind::score;
    if (size >= 4 && size <= kMaxSongImageSize) {
        // The header's first field, little-endian; a text's first four
        // characters never make so small a number.
        const uint32_t division = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                                  static_cast<uint32_t>(data[2]) << 16 |
                                  static_cast<uint32_t>(data[3]) << 24;
        if (division >= 1 && division <= static_cast<uint32_t>(kMaxTimeDivision))
            return FileKind::songImage;
    }
    // At a full window of 4096 bytes, 256 control bytes give 4096 and stay text, while 257 give
    // 4112 and mean binary. A 10-byte file is measured against 64, so 4 controls pass and 5 do
    // not. Empty input compares 0 with 64 and is a score.
    const size_t window = size < kTextWindow ? size : kTextWindow;
    size_t controls = 0;
    for (size_t i = 0; i < window; ++i) controls += isTextControl(data[i]);
    // A short text may hold a few stray control bytes and stay text.
    return controls * 16 > (window > kShortText ? window : kShortText) ? FileKind::binary
                                                                         : FileKind::score;
}

bool isOtherFormat(FileKind kind) {
    return kind == FileKind::midi || kind == FileKind::wave || kind == FileKind::riff;
}

std::string fileKindMessage(FileKind kind) {
    switch (kind) {
    case FileKind::songImage: return "a song image";
    case FileKind::score: return "a score: compile it with `orvel-song compile`";
    case FileKind::midi: return "a Standard MIDI File: read it with `orvel-song import-midi`";
    case FileKind::wave: return "a WAV file, not a song";
    case FileKind::riff: return "a RIFF file, not a song";
    case FileKind::binary: break;
    }
    return "binary data";
}

}  // namespace orvel
