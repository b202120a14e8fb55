/*
 * Compiles scores, imports MIDI and loads ready images behind C entry points, leaving the outcome
 * in file-level variables that the getters read. An entry point stops at the first step that fails
 * and ends in failed() or succeeded(), the only writers of those variables. Compile and import
 * meet in build(), which turns a filled SongWriter into an image; loading bypasses it. Read a
 * result before making the next call, which replaces it.
 */
#include "web/AuthoringModule.h"

#include <string>
#include <vector>

#include "authoring/FileKind.h"
#include "authoring/InputFile.h"
#include "authoring/MidiImport.h"
#include "authoring/SongSource.h"
#include "authoring/SongWriter.h"
#include "authoring/SoundText.h"
#include "sequencer/SongLength.h"
#include "song/Song.h"
#include "song/SongValidator.h"

namespace {

std::vector<uint8_t> gImage;
std::string gMessages;
double gEndFrame = 0;

// Drops the old image too, so a failure never leaves an earlier song readable beside the new
// errors.
int32_t failed(std::string messages) {
    gImage.clear();
    gEndFrame = 0;
    gMessages = std::move(messages);
    return 0;
}

// The image is moved first, so parsing must read gImage. parseSong gets no size, so callers must
// pass only a built or validated image.
int32_t succeeded(std::vector<uint8_t> image, std::string messages) {
    gImage = std::move(image);
    gMessages = std::move(messages);
    orvel::SongIndex index{};
    gEndFrame = orvel::parseSong(gImage.data(), index) ? static_cast<double>(orvel::songEndFrame(index)) : 0.0;
    return 1;
}

// Ends each line with a newline, so build() can append its extra text directly: "a" and "b" give
// "a\nb\n", an empty list gives "".
std::string lines(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& line : list) text += line + "\n";
    return text;
}

// The image of song, checked, with its warnings; or its errors.
int32_t build(const orvel::SongWriter& song, const std::string& sourceName, std::string extra) {
    std::vector<uint8_t> image;
    orvel::SourceErrors errors;
    std::vector<std::string> warnings;
    if (!orvel::buildSongImage(song, sourceName, image, errors, warnings)) return failed(errors.format());
    return succeeded(std::move(image), lines(warnings) + extra);
}

}  // namespace

extern "C" {

int32_t orvel_author_compile(const char* scorePath) {
    orvel::SongWriter song;
    orvel::SourceErrors errors;
    if (!orvel::readSongSource(scorePath, song, errors)) return failed(errors.format());
    return build(song, scorePath, "");
}

int32_t orvel_author_import_midi(const char* midiPath, const char* soundsPath) {
    std::vector<uint8_t> file;
    std::string soundsText;
    orvel::InputError inputError;
    if (!orvel::readInputFile(midiPath, orvel::kMaxMidiFileSize, file, inputError))
        return failed(inputError.message(midiPath) + "\n");
    const orvel::FileKind kind = orvel::fileKindOf(file.data(), file.size());
    // Unrecognised binary data goes on to importMidi, whose error is then reported; other kinds
    // are refused here by name.
    if (kind != orvel::FileKind::midi && kind != orvel::FileKind::binary)
        return failed(std::string(midiPath) + ": " + orvel::fileKindMessage(kind) + "\n");
    if (!orvel::readInputFile(soundsPath, orvel::kMaxSoundFileSize, soundsText, inputError))
        return failed(inputError.message(soundsPath) + "\n");
    orvel::SongWriter song;
    orvel::SourceErrors errors;
    // The sounds go into the song before importMidi receives it.
    if (!orvel::readSounds(soundsPath, soundsText, song, errors)) return failed(errors.format());
    orvel::MidiImportSummary summary;
    std::string error;
    if (!orvel::importMidi(file, orvel::MidiImportOptions{}, song, summary, error))
        return failed(std::string(midiPath) + ": " + error + "\n");
    const std::string line = summary.line();
    // An empty summary adds nothing, not a bare path.
    return build(song, midiPath, line.empty() ? "" : std::string(midiPath) + ": " + line + "\n");
}

int32_t orvel_author_load_image(const char* imagePath) {
    std::vector<uint8_t> image;
    orvel::InputError inputError;
    if (!orvel::readInputFile(imagePath, orvel::kMaxSongImageSize, image, inputError))
        return failed(inputError.message(imagePath) + "\n");
    const orvel::FileKind kind = orvel::fileKindOf(image.data(), image.size());
    // Refused before validation, so that the message names the kind of file.
    if (orvel::isOtherFormat(kind) || kind == orvel::FileKind::score)
        return failed(std::string(imagePath) + ": " + orvel::fileKindMessage(kind) + "\n");
    std::string error;
    if (!orvel::validateSong(image.data(), image.size(), error))
        return failed(std::string(imagePath) + ": " + error + "\n");
    return succeeded(std::move(image), "");
}

// Points into gImage, so it is stale after the next compile, import or load; after a failure the
// size is 0.
const uint8_t* orvel_author_image() { return gImage.data(); }
uint32_t orvel_author_image_size() { return static_cast<uint32_t>(gImage.size()); }
double orvel_author_end_frame() { return gEndFrame; }
const char* orvel_author_messages() { return gMessages.c_str(); }

}
