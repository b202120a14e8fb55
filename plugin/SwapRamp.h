// Smooths one step that new sounds would make when they come in while notes
// sound: a large jump of a channel delay's mix. The delay weighs its dry and
// its delayed signal by the mix, so a jump from one engine frame to the next
// changes both weights at once, which is heard as a click. At a swap the
// plug-in plays the new bank through a few intermediate banks instead, one
// engine frame each, whose delay mixes move from the old values to the new
// ones in steps of at most kMaxMixStep; every other byte is the new bank's.
// The engine's delay itself is left as it is.
//
// The intermediate banks are copies of the new bank made on the loading side
// (prepare); begin fills in their mixes on the audio thread from the bank
// that is playing there, so the ramp starts where the engine is, whichever
// sounds were offered before. Neither begin nor next allocates.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel {

class SwapRamp {
public:
    // The most intermediate banks: a jump from 0 to 128 in kMaxMixStep steps.
    static constexpr uint32_t kMaxSteps = 16;
    // The largest change of a delay mix from one engine frame to the next.
    static constexpr int kMaxMixStep = 8;

    // Loading side: room for the ramp into `bank` (kMaxSteps copies of it).
    void prepare(const uint8_t* bank, uint32_t size);

    // Audio side: starts a ramp from the playing bank `from` to the new bank
    // given to prepare; false (no ramp) when no program's delay mix jumps by
    // more than kMaxMixStep.
    bool begin(const uint8_t* from, uint32_t fromSize);
    // The bank for the next engine frame, or null when the ramp is over and
    // the new bank itself plays.
    const uint8_t* next();
    uint32_t size() const { return size_; }
    bool active() const { return step_ < steps_; }

private:
    const uint8_t* bank_ = nullptr;  // the new bank
    uint32_t size_ = 0;
    std::vector<uint8_t> copies_;    // kMaxSteps banks of size_ bytes
    uint32_t steps_ = 0, step_ = 0;  // intermediate banks in this ramp; the next one
};

}  // namespace orvel
