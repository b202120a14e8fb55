// The programs a score selects, given their meaning against the sound
// file: a number must select a program that exists, a name must be one the
// sound file gives a program.
#pragma once

#include <cstddef>
#include <string_view>

#include "authoring/SongWriter.h"
#include "authoring/score/ScoreReporter.h"
#include "authoring/score/ScoreSyntax.h"

namespace orvel::score {

// Programs that exist: those of the bank's offset table, read the way the
// validator reads it, when the bank is raw; otherwise the patches.
size_t programCount(const SongWriter& song);

// Resolves every program statement of `score` (of every block, played or
// not, in the order of the text) against `song`'s programs: a name becomes
// the number of its program. One that selects no program is reported and
// refused, and so are the statements that follow it on its line, which a
// mistaken statement leaves unknown.
void resolvePrograms(std::string_view text, Score& score, const SongWriter& song, Reporter& report);

}  // namespace orvel::score
