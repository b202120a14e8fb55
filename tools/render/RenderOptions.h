// The renderer's command line:
//   orvel-render [--song FILE|-] [--seconds S | --samples N | --tail S] [--seed N]
//                [--from POSITION] [--to POSITION] [--format pcm16|float] [--rate R]
//                [--stems DIR [--stem-type wav|flac|ogg]] [--report [--json]]
//                [OUTPUT.wav|OUTPUT.flac|OUTPUT.ogg|-]
//   orvel-render --help | --version
// --song - reads the song image from standard input. The length is given in
// seconds or in stereo frames (175 s by default), or by --tail: up to the
// song's last event, then S seconds more. OUTPUT - is standard output; its
// ending chooses the type (AudioFileWriter.h). OUTPUT may be left out when
// --stems or --report is given.
// --from and --to cut a span out of that render: from a position (a bar,
// bar:beat or a time, see SongPosition.h) to the end, or to another
// position instead of the length options.
// --rate R renders at 44100 Hz, as the player plays, and converts to R Hz
// with the plug-in's resampler; lengths then count frames at R Hz. It goes
// with a WAV output alone (no span, stems or report).
#pragma once

#include <cstdint>
#include <string>

#include "sequencer/SongPosition.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/WavWriter.h"

namespace orvel {

constexpr uint64_t kDefaultRenderSeconds = 175;
constexpr uint64_t kDefaultRenderFrames = kDefaultRenderSeconds * 44100;

struct RenderOptions {
    std::string songPath;  // empty: the compiled-in song; "-" for standard input
    uint64_t frames = kDefaultRenderFrames;  // the length, unless untilSongEnd
    bool untilSongEnd = false;  // --tail: the song's last event, then tailFrames more
    uint64_t tailFrames = 0;
    uint32_t seed = 0;
    SampleFormat format = SampleFormat::Pcm16;
    uint32_t rate = kWavRate;  // of the output file; another one is converted to
    std::string output;  // "-" for standard output; empty: none (stems or report only)
    FileType type = FileType::Wav;  // of output
    // Stems and the level report.
    std::string stemsFolder;  // empty: no stems
    FileType stemType = FileType::Wav;
    bool report = false;
    bool json = false;

    // The span of the render that is written: from `from` on, and up to
    // `to` instead of the length above. Resolved against the song once it
    // is read.
    bool hasFrom = false, hasTo = false;
    SongPosition from, to;
};

enum class ParseOutcome { Run, Help, Version, BadArguments };

// Fills `options` from the command line. On Help `message` is the help text,
// on Version the version line, on BadArguments a one-line reason.
ParseOutcome parseRenderOptions(int argc, char** argv, RenderOptions& options, std::string& message);

// The longest render the options can write: what a WAV file of the format
// holds when one is written (the output or the stems); else, for FLAC, Ogg
// Vorbis and the report alone, what a pcm16 WAV file holds (6 h 45 min), so
// that a song whose last event lies days away is refused, not rendered.
uint64_t maxRenderFrames(const RenderOptions& options);
// Why a render longer than maxRenderFrames is refused.
std::string renderLimitMessage(const RenderOptions& options);

// Why a render longer than wavMaxFrames(format) is refused: the limit in
// frames and in whole seconds at `rate`.
std::string wavLimitMessage(SampleFormat format, uint32_t rate = kWavRate);

// A length in seconds (digits with an optional fraction) as stereo frames:
// seconds x rate rounded to the nearest integer, ties to even, computed
// exactly from the decimal digits (so 0.005 s is 220 frames at 44100 Hz,
// not 221). Lengths beyond 10^13 seconds give UINT64_MAX. False when the
// text is not such a number.
bool secondsToFrames(const std::string& text, uint64_t& frames, uint32_t rate = kWavRate);

// A decimal integer 0..maxValue, digits only.
bool parseDecimal(const std::string& text, uint64_t maxValue, uint64_t& value);

}  // namespace orvel
