// orvel-render: plays a song offline, as the player does, into a WAV file.
//
//   orvel-render [--song FILE|-] [--seconds S | --samples N | --tail S] [--seed N]
//                [--format pcm16|float] OUTPUT.wav|-
//   orvel-render --help | --version
//
// The song is the compiled-in one unless --song names a song image or a
// score, which is compiled on the fly (- reads an image from standard input). The length is --seconds or --samples (175 s by
// default), or with --tail: up to the step that handles the song's last
// event, then S seconds more. A WAV header holds the length up front: with
// --tail it is worked out from the song's tracks before anything is
// rendered (the sequencer's own arithmetic, so it is exact), and a length
// beyond what the format holds is refused at once. Nothing but the current
// chunk is held in memory.
//
// OUTPUT is a file, a symbolic link (its file is replaced, the link stays),
// a character device or FIFO (written straight into), or - for standard
// output; see RenderOutput.h. A terminal as output is refused, and so is
// the song file itself as output (compared by device and inode, so also
// through a symbolic or hard link), before anything is written.
//
// Exit codes: 0 success, 1 input/output error, 2 bad arguments, a rejected
// song or a refused output. Errors go to standard error, prefixed with the
// program's name; the progress bar is shown only when standard error is a
// terminal. A failed run leaves no partial file: a file is written to a
// temporary beside it and renamed only when complete (what a failed run has
// already sent into a device, FIFO or standard output stays there).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authoring/FileKind.h"
#include "authoring/InputFile.h"
#include "authoring/SongSource.h"
#include "sequencer/OfflinePlayer.h"
#include "sequencer/SongLength.h"
#include "song/piece/PieceImage.h"
#include "song/SongValidator.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/RenderOutput.h"
#include "tools/render/WavWriter.h"

namespace {

using namespace orvel;

constexpr uint32_t kChunkFrames = 4096;

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

// Without SA_RESTART, so that a wait (for a FIFO's reader, say) ends at the
// signal instead of going on.
void catchSignal(int signal) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "orvel-render: %s\n", message.c_str());
    return code;
}

int fail(const OutputError& error) { return fail(error.code, error.message); }

std::string systemError() { return std::strerror(errno); }

// Reads the song at `path` ("-": standard input) within the size limit of
// a song image, so that an endless stream stops there.
bool readSong(const std::string& path, std::vector<uint8_t>& bytes, InputError& error) {
    if (path == "-") return readStandardInput(kMaxSongImageSize, bytes, error);
    return readInputFile(path, kMaxSongImageSize, bytes, error);
}

void showProgress(uint64_t done, uint64_t total, int& shown) {
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    if (percent == shown) return;
    shown = percent;
    char bar[41];
    const int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = 0;
    std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

int run(int argc, char** argv) {
    RenderOptions options;
    std::string message;
    switch (parseRenderOptions(argc, argv, options, message)) {
    case ParseOutcome::Help:
    case ParseOutcome::Version:
        std::fputs(message.c_str(), stdout);
        return 0;
    case ParseOutcome::BadArguments:
        return fail(2, message + " (see --help)");
    case ParseOutcome::Run:
        break;
    }

    RenderOutput out;
    OutputError outputError;
    if (!out.resolve(options.output, outputError)) return fail(outputError);

    const bool songFromInput = options.songPath == "-";
    const std::string songName = options.songPath.empty() ? std::string("the compiled-in song")
                                 : songFromInput          ? std::string("standard input")
                                                          : options.songPath;
    if (!options.songPath.empty()) {
        // Refused before the output is opened, so the song stays as it is.
        struct stat song;
        const int got = songFromInput ? fstat(STDIN_FILENO, &song) : stat(options.songPath.c_str(), &song);
        if (got == 0 && out.isFile(song.st_dev, song.st_ino))
            return fail(2, songName + ": the song file is also the output (" + out.name() +
                               "); give another output file");
    }

    std::vector<uint8_t> songFile;
    const uint8_t* image = kPieceImage;
    if (!options.songPath.empty()) {
        InputError readError;
        if (!readSong(options.songPath, songFile, readError))
            return fail(readError.kind == InputError::Kind::tooLarge ? 2 : 1, readError.message(songName));
        const FileKind kind = fileKindOf(songFile.data(), songFile.size());
        // Binary data is checked as a damaged image, whose validation says
        // what is wrong.
        if (isOtherFormat(kind))
            return fail(2, songName + ": " + fileKindMessage(kind));
        if (kind == FileKind::score && songFromInput && !songFile.empty())
            // A score names its sound file relative to its own folder.
            return fail(2, songName + ": a score; give its file name to --song instead");
        if (kind == FileKind::score && !songFromInput) {
            // A score: compiled on the fly, so that writing a song is an
            // edit-and-listen loop.
            SongWriter song;
            SourceErrors errors;
            std::vector<std::string> warnings;
            if (!readSongSource(options.songPath, song, errors) ||
                !buildSongImage(song, options.songPath, songFile, errors, warnings)) {
                std::fputs(errors.format().c_str(), stderr);
                return 2;
            }
            for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
        }
        std::string error;
        if (!validateSong(songFile.data(), songFile.size(), error)) return fail(2, songName + ": " + error);
        image = songFile.data();
    }

    auto offline = std::make_unique<OfflinePlayer>();
    if (!offline->open(image, options.seed))
        return fail(2, songName + ": the song does not parse");

    catchSignal(SIGINT);
    catchSignal(SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe becomes a write error

    const bool progress = isatty(STDERR_FILENO);
    uint64_t frames = options.frames;
    if (options.untilSongEnd) {
        // The song's length comes from its tracks, exactly as the player
        // steps through them, so that a song too long for the format is
        // refused before a sample is rendered.
        const uint64_t maxEnd = wavMaxFrames(options.format) - options.tailFrames;
        const uint64_t end = songEndFrame(offline->player.songIndex);
        if (end > maxEnd) return fail(2, songName + " with the tail: " + wavLimitMessage(options.format));
        frames = end + options.tailFrames;
    }

    if (!out.open(outputError)) {
        if (interrupted) return fail(1, "interrupted; no output written");
        return fail(outputError);
    }

    // After a failure a file is removed; what went into a stream stays there.
    auto writeFailed = [&out]() {
        if (interrupted)
            return fail(1, out.kind() == RenderOutput::Kind::ReplacedFile ? "interrupted; no output written"
                                                                        : "interrupted; the output is incomplete");
        return fail(1, out.name() + ": cannot write the output: " + systemError());
    };
    const auto header = wavHeader(options.format, frames);
    if (!out.write(header.data(), header.size())) return writeFailed();

    int shown = -1;
    std::vector<float> samples(2 * kChunkFrames);
    std::vector<uint8_t> bytes;
    for (uint64_t done = 0; done < frames;) {
        if (interrupted) return writeFailed();
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkFrames, frames - done));
        offline->render(samples.data(), n);
        bytes.clear();
        appendSamples(options.format, samples.data(), 2 * size_t{n}, bytes);
        if (!out.write(bytes.data(), bytes.size())) return writeFailed();
        done += n;
        if (progress) showProgress(done, frames, shown);
    }
    if (!out.commit(outputError)) return interrupted ? writeFailed() : fail(outputError);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
