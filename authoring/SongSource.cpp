/*
 * Turns a score, and the sound file its header may name, into a SongWriter, and a SongWriter into
 * a checked song image. Reading takes the header first, then the sound file, then the score as a
 * whole, and passes one SongWriter and one error list through these stages; a stage that fails
 * ends the reading. Building measures the speech block, assembles the bytes and runs the validator
 * over them before it reports success.
 */
#include "authoring/SongSource.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "authoring/InputFile.h"
#include "authoring/ScoreText.h"
#include "authoring/SoundText.h"
#include "song/Song.h"
#include "song/SongValidator.h"

namespace orvel {

namespace {

// Texts that controller 4 can select: values 0..62 (63 and above set the
// speaking rate).
constexpr size_t kSelectableTexts = 63;

}  // namespace

bool readTextFile(const std::string& path, std::string& text, std::string& error) {
    // Scores go through this function too, yet it passes on the sound file limit alone, so the
    // build has to stop if the two limits differ.
    static_assert(kMaxScoreSize == kMaxSoundFileSize, "one limit serves both kinds of text");
    InputError why;
    if (readInputFile(path, kMaxSoundFileSize, text, why)) return true;
    error = why.message(path);
    return false;
}

bool readSongSource(const std::string& scorePath, SongWriter& song, SourceErrors& errors,
                    std::vector<std::string>* filesRead) {
    std::string scoreText;
    InputError why;
    if (!readInputFile(scorePath, kMaxScoreSize, scoreText, why)) {
        // The overload below records the score's path itself but is not reached after a failed
        // read; either way the score is listed once.
        if (filesRead) filesRead->push_back(scorePath);
        errors.add(scorePath, 0, 0, "cannot read the score: " + why.reason);
        return false;
    }
    return readSongSource(scorePath, scoreText, song, errors, filesRead);
}

// The tools read a song file, image or score, within the image's limit.
static_assert(kMaxSongImageSize == kMaxScoreSize, "a song file held by a tool is a score within its limit");

bool readSongSource(const std::string& scorePath, const std::string& scoreText, SongWriter& song,
                    SourceErrors& errors, std::vector<std::string>* filesRead) {
    if (filesRead) filesRead->push_back(scorePath);
    InputError why;
    ScoreSource header;
    if (!scanScoreHeader(scorePath, scoreText, header, errors)) return false;
    if (!header.soundsPath.empty()) {
        // The sound file's path is relative to the score's folder.
        const std::filesystem::path soundsPath =
            std::filesystem::path(scorePath).parent_path() / header.soundsPath;
        if (filesRead) filesRead->push_back(soundsPath.string());
        std::string soundsText;
        if (!readInputFile(soundsPath.string(), kMaxSoundFileSize, soundsText, why)) {
            errors.add(scorePath, header.soundsLine, header.soundsColumn,
                       "cannot read the sound file " + orvel::quoted(header.soundsPath) + ": " + why.reason);
            return false;
        }
        // readSounds changes the song only when it succeeds, so after a mistake in the sound file
        // its sections are as they were and the score's body is not read.
        if (!readSounds(soundsPath.string(), soundsText, song, errors)) return false;
    }
    return readScore(scorePath, scoreText, song, errors);
}

bool buildSongImage(const SongWriter& song, const std::string& sourceName,
                    std::vector<uint8_t>& image, SourceErrors& errors,
                    std::vector<std::string>& warnings) {
    // The parser ignores a speech block of kMaxSpeechBlock bytes or more and
    // reads only kSpeechTextSlots texts: refuse what would be lost.
    if (!song.rawSpeech) {
        if (song.texts.size() > static_cast<size_t>(kSpeechTextSlots)) {
            errors.add(sourceName, 0, 0, std::to_string(song.texts.size()) +
                                             " speech texts; a song holds at most " +
                                             std::to_string(kSpeechTextSlots));
            return false;
        }
    }
    try {
        // buildSpeech can throw as well, so the measuring sits inside the try. One text "hi" gives
        // 4 + 4 + 3 = 11 bytes: count, offset, and the text with its zero.
        const size_t speechSize = song.rawSpeech ? song.rawSpeech->size() : song.buildSpeech().size();
        if (speechSize >= kMaxSpeechBlock) {
            errors.add(sourceName, 0, 0, "the speech block would be " + std::to_string(speechSize) +
                                             " bytes; it must stay below " +
                                             std::to_string(kMaxSpeechBlock));
            return false;
        }
        // From here on the caller's vector holds the new bytes, even if the validation below
        // refuses them, so go by the return value before using it.
        image = song.build();
    } catch (const std::invalid_argument& e) {
        errors.add(sourceName, 0, 0, e.what());
        return false;
    }
    std::string error;
    if (!validateSong(image.data(), image.size(), error)) {
        errors.add(sourceName, 0, 0, "the song image would be invalid: " + error);
        return false;
    }
    // This does not fail the build, as the texts are stored in full. The 64th text has index 63,
    // the first value that no longer selects one.
    if (!song.rawSpeech && song.texts.size() > kSelectableTexts) {
        warnings.push_back(sourceName + ": warning: " + std::to_string(song.texts.size()) +
                           " speech texts; controller 4 selects only the first " +
                           std::to_string(kSelectableTexts));
    }
    return true;
}

}  // namespace orvel
