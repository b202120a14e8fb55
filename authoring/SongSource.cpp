#include "authoring/SongSource.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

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
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot read the file";
        return false;
    }
    text.clear();
    char buffer[65536];
    size_t n;
    bool tooLarge = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (text.size() + n > kMaxSourceFileSize) {
            tooLarge = true;
            break;
        }
        text.append(buffer, n);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (tooLarge) {
        error = path + ": the file is larger than " + std::to_string(kMaxSourceFileSize >> 20) + " MiB";
        return false;
    }
    if (failed) {
        error = path + ": cannot read the file";
        return false;
    }
    return true;
}

bool readSongSource(const std::string& scorePath, SongWriter& song, SourceErrors& errors,
                    std::vector<std::string>* filesRead) {
    if (filesRead) filesRead->push_back(scorePath);
    std::string scoreText, error;
    if (!readTextFile(scorePath, scoreText, error)) {
        errors.add(scorePath, 0, 0, "cannot read the score");
        return false;
    }
    ScoreSource header;
    if (!scanScoreHeader(scorePath, scoreText, header, errors)) return false;
    if (!header.soundsPath.empty()) {
        // The sound file's path is relative to the score's folder.
        const std::filesystem::path soundsPath =
            std::filesystem::path(scorePath).parent_path() / header.soundsPath;
        if (filesRead) filesRead->push_back(soundsPath.string());
        std::string soundsText;
        if (!readTextFile(soundsPath.string(), soundsText, error)) {
            errors.add(soundsPath.string(), 0, 0, "cannot read the sound file named by the score");
            return false;
        }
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
        const size_t speechSize = song.rawSpeech ? song.rawSpeech->size() : song.buildSpeech().size();
        if (speechSize >= kMaxSpeechBlock) {
            errors.add(sourceName, 0, 0, "the speech block would be " + std::to_string(speechSize) +
                                             " bytes; it must stay below " +
                                             std::to_string(kMaxSpeechBlock));
            return false;
        }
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
    if (!song.rawSpeech && song.texts.size() > kSelectableTexts) {
        warnings.push_back(sourceName + ": warning: " + std::to_string(song.texts.size()) +
                           " speech texts; controller 4 selects only the first " +
                           std::to_string(kSelectableTexts));
    }
    return true;
}

bool looksLikeTextSource(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4) return true;
    // A song image's time division (1..429496) has a zero top byte; a text's
    // fourth character never is.
    if (bytes[3] == 0) return false;
    for (size_t i = 0; i < bytes.size() && i < 4096; ++i) {
        if (bytes[i] == 0) return false;
    }
    return true;
}

}  // namespace orvel
