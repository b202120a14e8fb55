/*
 * Builds the intermediate banks between two banks and hands them out in order. prepare must come
 * first, since it allocates the copies; begin then counts the steps and fills the copies, and next
 * walks through them until it returns null.
 */
#include "plugin/SwapRamp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/PatchParams.h"
#include "synth/Patch.h"

namespace orvel {

void SwapRamp::prepare(const uint8_t* bank, uint32_t size) {
    bank_ = bank;
    size_ = size;
    copies_.assign(static_cast<size_t>(size) * kMaxSteps, 0);
    steps_ = step_ = 0;
}

bool SwapRamp::begin(const uint8_t* from, uint32_t fromSize) {
    // Cleared before any early return, so a refused ramp leaves no earlier one active.
    steps_ = step_ = 0;
    if (!bank_ || copies_.empty() || !from) return false;
    PatchMap before{}, after{};
    before.attach(from, fromSize);
    after.attach(bank_, size_);
    const uint32_t programs = std::min(before.programCount, after.programCount);
    int largest = 0;
    for (uint32_t p = 0; p < programs; ++p) {
        const uint8_t* a = before.find(p);
        const uint8_t* b = after.find(p);
        if (a && b) largest = std::max(largest, std::abs(b[PatchParam::delayMix] - a[PatchParam::delayMix]));
    }
    if (largest <= kMaxMixStep) return false;
    // Steps of at most kMaxMixStep, the last of them into the new bank.
    const int parts = (largest + kMaxMixStep - 1) / kMaxMixStep;
    // A largest jump of 20 gives 3 parts and 2 copies, as the new bank itself is the third step.
    steps_ = static_cast<uint32_t>(parts - 1);
    for (uint32_t k = 0; k < steps_; ++k) {
        uint8_t* copy = copies_.data() + static_cast<size_t>(k) * size_;
        std::memcpy(copy, bank_, size_);
        for (uint32_t p = 0; p < programs; ++p) {
            const uint8_t* a = before.find(p);
            const uint8_t* b = after.find(p);
            if (!a || !b) continue;
            const int from = a[PatchParam::delayMix], to = b[PatchParam::delayMix];
            // from + (to - from) * (k + 1) / parts, rounded to the nearest.
            const int scaled = (to - from) * static_cast<int>(k + 1);
            // Division truncates toward zero, so a fall is rounded by its magnitude: 20 to 0 in 3
            // parts gives 13, then 7.
            const int offset = scaled >= 0 ? (scaled + parts / 2) / parts : -((-scaled + parts / 2) / parts);
            // The offset of b within bank_ finds the same patch in the copy.
            copy[(b - bank_) + PatchParam::delayMix] = static_cast<uint8_t>(from + offset);
        }
    }
    return steps_ > 0;
}

const uint8_t* SwapRamp::next() {
    if (step_ >= steps_) return nullptr;
    return copies_.data() + static_cast<size_t>(step_++) * size_;
}

}  // namespace orvel
