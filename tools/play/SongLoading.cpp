/*
 * Gives the caller an image pointer and size from one of two sources: the built-in array, taken as
 * it stands, or a file read whole into song.bytes. What such a file holds is judged from its
 * bytes, not from its ending. A score's text is replaced there by its compiled image, so scores
 * and images pass the same final validation.
 */
#include "tools/play/SongLoading.h"

#include "authoring/FileKind.h"
#include "authoring/InputFile.h"
#include "authoring/SongSource.h"
#include "song/SongValidator.h"
#include "song/piece/PieceImage.h"

namespace orvel {

SongLoad loadSong(const std::string& path, LoadedSong& song, std::string& error) {
    if (path.empty()) {
        song.image = kPieceImage;
        song.size = kPieceImageSize;
        song.name = "vantosk - lumbrevane";
        song.compiledIn = true;
        return SongLoad::Ok;
    }
    song.name = path;
    // Set before the read, so that a caller watching for changes has the path even when the read
    // fails.
    song.files = {path};
    InputError readError;
    if (!readInputFile(path, kMaxSongImageSize, song.bytes, readError)) {
        error = readError.message(path);
        return readError.kind == InputError::Kind::tooLarge ? SongLoad::Invalid : SongLoad::Unreadable;
    }
    const FileKind kind = fileKindOf(song.bytes.data(), song.bytes.size());
    if (kind == FileKind::score) {
        // A score: compiled on the fly, as orvel-render does.
        SongWriter source;
        SourceErrors errors;
        std::vector<std::string> warnings;
        const std::string text(song.bytes.begin(), song.bytes.end());
        song.files.clear();
        const bool read = readSongSource(path, text, source, errors, &song.files);
        if (song.files.empty()) song.files = {path};
        if (!read ||
            !buildSongImage(source, path, song.bytes, errors, warnings)) {
            error = errors.list.empty() ? path + ": cannot compile" : errors.list.front().format();
            return SongLoad::Invalid;
        }
    } else if (isOtherFormat(kind)) {
        error = path + ": " + fileKindMessage(kind);
        return SongLoad::Invalid;
    }
    std::string why;
    if (!validateSong(song.bytes.data(), song.bytes.size(), why)) {
        error = path + ": " + why;
        return SongLoad::Invalid;
    }
    // The image points into song.bytes: it survives a move of the LoadedSong, but not a change to
    // that vector.
    song.image = song.bytes.data();
    song.size = song.bytes.size();
    return SongLoad::Ok;
}

}  // namespace orvel
