// readScore and scanScoreHeader of authoring/ScoreText.h: the front end's
// steps in order. The lexer and parser make the syntax (ScoreSyntax.h), the
// program statements are resolved against the sound file, and the
// performer gives the times, names and limits their meaning.
#include <memory>

#include "authoring/ScoreText.h"
#include "authoring/score/ScoreParser.h"
#include "authoring/score/ScorePerformer.h"
#include "authoring/score/ScorePrograms.h"
#include "authoring/score/ScoreReporter.h"

namespace orvel {

namespace {

using score::Reporter;

// The score's text as the reader takes it; false with the reason.
bool readable(const std::string& text, Reporter& report) {
    if (text.size() <= score::kMaxTextBytes) return true;
    report.error(score::kNowhere, "the score is larger than the " + std::to_string(score::kMaxTextBytes) +
                                      " bytes a score may hold");
    return false;
}

constexpr const char* kNoSounds = "the score names no sound file: its header needs sounds \"FILE\"";

}  // namespace

bool scanScoreHeader(const std::string& path, const std::string& text, ScoreSource& header,
                     SourceErrors& errors) {
    Reporter report{path, text, errors};
    if (!readable(text, report)) return false;
    score::ScoreParser parser(text, report);
    score::Score parsed;
    parser.header(parsed);
    if (!parsed.hasSounds && !report.failed) report.error(parser.headerEnd(), kNoSounds);
    if (report.failed) return false;
    header.soundsPath = parsed.sounds;
    const score::Loc loc = report.map.locate(parsed.soundsAt);
    header.soundsLine = loc.line;
    header.soundsColumn = loc.column;
    return true;
}

bool readScore(const std::string& path, const std::string& text, SongWriter& song,
               SourceErrors& errors) {
    Reporter report{path, text, errors};
    if (!readable(text, report)) return false;
    score::Score parsed;
    score::ScoreParser parser(text, report);
    parser.score(parsed);
    score::resolvePrograms(text, parsed, song, report);
    if (!parsed.hasSounds) report.error(parser.headerEnd(), kNoSounds);
    // A score refused at the step limit while it was read is not performed:
    // what it holds was not all kept.
    if (parsed.overLimit) return false;
    auto performer = std::make_unique<score::ScorePerformer>(text, parsed, report);
    performer->run();
    if (report.failed) return false;
    performer->fill(song);
    return true;
}

}  // namespace orvel
