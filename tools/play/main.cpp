// orvel-play: plays a song through the sound device in real time, as the
// player does, through the same audio output.
//
//   orvel-play [--song FILE | --watch FILE] [--from POSITION] [--to POSITION] [--seed N]
//   orvel-play --help | --version
//
// It plays the compiled-in song for 175 s (as long as the player plays it),
// or a song image from a file up to its last event and a short tail.
// --from starts later: the engine plays unheard from the start of the song
// up to there, so what is heard is what a render from the start gives from
// that frame on; --to ends earlier. With --watch the song file (and a
// score's sound file) is looked at ten times a second: a saved change that
// has settled is compiled and played on a spare engine, unheard, up to the
// frame the heard one has reached, and swapped in there; a version that does
// not compile is reported (FILE:LINE:COLUMN: message) and the old one plays
// on. When
// standard error is a terminal it shows one progress line there: the time
// heard and the whole time, and the bar and beat. Ctrl-C stops it: the
// output is closed and the progress line ended.
//
// Exit codes: 0 played to the end, 1 no sound device or the song cannot be
// read, 2 bad arguments, a song that is not valid or one too large for the
// memory (std::bad_alloc is caught at the top: a message, never an abort),
// 128 + the signal number after Ctrl-C (130) or a termination request (143).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioOutput.h"
#include "sequencer/SongLength.h"
#include "sequencer/SongPosition.h"
#include "tools/play/LiveSong.h"
#include "tools/play/PlayOptions.h"
#include "tools/play/SongLoading.h"

namespace {

using namespace orvel;

constexpr double kTailSeconds = 3.0;
constexpr double kCompiledInSeconds = 175.0;  // the player ends after 175 whole seconds
constexpr long kRefreshNanoseconds = 100 * 1000 * 1000;
constexpr double kBytesPerSecond = 44100.0 * 4;
constexpr uint32_t kBytesPerFrame = 4;
// A new version is swapped in once the spare engine is this close to the
// heard one: the rest is played under the output's lock, which must not
// hold the output thread for long.
constexpr uint64_t kSwapSlackFrames = 4096;
constexpr int kFollowRounds = 8;

// Statically allocated, as in the player: the engines and the output are large.
LiveSong live;
AudioOutput output;

volatile std::sig_atomic_t stopSignal = 0;

// The song as the messages name it, for the one that reports a lack of memory.
std::string songShown = "the song";

void onSignal(int signal) { stopSignal = signal; }

#if defined(_WIN32)
// The C runtime turns Ctrl-C into SIGINT (it never raises SIGTERM); the wait
// between two refreshes is not cut short, so the play stops within one.
void catchSignal(int signal) { std::signal(signal, onSignal); }
#else
// Without SA_RESTART, so that the wait between two refreshes ends at once.
void catchSignal(int signal) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}
#endif

// What is known of a watched file: a save changes one of these.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;  // in the file clock's ticks
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified == o.modified;
    }
};

std::vector<FileStamp> stampsOf(const std::vector<std::string>& files) {
    std::vector<FileStamp> stamps(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat st {};
        if (stat(files[i].c_str(), &st) != 0) continue;
        // The file time in the file system's own resolution, on every system.
        std::error_code error;
        const auto written = std::filesystem::last_write_time(files[i], error);
        const long long modified = error ? 0 : static_cast<long long>(written.time_since_epoch().count());
        stamps[i] = {true, st.st_dev, st.st_ino, st.st_size, modified};
    }
    return stamps;
}

void readPosition(void* frame) { *static_cast<uint64_t*>(frame) = live.position(); }
void swapVersions(void* frame) { *static_cast<uint64_t*>(frame) = live.swap(); }

// The frame the heard engine has rendered up to, read between fills.
uint64_t renderedFrame() {
    uint64_t frame = 0;
    output.betweenFills(readPosition, &frame);
    return frame;
}

std::string minutesAndSeconds(double seconds) {
    const long whole = static_cast<long>(std::max(seconds, 0.0));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// Rewrites the progress line in place, padded over what was there before.
void showProgress(const std::string& name, double elapsed, double total, SongBarClock::BarBeat at,
                  size_t& shownLength) {
    char line[512];
    std::snprintf(line, sizeof line, "%s  %s / %s  bar %llu beat %llu", name.c_str(),
                  minutesAndSeconds(elapsed).c_str(), minutesAndSeconds(total).c_str(),
                  static_cast<unsigned long long>(at.bar), static_cast<unsigned long long>(at.beat));
    const std::string text = line;
    const size_t padding = shownLength > text.size() ? shownLength - text.size() : 0;
    std::fprintf(stderr, "\r%s%*s", text.c_str(), static_cast<int>(padding), "");
    std::fflush(stderr);
    shownLength = std::max(shownLength, text.size());
}

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "orvel-play: %s\n", message.c_str());
    return code;
}

int run(int argc, char** argv) {
    PlayOptions options;
    std::string message;
    switch (parsePlayOptions(argc, argv, options, message)) {
    case PlayCommand::Help:
    case PlayCommand::Version: std::fputs(message.c_str(), stdout); return 0;
    case PlayCommand::BadArguments: return fail(2, message + " (see --help)");
    case PlayCommand::Run: break;
    }

    if (!options.songPath.empty()) songShown = options.songPath;
    // A pipe or device has no saves to watch, and reading one waits for a writer.
    struct stat watchedFile {};
    if (options.watch && stat(options.songPath.c_str(), &watchedFile) == 0 && !S_ISREG(watchedFile.st_mode))
        return fail(2, "--watch: " + options.songPath + " is not a regular file");
    LoadedSong song;
    switch (loadSong(options.songPath, song, message)) {
    case SongLoad::Unreadable: return fail(1, message);
    case SongLoad::Invalid: return fail(2, message);
    case SongLoad::Ok: break;
    }

    // The span played, in frames of the song from its start.
    SongIndex index{};
    if (!parseSong(song.image, index)) return fail(2, song.name + ": the song does not parse");
    uint64_t fromFrame = 0, endFrame = 0;
    auto endOf = [&options, &song](const SongIndex& index, uint64_t& end, std::string& why) {
        end = song.compiledIn ? static_cast<uint64_t>(kCompiledInSeconds * kSampleRate)
                              : songEndFrame(index) + static_cast<uint64_t>(kTailSeconds * kSampleRate);
        return !options.hasTo || songPositionFrame(index, options.to, end, why);
    };
    if (options.hasFrom && !songPositionFrame(index, options.from, fromFrame, message))
        return fail(2, song.name + ": --from: " + message);
    if (!endOf(index, endFrame, message)) return fail(2, song.name + ": --to: " + message);
    if (fromFrame >= endFrame)
        return fail(2, "--from " + options.from.text + " is not before the end of the play (" +
                           minutesAndSeconds(static_cast<double>(endFrame) / kSampleRate) + ")");

    // Before the signals are caught, so that Ctrl-C while the engine plays
    // up to --from ends the program at once.
    live.reproducible = options.reproducible;
    live.seed = options.seed;
    if (!live.start(song.image, song.size, fromFrame)) return fail(2, song.name + ": the song does not parse");
    // The bar and beat heard, exactly where the sequencer's steps put them;
    // made again for each new version.
    std::optional<SongBarClock> bars;
    bars.emplace(index);
    double total = static_cast<double>(endFrame) / kSampleRate;

    // Caught before the sound device opens, so that Ctrl-C stops the play.
    catchSignal(SIGINT);
    catchSignal(SIGTERM);
    // The engine stands at --from already: the callback's first sample is
    // the first one heard.
    if (!output.open(LiveSong::renderCallback, &live, nullptr)) return fail(1, output.failure);
    output.setVolume(1.0f);

    const bool progress = isatty(STDERR_FILENO);
    // The file's own name keeps the line short enough not to wrap.
    const std::string shownName =
        song.compiledIn ? song.name : std::filesystem::path(song.name).filename().string();
    size_t shownLength = 0;
    // A message on a line of its own, below the progress line.
    auto say = [&](const std::string& text) {
        if (shownLength > 0) std::fputc('\n', stderr);
        shownLength = 0;
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    };

    std::vector<std::string> watched = song.files;
    std::vector<FileStamp> stamps = stampsOf(watched), changed;
    bool settling = false;
    // Compiles the saved version and swaps it in at the frame heard so far.
    auto reload = [&]() {
        LoadedSong next;
        std::string why;
        // A pipe or a device put in the file's place would hold the loop
        // (and the progress line) while it is read; it is not read.
        struct stat st {};
        if (stat(options.songPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            stamps = stampsOf(watched);
            say(options.songPath + ": no longer a regular file");
            say("orvel-play: the version before plays on");
            return;
        }
        const SongLoad loaded = loadSong(options.songPath, next, why);
        if (!next.files.empty()) watched = next.files;
        stamps = stampsOf(watched);
        SongIndex nextIndex{};
        if (loaded == SongLoad::Ok && !parseSong(next.image, nextIndex)) why = next.name + ": the song does not parse";
        if (loaded != SongLoad::Ok || !why.empty()) {
            say(why);
            say("orvel-play: the version before plays on");
            return;
        }
        const uint64_t frame = renderedFrame();
        if (!live.prepare(next.image, next.size, frame)) {
            say(next.name + ": the song does not parse");
            return;
        }
        // Each round closes the gap to what the heard engine played meanwhile;
        // a machine too slow to close it swaps after a few rounds regardless.
        for (int round = 0; round < kFollowRounds; ++round) {
            const uint64_t at = renderedFrame();
            if (at - live.sparePosition() <= kSwapSlackFrames) break;
            live.follow(at);
        }
        uint64_t swappedAt = 0;
        output.betweenFills(swapVersions, &swappedAt);
        song = std::move(next);
        index = nextIndex;
        bars.emplace(index);
        uint64_t end = 0;
        if (endOf(index, end, why)) endFrame = end;  // a --to past the new end keeps the old one
        total = static_cast<double>(endFrame) / kSampleRate;
        const double at = static_cast<double>(swappedAt) / kSampleRate;
        // Asked of a clock of its own: the progress line's one follows what
        // is heard, which lies behind the swap.
        const SongBarClock::BarBeat bar = SongBarClock(index).at(swappedAt);
        say("orvel-play: " + song.name + ": new version from " + minutesAndSeconds(at) + " (bar " +
            std::to_string(bar.bar) + " beat " + std::to_string(bar.beat) + ")");
    };

    while (!stopSignal) {
        const int32_t heard = static_cast<int32_t>(static_cast<uint32_t>(output.playPosition()));
        const uint64_t frame = fromFrame + static_cast<uint64_t>(std::max(heard, 0)) / kBytesPerFrame;
        const double elapsed = static_cast<double>(frame) / kSampleRate;
        if (progress)
            showProgress(shownName, std::min(elapsed, total), total, bars->at(frame), shownLength);
        if (elapsed >= total) break;
        if (options.watch) {
            // A save is taken once its files have stayed the same for one look,
            // so that a file is not read while an editor is still writing it.
            const std::vector<FileStamp> now = stampsOf(watched);
            if (now == stamps) {
                settling = false;
            } else if (settling && now == changed) {
                settling = false;
                reload();
            } else {
                settling = true;
                changed = now;
            }
        }
        const timespec pause{0, kRefreshNanoseconds};
        nanosleep(&pause, nullptr);  // a signal ends it early
    }
    output.close();
    if (progress) std::fputc('\n', stderr);
    return stopSignal ? 128 + stopSignal : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        output.close();
        return fail(2, songShown + ": out of memory: the song is too large to load or play here");
    }
}
