// The renderer's command line:
//   orvel-render [--song FILE|-] [--seconds S | --samples N | --tail S] [--seed N]
//                [--format pcm16|float] [--stems DIR [--stem-type wav|flac|ogg]]
//                [--report [--json]] [OUTPUT.wav|OUTPUT.flac|OUTPUT.ogg|-]
//   orvel-render --help | --version
// --song - reads the song image from standard input. The length is given in
// seconds or in stereo frames (175 s by default), or by --tail: up to the
// song's last event, then S seconds more. OUTPUT - is standard output; its
// ending chooses the type (AudioFileWriter.h). OUTPUT may be left out when
// --stems or --report is given.
#pragma once

#include <cstdint>
#include <string>

#include "tools/render/AudioFileWriter.h"
#include "tools/render/WavWriter.h"

namespace orvel {

constexpr uint64_t kDefaultRenderFrames = 175 * 44100;

struct RenderOptions {
    std::string songPath;  // empty: the compiled-in song; "-" for standard input
    uint64_t frames = kDefaultRenderFrames;  // the length, unless untilSongEnd
    bool untilSongEnd = false;  // --tail: the song's last event, then tailFrames more
    uint64_t tailFrames = 0;
    uint32_t seed = 0;
    SampleFormat format = SampleFormat::Pcm16;
    std::string output;  // "-" for standard output; empty: none (stems or report only)
    FileType type = FileType::Wav;  // of output
    // Stems and the level report.
    std::string stemsFolder;  // empty: no stems
    FileType stemType = FileType::Wav;
    bool report = false;
    bool json = false;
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
// frames and in whole seconds.
std::string wavLimitMessage(SampleFormat format);

// A length in seconds (digits with an optional fraction) as stereo frames:
// seconds x 44100 rounded to the nearest integer, ties to even, computed
// exactly from the decimal digits (so 0.005 s is 220 frames, not 221).
// Lengths beyond 10^13 seconds give UINT64_MAX. False when the text is not
// such a number.
bool secondsToFrames(const std::string& text, uint64_t& frames);

// A decimal integer 0..maxValue, digits only.
bool parseDecimal(const std::string& text, uint64_t maxValue, uint64_t& value);

}  // namespace orvel
