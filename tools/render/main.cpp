// orvel-render: plays a song offline, as the player does, into a WAV, FLAC
// or Ogg Vorbis file, its stems, and a report of its levels.
//
//   orvel-render [--song FILE|-] [--seconds S | --samples N | --tail S] [--seed N]
//                [--from POSITION] [--to POSITION] [--format pcm16|float] [--rate R]
//                [--stems DIR [--stem-type wav|flac|ogg]] [--report [--json]]
//                [OUTPUT.wav|OUTPUT.flac|OUTPUT.ogg|-]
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
// Stems: the song is played once more for each channel with notes, in step
// with the mix, with the outputs of every other channel silenced in the
// engine (Synth::silencedOutputs), so that the events and voices are those
// of the mix. The report measures the mix and those same stems. Every file
// of a run is committed at the end, so a failed run leaves none of them.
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
#include <filesystem>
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
#include "song/Song.h"
#include "song/piece/PieceImage.h"
#include "song/SongValidator.h"
#include "rate/Resampler.h"
#include "tools/common/Interruption.h"
#include "tools/common/LeftOutHelp.h"
#include "tools/common/OutputFile.h"
#include "tools/render/AudioFileWriter.h"
#if ORVEL_TOOLS_EXTRAS
#include "tools/render/LevelReport.h"
#endif
#include "tools/render/RenderOptions.h"
#include "tools/render/WavWriter.h"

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
    "\nFLAC written into a device or FIFO cannot go back to its header: it says its length is\n"
    "unknown, as a FLAC stream may. With --stems, the files of the run are put in place only once\n"
    "all are written: a run that fails leaves none of them, nor a stems' folder it made.\n"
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

    // The stems' folder, made if missing; removed again if the run fails
    // before its files are in place (after the files' temporaries are gone:
    // declared before them).
    bool madeFolder = false;
    struct FolderGuard {
        const std::string* path;
        bool* made;
        ~FolderGuard() {
            if (*made) rmdir(path->c_str());
        }
    } folderGuard{&options.stemsFolder, &madeFolder};

    // Every file the run writes: the output, and the stems' mix and channels
    // once the song says which channels play. All are checked before any is
    // opened, and all are committed at the end.
    struct Target {
        OutputFile out;
        AudioFileWriter writer;
        FileType type;
        explicit Target(FileType t) : out(std::string("a ") + fileTypeName(t) + " file"), type(t) {}
    };
    std::vector<std::unique_ptr<Target>> targets;
    OutputError outputError;
    if (!options.output.empty()) {
        targets.push_back(std::make_unique<Target>(options.output == "-" ? FileType::Wav : options.type));
        OutputFile& out = targets.back()->out;
        const bool resolved = options.output == "-" ? out.resolveStandardOutput(outputError)
                                                    : out.resolve(options.output, outputError);
        if (!resolved) return fail(outputError);
    }
    auto refuseInputs = [&targets, &outputError](const std::string& path, const std::string& role) {
        for (const auto& t : targets)
            if (!refuseInput(t->out, path, role, outputError)) return false;
        return true;
    };

    const bool songFromInput = options.songPath == "-";
    const std::string songName = options.songPath.empty() ? std::string("the compiled-in song")
                                 : songFromInput          ? std::string("standard input")
                                                          : options.songPath;
    if (!options.songPath.empty() && !refuseInputs(options.songPath, "the song file")) return fail(outputError);

    std::vector<uint8_t> songFile;
    std::vector<std::string> soundFiles;  // a score's sound file, refused as a stem too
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
                if (!refuseInputs(filesRead[i], "the score's sound file")) return fail(outputError);
            soundFiles.assign(filesRead.begin() + 1, filesRead.end());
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
        const uint64_t maxEnd = maxRenderFrames(options) - options.tailFrames;
        const uint64_t songEnd = songEndFrame(offline->player.songIndex);
        const uint64_t end = options.rate == kWavRate
                                 ? songEnd
                                 : (static_cast<unsigned __int128>(songEnd) * options.rate + kWavRate - 1) / kWavRate;
        if (end > maxEnd) return fail(2, songName + " with the tail: " + renderLimitMessage(options));
        frames = end + options.tailFrames;
    }

    // The span written: positions are frames of the render from the start.
    uint64_t firstFrame = 0;
    {
        const SongIndex& index = offline->player.songIndex;
        std::string why;
        if (options.hasTo) {
            if (!songPositionFrame(index, options.to, frames, why)) return fail(2, songName + ": --to: " + why);
            if (frames > maxRenderFrames(options))
                return fail(2, "--to " + options.to.text + ": " + renderLimitMessage(options));
        }
        if (options.hasFrom) {
            if (!songPositionFrame(index, options.from, firstFrame, why))
                return fail(2, songName + ": --from: " + why);
            if (firstFrame >= frames)
                return fail(2, "--from " + options.from.text + " is at or past the render's end (frame " +
                                   std::to_string(frames) + ", " + std::to_string(frames / kWavRate) + " s)");
        }
    }

    // The channels that play: those with notes. Each gets a stem player
    // whose engine adds only that channel's outputs.
    std::vector<int> playing;
    const bool stems = !options.stemsFolder.empty();
    if (stems || options.report) {
        for (int c = 0; c < kChannelCount; ++c)
            if (offline->player.songIndex.channels[c].noteTrack.count > 0) playing.push_back(c);
    }
    std::vector<std::unique_ptr<OfflinePlayer>> stemPlayers;
    for (const int c : playing) {
        stemPlayers.push_back(std::make_unique<OfflinePlayer>());
        stemPlayers.back()->synth.silencedOutputs = 0xFFFFu & ~(1u << c);
        if (!stemPlayers.back()->open(image, options.seed)) return fail(2, songName + ": the song does not parse");
    }

    const size_t firstStem = targets.size();  // targets[firstStem] is the stems' mix
    if (stems) {
        struct stat st;
        if (stat(options.stemsFolder.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return fail(2, options.stemsFolder + ": --stems names something that is not a folder");
        } else if (errno != ENOENT) {
            return fail(1, options.stemsFolder + ": cannot examine the stems' folder: " + std::strerror(errno));
#if defined(_WIN32)
        } else if (mkdir(options.stemsFolder.c_str()) != 0) {
#else
        } else if (mkdir(options.stemsFolder.c_str(), 0777) != 0) {
#endif
            return fail(1, options.stemsFolder + ": cannot make the stems' folder: " + std::strerror(errno));
        } else {
            madeFolder = true;
        }
        const char* ending = options.stemType == FileType::Flac  ? ".flac"
                             : options.stemType == FileType::Ogg ? ".ogg"
                                                                 : ".wav";
        std::vector<std::string> names{"mix"};
        for (const int c : playing) {
            const int number = c + 1;  // channels are numbered 1..16 for people
            names.push_back(std::string("channel-") + char('0' + number / 10) + char('0' + number % 10));
        }
        for (const std::string& name : names) {
            targets.push_back(std::make_unique<Target>(options.stemType));
            OutputFile& out = targets.back()->out;
            const std::string stem = options.stemsFolder + "/" + name + ending;
            if (!out.resolve(stem, outputError)) return fail(outputError);
            // Two writers of one file would each rename their own over it.
            std::error_code e1, e2;
            if (!options.output.empty() && options.output != "-" &&
                std::filesystem::weakly_canonical(options.output, e1) == std::filesystem::weakly_canonical(stem, e2) &&
                !e1 && !e2)
                return fail(2, options.output + ": the output is also one of the stems (" + stem +
                                   "); give another output file or leave it out");
            if (!options.songPath.empty() && !refuseInput(out, options.songPath, "the song file", outputError))
                return fail(outputError);
            for (const std::string& f : soundFiles)
                if (!out.refuseInput(f, "the score's sound file", outputError)) return fail(outputError);
        }
    }

    for (auto& t : targets) {
        if (!t->out.open(outputError)) {
            if (interrupted()) return fail(1, "interrupted; no output written");
            return fail(outputError);
        }
    }

    // After a failure the files are removed; what went into a stream stays there.
    auto writeFailed = [&targets, &outputError]() {
        if (interrupted()) {
            bool stream = false;
            for (const auto& t : targets) stream = stream || t->out.kind() != OutputFile::Kind::ReplacedFile;
            return fail(1, stream ? "interrupted; the output is incomplete" : "interrupted; no output written");
        }
        return fail(outputError);
    };
    for (auto& t : targets)
        if (!t->writer.begin(t->out, t->type, options.format, frames - firstFrame, outputError, options.rate))
            return writeFailed();

#if ORVEL_TOOLS_EXTRAS
    std::unique_ptr<LevelReport> report;
    if (options.report) report = std::make_unique<LevelReport>(playing);
#endif

    // At another rate the engine's samples go through the resampler, which
    // is fed just what the next chunk of output needs (a WAV output alone:
    // the options refuse stems, a report or a span with --rate).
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

    int shown = -1;
    std::vector<float> samples(2 * kChunkFrames);
    for (uint64_t done = 0; done < frames;) {
        if (interrupted()) return writeFailed();
        // Up to the first frame the engines play unheard, in chunks that end there.
        const bool heard = done >= firstFrame;
        const uint64_t chunkEnd = heard ? frames : firstFrame;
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
        if (heard) {
            for (size_t k = 0; k < targets.size() && k <= firstStem; ++k)
                if (!targets[k]->writer.write(samples.data(), n, outputError)) return writeFailed();
#if ORVEL_TOOLS_EXTRAS
            if (report) report->addMix(samples.data(), n);
#endif
        }
        for (size_t k = 0; k < stemPlayers.size(); ++k) {
            stemPlayers[k]->render(samples.data(), n);
            if (!heard) continue;
            if (stems && !targets[firstStem + 1 + k]->writer.write(samples.data(), n, outputError))
                return writeFailed();
#if ORVEL_TOOLS_EXTRAS
            if (report) report->addStem(k, samples.data(), n);
#endif
        }
        done += n;
        if (progress) showProgress(done, frames, shown);
    }
    for (auto& t : targets)
        if (!t->writer.finish(outputError)) return writeFailed();
    for (auto& t : targets)
        if (!t->out.commit(outputError)) return writeFailed();
    madeFolder = false;
#if ORVEL_TOOLS_EXTRAS
    if (report) {
        const std::string text = options.json ? report->json() : report->text();
        std::fputs(text.c_str(), stdout);
        if (std::fflush(stdout) != 0) return fail(1, std::string("cannot print the report: ") + std::strerror(errno));
    }
#endif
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
