#include "tools/play/SongLoading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    std::FILE* file = std::fopen(path.c_str(), "rb");
    int readError = file ? 0 : errno;
    if (file) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            song.bytes.insert(song.bytes.end(), buffer, buffer + n);
        if (std::ferror(file)) readError = errno;
        std::fclose(file);
    }
    if (readError != 0) {
        error = path + ": cannot read: " + std::strerror(readError);
        return SongLoad::Unreadable;
    }
    if (looksLikeTextSource(song.bytes)) {
        // A score: compiled on the fly, as orvel-render does.
        SongWriter source;
        SourceErrors errors;
        std::vector<std::string> warnings;
        if (!readSongSource(path, source, errors) ||
            !buildSongImage(source, path, song.bytes, errors, warnings)) {
            error = errors.list.empty() ? path + ": cannot compile" : errors.list.front().format();
            return SongLoad::Invalid;
        }
    }
    std::string why;
    if (!validateSong(song.bytes.data(), song.bytes.size(), why)) {
        error = path + ": " + why;
        return SongLoad::Invalid;
    }
    song.image = song.bytes.data();
    song.size = song.bytes.size();
    return SongLoad::Ok;
}

}  // namespace orvel
