// The limits of a score's times and of the work of reading it, and the
// defaults of what a score leaves out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvel::score {

constexpr uint64_t kMaxTick = 0xFFFFFFFFu;  // the last tick a 32-bit time reaches
constexpr uint64_t kMaxDelta = 0xFFFFFFu;   // stored deltas are 24-bit
constexpr int32_t kDefaultDivision = 96;
constexpr int kDefaultVelocity = 100;

// Patterns playing patterns multiply their work: a few lines can ask for
// more notes than memory holds. A score makes at most kMaxEvents events
// (ten minutes of eight notes a second on each of the 16 channels make
// 153600), and its performance takes at most kMaxSteps steps: a step for each
// statement, each key of a note or chord and each repeat of a pattern, every
// time it plays. A decompiled score, an `@TICK` and a statement for each
// event or note, takes at most two steps an event. After a mistake, whose
// message costs more than a step, the performance goes on for at most
// kMaxStepsAfterAMistake steps to find more, then stops.
constexpr uint64_t kMaxEvents = uint64_t{1} << 19;
constexpr uint64_t kMaxSteps = 4 * kMaxEvents;
constexpr uint64_t kMaxStepsAfterAMistake = uint64_t{1} << 17;
constexpr size_t kMaxPatternDepth = 64;

}  // namespace orvel::score
