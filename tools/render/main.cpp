// orvel-render: plays a song offline, as the player does, into a WAV file.
//
//   orvel-render [--song FILE|-] [--seconds S | --samples N | --tail S] [--seed N]
//                [--from POSITION] [--to POSITION] [--format pcm16|float] [--rate R] OUTPUT.wav|-
//   orvel-render --help | --version
//
// The song is the compiled-in one unless --song names a song image or a
// score, which is compiled on the fly (- reads an image from standard input). The length is --seconds or --samples (175 s by
// default), or with --tail: up to the step that handles the song's last
// event, then S seconds more. --from and --to write a span of that render:
// the engine runs silently from the start up to --from, so the span equals
// the same frames of the whole render bit for bit. A WAV header holds the length up front: with
// --tail it is worked out from the song's tracks before anything is
// rendered (the sequencer's own arithmetic, so it is exact), and a length
// beyond what the format holds is refused at once. Nothing but the current
// chunk is held in memory. With --rate R the song is still rendered at
// 44100 Hz, as the player plays it, and converted to R Hz by the resampler
// the plug-in uses, so that the plug-in at a host's rate can be compared
// with a render; the lengths then count frames at R Hz, and --tail's end is
// the first output frame at or after the song's end.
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

#include "authoring/FileKind.h"
#include "authoring/InputFile.h"
#include "authoring/SongSource.h"
#include "sequencer/OfflinePlayer.h"
#include "sequencer/SongLength.h"
#include "sequencer/SongPosition.h"
#include "song/piece/PieceImage.h"
#include "song/SongValidator.h"
#include "tools/common/Interruption.h"
#include "tools/common/LeftOutHelp.h"
#include "tools/common/OutputFile.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/WavWriter.h"
#include "rate/Resampler.h"

namespace {

using namespace orvel;

constexpr uint32_t kChunkFrames = 4096;

// After the options in --help: what the options cannot say about outputs.
#if defined(_WIN32)
constexpr const char* kOutputHelp =
    "\nThe output: a file, or the file a symbolic link leads to, is written to NAME.partial-XXXXXX in\n"
    "its folder and put in its place when complete (keeping the old file's attributes), so that a\n"
    "failed or interrupted run (Ctrl-C, Ctrl-Break, a closed console) leaves the old file and nothing\n"
    "beside it; a process ended by force while it writes may leave the NAME.partial-XXXXXX file. A\n"
    "device (NUL, COM1, \\\\.\\NAME) or a named pipe is written straight into. A console, a directory,\n"
    "the song file and a score's sound file are refused as the output.\n"
    "\nExit codes: 0 success, 1 an input or output error or an interruption, 2 bad arguments, a\n"
    "rejected song, a refused output or too little memory for the song.\n";
#else
constexpr const char* kOutputHelp =
    "\nThe output: a file, or the file a symbolic link leads to, is written to a temporary in its\n"
    "folder and renamed onto it when complete, so that a failed or interrupted run (SIGINT, SIGTERM,\n"
    "SIGHUP) leaves the old file and nothing beside it; a SIGKILL between linking the temporary and\n"
    "renaming it may leave a file NAME.partial-XXXXXX. A character device or FIFO is written straight\n"
    "into. A terminal, a directory, a block device, a socket, the song file and a score's sound file\n"
    "are refused as the output.\n"
    "\nExit codes: 0 success, 1 an input or output error or an interruption, 2 bad arguments, a\n"
    "rejected song, a refused output or too little memory for the song.\n";
#endif

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "orvel-render: %s\n", message.c_str());
    return code;
}

int fail(const OutputError& error) { return fail(error.code, error.message); }

// Refused before the output is opened, so that the file stays as it is.
bool refuseInput(const OutputFile& out, const std::string& path, const std::string& role, OutputError& error) {
    return path == "-" ? out.refuseStandardInput(role, error) : out.refuseInput(path, role, error);
}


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
        std::fputs(message.c_str(), stdout);
        std::fputs(kOutputHelp, stdout);
        std::fputs(kLeftOutHelp, stdout);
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
            std::vector<std::string> warnings, filesRead;
            const std::string text(songFile.begin(), songFile.end());
            const bool read = readSongSource(options.songPath, text, song, errors, &filesRead);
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
        // The song's length comes from its tracks, exactly as the player
        // steps through them, so that a song too long for the format is
        // refused before a sample is rendered.
        const uint64_t maxEnd = wavMaxFrames(options.format) - options.tailFrames;
        const uint64_t songEnd = songEndFrame(offline->player.songIndex);
        const uint64_t end = options.rate == kWavRate
                                 ? songEnd
                                 : (static_cast<unsigned __int128>(songEnd) * options.rate + kWavRate - 1) / kWavRate;
        if (end > maxEnd)
            return fail(2, songName + " with the tail: " + wavLimitMessage(options.format, options.rate));
        frames = end + options.tailFrames;
    }

    // The span written: positions are frames of the render from the start.
    uint64_t firstFrame = 0;
    {
        const SongIndex& index = offline->player.songIndex;
        std::string why;
        if (options.hasTo) {
            if (!songPositionFrame(index, options.to, frames, why)) return fail(2, songName + ": --to: " + why);
            if (frames > wavMaxFrames(options.format))
                return fail(2, "--to " + options.to.text + ": " + wavLimitMessage(options.format));
        }
        if (options.hasFrom) {
            if (!songPositionFrame(index, options.from, firstFrame, why))
                return fail(2, songName + ": --from: " + why);
            if (firstFrame >= frames)
                return fail(2, "--from " + options.from.text + " is at or past the render's end (frame " +
                                   std::to_string(frames) + ", " + std::to_string(frames / kWavRate) + " s)");
        }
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
    const auto header = wavHeader(options.format, frames - firstFrame, options.rate);
    if (!out.write(header.data(), header.size(), outputError)) return writeFailed();

    int shown = -1;
    std::vector<float> samples(2 * kChunkFrames);
    std::vector<uint8_t> bytes;
    // At another rate the engine's samples go through the resampler, which
    // is fed just what the next chunk of output needs.
    std::unique_ptr<Resampler> resampler;
    std::vector<float> engine, left, right;
    if (options.rate != kWavRate) {
        resampler = std::make_unique<Resampler>();
        if (!resampler->init(kWavRate, options.rate))
            return fail(2, "--rate: no conversion from 44100 to " + std::to_string(options.rate) + " Hz");
        engine.resize(2 * kChunkFrames);
        left.resize(kChunkFrames);
        right.resize(kChunkFrames);
    }
    for (uint64_t done = 0; done < frames;) {
        if (interrupted()) return writeFailed();
        // Up to the first frame the engine plays unheard, in chunks that end there.
        const uint64_t chunkEnd = done < firstFrame ? firstFrame : frames;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkFrames, chunkEnd - done));
        if (resampler) {
            const uint64_t need = resampler->inputsFor(done + n);
            while (resampler->pushed() < need) {
                const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(
                    {need - resampler->pushed(), kChunkFrames, resampler->room()}));
                offline->render(engine.data(), m);
                for (uint32_t i = 0; i < m; ++i) {
                    left[i] = engine[2 * i];
                    right[i] = engine[2 * i + 1];
                }
                resampler->push(left.data(), right.data(), m);
            }
            resampler->pull(left.data(), right.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                samples[2 * i] = left[i];
                samples[2 * i + 1] = right[i];
            }
        } else {
            offline->render(samples.data(), n);
        }
        if (done < firstFrame) {
            done += n;
            if (progress) showProgress(done, frames, shown);
            continue;
        }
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
