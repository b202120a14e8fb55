// orvel-render: plays a song offline, as the player does, into a WAV file.
//
//   orvel-render [--song FILE|-] [--seconds S | --samples N | --tail S] [--seed N]
//                [--format pcm16|float] OUTPUT.wav|-
//   orvel-render --help | --version
//
// The song is the compiled-in one unless --song names a song image or a
// score, which is compiled on the fly (- reads an image from standard input). The length is --seconds or --samples (175 s by
// default), or with --tail: up to the step that handles the song's last
// event, then S seconds more. A WAV header holds the length up front, so
// --tail plays the song twice: once to find that step, then again with the
// same seed to write it (the render is reproducible, and nothing but the
// current chunk is held in memory).
//
// OUTPUT is a file, a symbolic link (its file is replaced, the link stays),
// a character device or FIFO (written straight into), or - for standard
// output; see OutputFile.h. A terminal, a directory, a block device or a
// socket as output is refused, and so is the song file, or a score's sound
// file, as output (compared by device and inode, so also through a symbolic
// or hard link), before anything is written.
//
// Exit codes: 0 success, 1 input/output error or an interruption, 2 bad
// arguments, a rejected song, a refused output or too little memory for the
// song. Errors go to standard error, prefixed with the program's name; the
// progress bar is shown only when standard error is a terminal. A failed or
// interrupted run (SIGINT, SIGTERM, SIGHUP) leaves no partial file: a file
// is written to a temporary in its folder and renamed only when complete
// (what a failed run has already sent into a device, FIFO or standard
// output stays there).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "authoring/SongSource.h"
#include "sequencer/OfflinePlayer.h"
#include "song/piece/PieceImage.h"
#include "song/SongValidator.h"
#include "tools/common/Interruption.h"
#include "tools/common/OutputFile.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/WavWriter.h"

namespace {

using namespace orvel;

constexpr uint32_t kChunkFrames = 4096;

// After the options in --help: what the options cannot say about outputs.
constexpr const char* kOutputHelp =
    "\nThe output: a file, or the file a symbolic link leads to, is written to a temporary in its\n"
    "folder and renamed onto it when complete, so that a failed or interrupted run (SIGINT, SIGTERM,\n"
    "SIGHUP) leaves the old file and nothing beside it; a SIGKILL between linking the temporary and\n"
    "renaming it may leave a file NAME.partial-XXXXXX. A character device or FIFO is written straight\n"
    "into. A terminal, a directory, a block device, a socket, the song file and a score's sound file\n"
    "are refused as the output.\n"
    "\nExit codes: 0 success, 1 an input or output error or an interruption, 2 bad arguments, a\n"
    "rejected song, a refused output or too little memory for the song.\n";

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "orvel-render: %s\n", message.c_str());
    return code;
}

int fail(const OutputError& error) { return fail(error.code, error.message); }

// Refused before the output is opened, so that the file stays as it is.
bool refuseInput(const OutputFile& out, const std::string& path, const std::string& role, OutputError& error) {
    return path == "-" ? out.refuseStandardInput(role, error) : out.refuseInput(path, role, error);
}

std::string systemError() { return std::strerror(errno); }

bool readAll(std::FILE* f, std::vector<uint8_t>& bytes) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    return !std::ferror(f);
}

bool readSong(const std::string& path, std::vector<uint8_t>& bytes) {
    if (path == "-") return readAll(stdin, bytes);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool ok = readAll(f, bytes);
    std::fclose(f);
    return ok;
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

// Remembers where the latest step fell; after the step that ends the song
// that is the position of the song's last event.
void noteStep(void* context, const SongPlayer& player, const uint8_t*) {
    *static_cast<uint64_t*>(context) = player.samplePosition;
}

enum class EndSearch { Found, TooLong, Interrupted };

// Plays the song until the player has handled its last event and sets `end`
// to that event's position in frames. Gives up with TooLong once the song
// has played past `maxEnd` frames without ending.
EndSearch findSongEnd(const uint8_t* image, uint32_t seed, uint64_t maxEnd, bool progress, uint64_t& end) {
    auto offline = std::make_unique<OfflinePlayer>();
    uint64_t lastStep = 0;
    offline->player.midiObserver = noteStep;
    offline->player.observerContext = &lastStep;
    offline->open(image, seed);
    std::vector<float> samples(2 * kChunkFrames);
    uint64_t shownSeconds = 0;
    for (;;) {
        if (interrupted()) return EndSearch::Interrupted;
        offline->render(samples.data(), kChunkFrames);
        if (!offline->player.playing) {
            end = lastStep;
            if (progress && shownSeconds) std::fputc('\n', stderr);
            return EndSearch::Found;
        }
        // Still playing: the last event lies at or after this position.
        if (offline->player.samplePosition > maxEnd) {
            if (progress && shownSeconds) std::fputc('\n', stderr);
            return EndSearch::TooLong;
        }
        const uint64_t seconds = offline->player.samplePosition / kWavRate;
        if (progress && seconds != shownSeconds) {
            shownSeconds = seconds;
            std::fprintf(stderr, "\rfinding the end of the song: %llu s", static_cast<unsigned long long>(seconds));
            std::fflush(stderr);
        }
    }
}

int run(int argc, char** argv) {
    RenderOptions options;
    std::string message;
    switch (parseRenderOptions(argc, argv, options, message)) {
    case ParseOutcome::Help:
        std::fputs(message.c_str(), stdout);
        std::fputs(kOutputHelp, stdout);
        return 0;
    case ParseOutcome::Version:
        std::fputs(message.c_str(), stdout);
        return 0;
    case ParseOutcome::BadArguments:
        return fail(2, message + " (see --help)");
    case ParseOutcome::Run:
        break;
    }

    OutputFile out("a WAV file");
    OutputError outputError;
    if (!(options.output == "-" ? out.resolveStandardOutput(outputError) : out.resolve(options.output, outputError)))
        return fail(outputError);

    const bool songFromInput = options.songPath == "-";
    const std::string songName = options.songPath.empty() ? std::string("the compiled-in song")
                                 : songFromInput          ? std::string("standard input")
                                                          : options.songPath;
    if (!options.songPath.empty() && !refuseInput(out, options.songPath, "the song file", outputError))
        return fail(outputError);

    std::vector<uint8_t> songFile;
    const uint8_t* image = kPieceImage;
    if (!options.songPath.empty()) {
        if (!readSong(options.songPath, songFile)) return fail(1, songName + ": cannot read: " + systemError());
        if (options.songPath != "-" && looksLikeTextSource(songFile)) {
            // A score: compiled on the fly, so that writing a song is an
            // edit-and-listen loop.
            SongWriter song;
            SourceErrors errors;
            std::vector<std::string> warnings, filesRead;
            const bool read = readSongSource(options.songPath, song, errors, &filesRead);
            // The score itself was refused above; its sound file is an input too.
            for (size_t i = 1; i < filesRead.size(); ++i)
                if (!out.refuseInput(filesRead[i], "the score's sound file", outputError)) return fail(outputError);
            if (!read || !buildSongImage(song, options.songPath, songFile, errors, warnings)) {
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

    catchInterruptions();

    const bool progress = isatty(STDERR_FILENO);
    uint64_t frames = options.frames;
    if (options.untilSongEnd) {
        // The first play only finds the length; the second one, from a
        // fresh player, is written.
        offline.reset();
        const uint64_t maxEnd = wavMaxFrames(options.format) - options.tailFrames;
        uint64_t end = 0;
        const EndSearch search = findSongEnd(image, options.seed, maxEnd, progress, end);
        if (search == EndSearch::Interrupted) return fail(1, "interrupted; no output written");
        if (search == EndSearch::TooLong || end > maxEnd)
            return fail(2, songName + " with the tail: " + wavLimitMessage(options.format));
        frames = end + options.tailFrames;
        offline = std::make_unique<OfflinePlayer>();
        offline->open(image, options.seed);
    }

    if (!out.open(outputError)) {
        if (interrupted()) return fail(1, "interrupted; no output written");
        return fail(outputError);
    }

    // After a failure a file is removed; what went into a stream stays there.
    auto writeFailed = [&out, &outputError]() {
        if (interrupted())
            return fail(1, out.kind() == OutputFile::Kind::ReplacedFile ? "interrupted; no output written"
                                                                      : "interrupted; the output is incomplete");
        return fail(outputError);
    };
    const auto header = wavHeader(options.format, frames);
    if (!out.write(header.data(), header.size(), outputError)) return writeFailed();

    int shown = -1;
    std::vector<float> samples(2 * kChunkFrames);
    std::vector<uint8_t> bytes;
    for (uint64_t done = 0; done < frames;) {
        if (interrupted()) return writeFailed();
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkFrames, frames - done));
        offline->render(samples.data(), n);
        bytes.clear();
        appendSamples(options.format, samples.data(), 2 * size_t{n}, bytes);
        if (!out.write(bytes.data(), bytes.size(), outputError)) return writeFailed();
        done += n;
        if (progress) showProgress(done, frames, shown);
    }
    if (!out.commit(outputError)) return writeFailed();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The output's destructor has removed its temporary by the time an
    // exception arrives here.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail(2, "out of memory: the song is too large for the memory this process may use");
    } catch (const std::exception& e) {
        return fail(1, e.what());
    }
}
