/*
 * Turns the command line into RenderOptions, or into a message that says why not. CLI11 only
 * collects the options as text; the values are then checked one after another, and the first
 * broken rule ends the parse, so the options may be partly filled by then. Order matters: the file
 * types and the sample format come before the length limit that depends on them, and the rate
 * comes before the lengths, which count frames at that rate. Lengths are converted in integer
 * arithmetic and held against what a WAV file can hold.
 */
#include "tools/render/RenderOptions.h"

#include <CLI/CLI.hpp>

#include "rate/Resampler.h"

namespace orvel {

namespace {

using Wide = unsigned __int128;

// Fraction digits kept. The scale 10^20 is above what uint64_t holds (about 1.8 x 10^19), hence
// the 128-bit Wide.
constexpr int kFractionDigits = 20;

Wide power10(int n) {
    Wide p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Accepts leading zeros but no sign, space or point; `value` is written only on success.
bool parseDecimal(const std::string& text, uint64_t maxValue, uint64_t& value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests v * 10 + digit > maxValue without overflowing. With maxValue 4294967295 and v
        // 429496729, digit 5 gives the bound 429496729 and passes, digit 6 gives 429496728 and is
        // refused. maxValue must be at least 9, or the unsigned subtraction could wrap.
        if (v > (maxValue - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

bool secondsToFrames(const std::string& text, uint64_t& frames, uint32_t rate) {
    const uint64_t kMaxWhole = 10000000000000ull;  // 10^13 seconds
    size_t i = 0;
    const size_t n = text.size();
    bool anyDigit = false, tooLong = false, sticky = false;
    uint64_t whole = 0;
    for (; i < n && isDigit(text[i]); ++i) {
        anyDigit = true;
        whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
        // Holding whole at 10^13 keeps the next multiplication by 10 within 64 bits however many
        // digits follow. The scan goes on, so that text such as 99999999999999x is still refused
        // as no number.
        if (whole > kMaxWhole) {
            tooLong = true;
            whole = kMaxWhole;
        }
    }
    Wide fraction = 0;
    int fractionDigits = 0;
    if (i < n && text[i] == '.') {
        for (++i; i < n && isDigit(text[i]); ++i) {
            anyDigit = true;
            if (fractionDigits < kFractionDigits) {
                fraction = fraction * 10 + static_cast<unsigned>(text[i] - '0');
                ++fractionDigits;
            } else if (text[i] != '0') {
                sticky = true;  // digits beyond the 20th only matter at a tie
            }
        }
    }
    // "5." and ".5" pass, while ".", an empty text, a sign, an exponent or a trailing unit fails.
    if (!anyDigit || i != n) return false;
    if (tooLong) {
        // Larger than any render limit, so parseRenderOptions answers with the limit message
        // instead of calling the text no number.
        frames = UINT64_MAX;
        return true;
    }
    // frames = round(seconds x rate) in integers scaled by 10^20.
    const Wide scale = power10(kFractionDigits);
    // The fraction is padded to 20 digits: 0.005 has fraction 5 and 3 digits, so it becomes 5 x
    // 10^17. Times 44100 that is 2.205 x 10^22, which splits into q = 220 and r = 5 x 10^19,
    // exactly half.
    const Wide exact = (Wide{whole} * scale + fraction * power10(kFractionDigits - fractionDigits)) * rate;
    Wide q = exact / scale;
    const Wide r = exact % scale;
    const Wide half = scale / 2;
    // At a tie an odd q goes up and an even one stays: 220.5 gives 220, 661.5 (0.015 s) gives 662.
    // A non-zero digit dropped earlier means that the value lies above the half, so it rounds up.
    if (r > half || (r == half && (sticky || (q & 1)))) ++q;
    frames = static_cast<uint64_t>(q);
    return true;
}

// The division by the rate rounds down, so the whole seconds named do fit.
std::string wavLimitMessage(SampleFormat format, uint32_t rate) {
    const uint64_t frames = wavMaxFrames(format);
    return std::string("the render would exceed the 4 GiB a WAV file can hold: ") +
           (format == SampleFormat::Pcm16 ? "pcm16" : "float") + " holds at most " + std::to_string(frames) +
           " frames, that is at most " + std::to_string(frames / rate) + " s at " + std::to_string(rate) + " Hz";
}

namespace {
// The types alone do not tell: stemType is Wav by default even when no stems are written, so each
// counts only with its name set.
bool writesWav(const RenderOptions& options) {
    return (!options.output.empty() && options.type == FileType::Wav) ||
           (!options.stemsFolder.empty() && options.stemType == FileType::Wav);
}
}  // namespace

// With --report alone and --format float no WAV file is written, so the pcm16 limit holds and not
// the float one.
uint64_t maxRenderFrames(const RenderOptions& options) {
    return wavMaxFrames(writesWav(options) ? options.format : SampleFormat::Pcm16);
}

std::string renderLimitMessage(const RenderOptions& options) {
    if (writesWav(options)) return wavLimitMessage(options.format, options.rate);
    // A rate other than 44100 goes with a WAV output only, so the parsed options that get here
    // have kWavRate.
    const uint64_t frames = wavMaxFrames(SampleFormat::Pcm16);
    return "the render would be longer than any render may be, the length a pcm16 WAV file holds: at most " +
           std::to_string(frames) + " frames, that is at most " + std::to_string(frames / kWavRate) +
           " s at 44100 Hz";
}

ParseOutcome parseRenderOptions(int argc, char** argv, RenderOptions& options, std::string& message) {
    CLI::App app{"Renders a song to a 44100 Hz stereo WAV, FLAC or Ogg Vorbis file, as the player plays it.",
                 "orvel-render"};
    // The same options on every system: CLI11 would take /NAME for --NAME on
    // Windows, and so an absolute path such as /tmp/x.wav for an option.
    app.allow_windows_style_options(false);
    std::string song, seconds, samples, tail, seed, format = "pcm16", rate, output;
    // The numbers are taken as text and checked here, so that the messages
    // can say what a valid value is; the help shows them as NUMBER.
    app.add_option("--song", song, "song image to render, - for standard input (default: the compiled-in song)")
        ->type_name("FILE");
    app.add_option("--seconds", seconds, "length in seconds, at least 0 (default 175)")->type_name("NUMBER");
    app.add_option("--samples", samples, "length in stereo frames")->type_name("NUMBER");
    app.add_option("--tail", tail,
                   "render until the song's last event, then this many seconds more "
                   "(instead of --seconds or --samples)")
        ->type_name("NUMBER");
    app.add_option("--seed", seed, "seed of the reproducible random sources, 0..4294967295 (default 0)")
        ->type_name("NUMBER");
    std::string from, to;
    app.add_option("--from", from,
                   "start at a bar (89), a bar and beat (89:3) or a time (12.5s, 2m10s); the render is "
                   "the same span of the render from the start, bit for bit")
        ->type_name("POSITION");
    app.add_option("--to", to, "end before a bar, beat or time, as --from (instead of --seconds, --samples, --tail)")
        ->type_name("POSITION");
    app.add_option("--format", format, "pcm16 (default) or float")->type_name("pcm16|float");
    app.add_option("--rate", rate,
                   "output rate in Hz, 8000..768000: rendered at 44100 Hz and converted with the plug-in's "
                   "resampler; lengths count frames at this rate (default 44100); a WAV output alone")
        ->type_name("HZ");
    app.add_option("output", output,
                   "output file: WAV, or FLAC or Ogg Vorbis by the ending .flac or .ogg; - for WAV on standard "
                   "output (may be left out with --stems or --report)")
        ->type_name("FILE");
    // Stems and the level report.
    std::string stems, stemType = "wav";
    bool report = false, json = false;
    app.add_option("--stems", stems,
                   "also write DIR/mix.wav and one DIR/channel-NN.wav per channel with notes (01..16): that "
                   "channel alone, through the global chain, every voice as in the mix (DIR is made if missing)")
        ->type_name("DIR");
    app.add_option("--stem-type", stemType, "the stems' file type (default wav; flac and ogg are 16-bit)")
        ->type_name("wav|flac|ogg");
    app.add_flag("--report", report,
                 "print the mix's integrated loudness, loudness range, true peak, clamped samples, each "
                 "channel's loudness (from its stem) and the 1/3-octave spectrum on standard output");
    app.add_flag("--json", json, "with --report: print the report as one JSON object");
    app.set_version_flag("--version", std::string("orvel-render ") + ORVEL_VERSION,
                         "Print the program's version and exit");
    try {
        // CallForHelp and CallForVersion derive from ParseError, so their handlers must come
        // before its own.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        message = app.help();
        return ParseOutcome::Help;
    } catch (const CLI::CallForVersion& e) {
        message = std::string(e.what()) + "\n";
        return ParseOutcome::Version;
    } catch (const CLI::ParseError& e) {
        message = e.what();
        return ParseOutcome::BadArguments;
    }

    auto bad = [&message](const std::string& why) {
        message = why;
        return ParseOutcome::BadArguments;
    };
    options.songPath = song;
    // An empty songPath stands for the compiled-in song, so `--song ""` would quietly render that
    // one. count() tells an option given empty from one left out.
    if (app.count("--song") && song.empty()) return bad("--song: the file name is empty");
    options.output = output;
    // Stems and the level report.
    options.report = report;
    options.json = json;
    options.stemsFolder = stems;
    options.type = fileTypeOf(output);
    if (app.count("--stems") && stems.empty()) return bad("--stems: the folder name is empty");
    if (stemType == "wav") options.stemType = FileType::Wav;
    else if (stemType == "flac") options.stemType = FileType::Flac;
    else if (stemType == "ogg") options.stemType = FileType::Ogg;
    else return bad("--stem-type: '" + stemType + "' is neither wav, flac nor ogg");
    // stemType holds "wav" even when the option is absent, so only count() shows that it was
    // given.
    if (app.count("--stem-type") && stems.empty()) return bad("--stem-type goes with --stems");
    if (json && !report) return bad("--json goes with --report");
#if !ORVEL_TOOLS_EXTRAS
    if (report) return bad("--report: this build has no level report (it needs libebur128)");
#endif
    if (output.empty() && !app.count("output") && stems.empty() && !report)
        return bad("no output: give an output file, --stems DIR or --report");
    if (app.count("output") && output.empty()) return bad("the output's name is empty; give a file name");
    if (report && output == "-") return bad("--report prints on standard output; give the render a file name");
    if (format == "pcm16") {
        options.format = SampleFormat::Pcm16;
    } else if (format == "float") {
        options.format = SampleFormat::Float;
    } else {
        return bad("--format: '" + format + "' is neither pcm16 nor float");
    }
    if (options.format == SampleFormat::Float &&
        ((!output.empty() && options.type != FileType::Wav) || (!stems.empty() && options.stemType != FileType::Wav)))
        return bad("--format float: FLAC and Ogg Vorbis are written from the 16-bit samples; float is for WAV");
    uint64_t value = 0;
    if (app.count("--rate")) {
        if (!parseDecimal(rate, UINT32_MAX, value) || value < Resampler::kMinRate || value > Resampler::kMaxRate)
            return bad("--rate: '" + rate + "' is not a rate of " + std::to_string(Resampler::kMinRate) + ".." +
                       std::to_string(Resampler::kMaxRate) + " Hz");
        // The stems, the report and the positions count the engine's own
        // frames; a converted render is one WAV output.
        for (const char* other : {"--from", "--to", "--stems", "--report"})
            if (app.count(other))
                return bad(std::string("--rate and ") + other + " cannot be used together; " + other +
                           " works at 44100 Hz");
        // --stems and --report are excluded by now, so the check further up guarantees an output
        // name.
        if (options.type != FileType::Wav) return bad("--rate: a converted render is written as WAV only");
        options.rate = static_cast<uint32_t>(value);
        // The default is 175 s at the output rate: 8400000 frames at 48000 Hz. The preset 7717500
        // would last only about 160.8 s there. --seconds or --samples overwrites it below.
        options.frames = kDefaultRenderSeconds * options.rate;
    }
    // --rate may have left its number here; without the reset a run without --seed would take the
    // rate as its seed.
    value = 0;
    if (app.count("--seed") && !parseDecimal(seed, 0xFFFFFFFFull, value))
        return bad("--seed: '" + seed + "' is not a decimal number in 0..4294967295");
    options.seed = static_cast<uint32_t>(value);
    if (app.count("--seconds") && app.count("--samples"))
        return bad("--seconds and --samples both give the length; use one");
    if (app.count("--tail") && (app.count("--seconds") || app.count("--samples")))
        return bad(std::string("--tail and ") + (app.count("--seconds") ? "--seconds" : "--samples") +
                   " both give the length; use one");
    std::string why;
    // --from may go with any of the length options, unlike --to, which itself sets the end.
    if (app.count("--from")) {
        if (!parseSongPosition(from, options.from, why)) return bad("--from: " + why);
        options.hasFrom = true;
    }
    if (app.count("--to")) {
        for (const char* length : {"--seconds", "--samples", "--tail"})
            if (app.count(length)) return bad(std::string("--to and ") + length + " both give the end; use one");
        if (!parseSongPosition(to, options.to, why)) return bad("--to: " + why);
        options.hasTo = true;
    }
    if (app.count("--tail")) {
        // options.frames keeps its default and is not the length in this case, so this branch
        // checks the tail itself and returns before the common limit check.
        if (!secondsToFrames(tail, options.tailFrames, options.rate))
            return bad("--tail: '" + tail + "' is not a decimal number of at least 0");
        options.untilSongEnd = true;
        // The song's own length is known once the song is read; a tail
        // that alone is too long is refused here.
        if (options.tailFrames > maxRenderFrames(options)) return bad(renderLimitMessage(options));
        return ParseOutcome::Run;
    }
    // If neither option is given, frames keeps the default; a length equal to the limit passes.
    if (app.count("--seconds") && !secondsToFrames(seconds, options.frames, options.rate))
        return bad("--seconds: '" + seconds + "' is not a decimal number of at least 0");
    if (app.count("--samples") && !parseDecimal(samples, UINT64_MAX, options.frames))
        return bad("--samples: '" + samples + "' is not a decimal number of frames");
    if (options.frames > maxRenderFrames(options)) return bad(renderLimitMessage(options));
    return ParseOutcome::Run;
}

}  // namespace orvel
