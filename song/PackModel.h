// The bit predictor of packed song images, shared by their encoder and
// decoder so that both sides run the same integer arithmetic.
//
// Bytes are coded most significant bit first. Before each bit, predict()
// gives the probability that the bit is 1, of 4096 (1..4094); update(bit)
// learns from the bit that was coded and prepares the next prediction. The
// prediction mixes, in the logistic domain:
//   - seven context models: no context, the last 1, 2, 3, 4 and 6 bytes, and
//     the bytes two and four back (for data that repeats every two or four
//     bytes, as a song's event columns often do). Each is a hashed table of 12-bit
//     probabilities with a hit count, so that a new context learns from its
//     first bits quickly and an old one settles;
//   - a match model: the byte that followed the last occurrence of the last
//     eight bytes, with a confidence learned per match length;
//   - a constant bias;
// with one of 32 weight sets, chosen by the match length and the position of
// the bit in its byte, that learns from each bit's error.
//
// No floating point: the logistic tables are built at init from integers, so
// a decoder built for another processor or with other flags gives the same
// bits. The record holds every table (about 2.9 MB) and allocates nothing;
// the caller owns it (the player keeps it static and zero-initialised).
// init() starts a stream; nothing else may be called before it.
#pragma once

#include <cstdint>

namespace orvel {

struct PackModel {
    static constexpr int kContextCount = 7;
    static constexpr int kInputCount = kContextCount + 2;  // + the match model and a bias
    static constexpr int kTableBits = 17;                  // 2^17 slots per context model
    static constexpr uint32_t kHistoryMask = (1u << 19) - 1;  // the match model sees the last 512 KiB
    static constexpr int kMatchTableBits = 17;
    static constexpr uint32_t kMatchLongest = 31;  // match lengths are counted up to this
    static constexpr int kMixerSets = 4 * 8;       // match length class x bit position

    // Clears every table and prepares the first prediction.
    void init();
    // The probability that the next bit is 1, 1..4094 of 4096.
    int predict() const { return probability; }
    // Learns the bit just coded (0 or 1) and prepares the next prediction.
    void update(int bit);

    // Probabilities of 1 in the high 12 bits, hit counts 0..14 in the low 4.
    uint16_t slots[kContextCount][1u << kTableBits];
    uint16_t matchSlots[(kMatchLongest + 1) * 2];  // by match length and predicted bit
    int32_t weights[kMixerSets][kInputCount];      // of 65536
    int16_t stretchTable[4096];  // ln(p / (1 - p)) scaled by 256, for p of 4096
    uint8_t history[kHistoryMask + 1];
    uint32_t matchTable[1u << kMatchTableBits];  // by hashed last eight bytes: the position after them

    uint32_t contextHash[kContextCount];  // of the context models' bytes, per byte
    uint32_t slotIndex[kContextCount];    // the slots that predict the next bit
    int32_t inputs[kInputCount];          // their logits, scaled by 256
    uint64_t lastBytes;     // the last eight bytes, the newest in the low byte
    uint32_t position;      // bytes seen
    uint32_t partial;       // the bits of the current byte seen, after a leading 1
    int bitCount;           // how many, 0..7
    uint32_t matchPointer;  // the predicted byte's position
    uint32_t matchLength;   // 0: no match; else bytes predicted right, plus one
    int expectedBit;        // the match model's bit, when matchLength > 0
    int matchSlot;          // its slot in matchSlots
    int mixerSet;
    int probability;        // the prediction

private:
    void prepare();
};

}  // namespace orvel
