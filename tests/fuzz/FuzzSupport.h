// What the fuzzing harnesses share: a failure that the fuzzer reports (a
// message and abort()), the bounded render of an accepted image with its
// check for NaN and infinity, and the build-and-validate step of the compiler.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "authoring/SongSource.h"
#include "authoring/SongWriter.h"
#include "authoring/SoundText.h"
#include "sequencer/OfflinePlayer.h"
#include "song/SongValidator.h"

namespace orvel::fuzz {

// Stops the run so that libFuzzer saves the input as a crash.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// Sample frames rendered per accepted image: a quarter of a second keeps a
// run at a few inputs per second or more under the sanitizers, and covers the
// start of every voice, effect and the first steps of the song.
constexpr uint32_t kRenderFrames = 11025;

// The engine is too large for the stack; one player per harness, reopened
// (and so freshly initialised) for every input.
inline OfflinePlayer& player(int which = 0) {
    static std::unique_ptr<OfflinePlayer> players[2];
    if (!players[which]) players[which] = std::make_unique<OfflinePlayer>();
    return *players[which];
}

// Renders `frames` frames of an image validateSong accepted, in chunks of
// `chunk` frames, appending the samples to `out` when it is given, and fails
// on a NaN or an infinity: no accepted song may render one.
inline void renderChecked(const uint8_t* image, uint32_t frames, uint32_t chunk,
                          std::vector<float>* out = nullptr, int which = 0) {
    OfflinePlayer& p = player(which);
    if (!p.open(image, 1)) fail("an image validateSong accepted does not open");
    std::vector<float> buffer(2 * static_cast<size_t>(chunk));
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(chunk, frames - done);
        p.render(buffer.data(), n);
        for (uint32_t i = 0; i < 2 * n; ++i)
            if (!std::isfinite(buffer[i]))
                fail("an accepted song renders a value that is not finite",
                     "frame " + std::to_string(done + i / 2));
        if (out) out->insert(out->end(), buffer.begin(), buffer.begin() + 2 * n);
        done += n;
    }
}

// The compiler's last step on what a reader accepted: buildSongImage either
// fails with an error or gives an image that validateSong accepts. Returns
// the image (empty when the build failed cleanly).
inline std::vector<uint8_t> buildChecked(const SongWriter& song) {
    std::vector<uint8_t> image;
    SourceErrors errors;
    std::vector<std::string> warnings;
    if (!buildSongImage(song, "fuzz", image, errors, warnings)) {
        if (errors.empty()) fail("buildSongImage failed without an error");
        return {};
    }
    std::string error;
    if (!validateSong(image.data(), image.size(), error))
        fail("buildSongImage gave an image that validateSong rejects", error);
    return image;
}

// A song model holding a harness's fixed sound file (`text`, reported as
// `name`); a harness whose own sound file does not read stops at once.
inline SongWriter fixedSounds(const char* name, const char* text) {
    SongWriter song;
    SourceErrors errors;
    if (!readSounds(name, text, song, errors)) fail("the fixed sound file", errors.format());
    return song;
}

}  // namespace orvel::fuzz
