/*
 * Turns the command line into a PlayOptions record plus a PlayCommand that tells the caller
 * whether to play, print a message or stop. CLI11 splits the arguments into strings first; the
 * checks after it reject empty names and conflicting options, then convert positions and the seed.
 * Message carries the help, the version or the error text, and is left untouched when the result
 * is Run. The record is filled as the checks pass, so a BadArguments result can leave it partly
 * filled.
 */
#include "tools/play/PlayOptions.h"

#include <CLI/CLI.hpp>

namespace orvel {

namespace {

// A decimal number 0..4294967295, digits only.
bool parseSeed(const std::string& text, uint32_t& seed) {
    // Ten digits are the length of 4294967295. The cap also bounds the sum below: at most
    // 9999999999, which cannot overflow 64 bits.
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still exceed 32 bits: 4294967296 passes the length check and is refused here.
    // The seed is written only on success.
    if (value > 0xFFFFFFFFull) return false;
    seed = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

PlayCommand parsePlayOptions(int argc, char** argv, PlayOptions& options, std::string& message) {
    CLI::App app{"Plays a song through the sound device in real time. Ctrl-C stops it.", "orvel-play"};
    // The same options on every system: CLI11 would take /NAME for --NAME on
    // Windows, and so an absolute path such as /tmp/x.wav for an option.
    app.allow_windows_style_options(false);
    // The seed is read as text so that parseSeed alone decides which forms count, not CLI11's
    // number conversion.
    std::string song, seed;
    app.add_option("--song", song, "song image to play (default: the compiled-in song)")->type_name("FILE");
    app.add_option("--seed", seed,
                   "seed of reproducible random sources, 0..4294967295, as orvel-render's "
                   "(default: seeded from the processor's clock)")
        ->type_name("NUMBER");
    std::string watch, from, to;
    app.add_option("--watch", watch,
                   "play a song file or score and, each time it or its sound file is saved, go on "
                   "with the new version from the same place (instead of --song)")
        ->type_name("FILE");
    app.add_option("--from", from, "start at a bar (89), a bar and beat (89:3) or a time (12.5s, 2m10s)")
        ->type_name("POSITION");
    app.add_option("--to", to, "stop before a bar, beat or time, as --from (default: the song's end)")
        ->type_name("POSITION");
    app.set_version_flag("--version", std::string("orvel-play ") + ORVEL_VERSION,
                         "Print the program's version and exit");
    app.footer(
        "Exit status: 0 when the song has played to its end, 1 without a sound device or when the "
        "song cannot be read, 2 on bad arguments, a song that is not valid or one too large for the "
        "memory, 130 after Ctrl-C, 143 after a termination request.");
    try {
        // CLI11 reports help and version by throwing types derived from ParseError, so their
        // handlers must come before the general one, or both would end as bad arguments.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        message = app.help();
        return PlayCommand::Help;
    } catch (const CLI::CallForVersion& e) {
        message = std::string(e.what()) + "\n";
        return PlayCommand::Version;
    } catch (const CLI::ParseError& e) {
        message = e.what();
        return PlayCommand::BadArguments;
    }
    options.songPath = song;
    // The count tells an omitted option from one given an empty name; the string is empty in both
    // cases.
    if (app.count("--song") && song.empty()) {
        message = "--song: the file name is empty";
        return PlayCommand::BadArguments;
    }
    if (app.count("--watch")) {
        if (app.count("--song")) {
            message = "--watch and --song both name the song; use one";
            return PlayCommand::BadArguments;
        }
        if (watch.empty()) {
            message = "--watch: the file name is empty";
            return PlayCommand::BadArguments;
        }
        options.songPath = watch;
        options.watch = true;
    }
    std::string why;
    if (app.count("--from")) {
        if (!parseSongPosition(from, options.from, why)) {
            message = "--from: " + why;
            return PlayCommand::BadArguments;
        }
        options.hasFrom = true;
    }
    if (app.count("--to")) {
        if (!parseSongPosition(to, options.to, why)) {
            message = "--to: " + why;
            return PlayCommand::BadArguments;
        }
        options.hasTo = true;
    }
    if (app.count("--seed")) {
        if (!parseSeed(seed, options.seed)) {
            message = "--seed: '" + seed + "' is not a decimal number in 0..4294967295";
            return PlayCommand::BadArguments;
        }
        // Zero is a valid seed, so a separate flag records that one was given.
        options.reproducible = true;
    }
    return PlayCommand::Run;
}

}  // namespace orvel
