// orvel-play: plays a song through the sound device in real time, as the
// player does, through the same audio output.
//
//   orvel-play [--song FILE] [--seed N]
//   orvel-play --help | --version
//
// It plays the compiled-in song for 175 s (as long as the player plays it),
// or a song image from a file up to its last event and a short tail. When
// standard error is a terminal it shows one progress line there: the time
// heard and the whole time, and the bar and beat. Ctrl-C stops it: the
// output is closed and the progress line ended.
//
// Exit codes: 0 played to the end, 1 no sound device or the song cannot be
// read, 2 bad arguments, a song that is not valid or one too large for the
// memory (std::bad_alloc is caught at the top: a message, never an abort),
// 128 + the signal number after Ctrl-C (130) or a termination request (143).
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>

#include "audio/AudioOutput.h"
#include "sequencer/SongPlayer.h"
#include "synth/Synth.h"
#include "tools/play/PlayOptions.h"
#include "tools/play/SongClock.h"
#include "tools/play/SongLoading.h"

namespace {

using namespace orvel;

constexpr double kTailSeconds = 3.0;
constexpr double kCompiledInSeconds = 175.0;  // the player ends after 175 whole seconds
constexpr long kRefreshNanoseconds = 100 * 1000 * 1000;
constexpr double kBytesPerSecond = 44100.0 * 4;

// Statically allocated, as in the player: the engine and the output are large.
Synth synth;
SongPlayer player;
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

void startSong(void*) { player.play(); }

std::string minutesAndSeconds(double seconds) {
    const long whole = static_cast<long>(std::max(seconds, 0.0));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// Rewrites the progress line in place, padded over what was there before.
void showProgress(const std::string& name, double elapsed, double total, BarBeat at, size_t& shownLength) {
    char line[512];
    std::snprintf(line, sizeof line, "%s  %s / %s  bar %u beat %u", name.c_str(),
                  minutesAndSeconds(elapsed).c_str(), minutesAndSeconds(total).c_str(), at.bar, at.beat);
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
    LoadedSong song;
    switch (loadSong(options.songPath, song, message)) {
    case SongLoad::Unreadable: return fail(1, message);
    case SongLoad::Invalid: return fail(2, message);
    case SongLoad::Ok: break;
    }

    synth.timestamps.reproducible = options.reproducible ? 1 : 0;
    synth.timestamps.seed = options.seed;
    player.synth = &synth;
    if (!player.open(song.image)) return fail(2, song.name + ": the song does not parse");
    const SongClock clock(player.songIndex);
    const double total = song.compiledIn ? kCompiledInSeconds : clock.lastEventSeconds() + kTailSeconds;

    // Caught before the sound device opens, so that Ctrl-C stops the play.
    catchSignal(SIGINT);
    catchSignal(SIGTERM);
    if (!output.open(SongPlayer::renderCallback, &player, nullptr)) return fail(1, output.failure);
    output.setVolume(1.0f);
    // Started between two fills, so that no render call sees the player half
    // restarted; `start` is where the song's first sample will be heard.
    const int32_t start = output.betweenFills(startSong, nullptr);

    const bool progress = isatty(STDERR_FILENO);
    // The file's own name keeps the line short enough not to wrap.
    const std::string shownName =
        song.compiledIn ? song.name : std::filesystem::path(song.name).filename().string();
    size_t shownLength = 0;
    while (!stopSignal) {
        const int32_t heard =
            static_cast<int32_t>(static_cast<uint32_t>(output.playPosition()) - static_cast<uint32_t>(start));
        const double elapsed = std::max(heard, 0) / kBytesPerSecond;
        if (progress)
            showProgress(shownName, std::min(elapsed, total), total, clock.at(elapsed), shownLength);
        if (elapsed >= total) break;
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
