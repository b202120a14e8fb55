#include "song/PackModel.h"

#include <cstring>

namespace orvel {

namespace {

// The logistic function 4096 / (1 + e^(-x / 256)) at x = -2048, -1920, ...,
// 2048, rounded: the one table both logistic directions are built from.
constexpr int16_t kSquashPoints[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                                       310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                                       3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

// The logistic function of x (a logit scaled by 256), as a probability of
// 4096, interpolated between the points: 1..4094.
int squash(int x) {
    if (x > 2047) x = 2047;
    if (x < -2047) x = -2047;
    const int w = x & 127;
    const int i = (x >> 7) + 16;
    return (kSquashPoints[i] * (128 - w) + kSquashPoints[i + 1] * w + 64) >> 7;
}

// What each context model looks at, as a mask over the last eight bytes:
// order 0, 1, 2, 3, 4 and 6, and the bytes two and four back.
constexpr uint64_t kContextMasks[PackModel::kContextCount] = {
    0, 0xff, 0xffff, 0xffffff, 0xffffffff, 0xffffffffffff, 0xff00ff00,
};

uint32_t hashOf(uint64_t bytes, uint32_t which) {
    return static_cast<uint32_t>(((bytes + which) * 0x9E3779B97F4A7C15ull) >> 32) * (2 * which + 1);
}

// Moves a slot's probability toward the bit by 1 / (hits + 1.5), and counts
// the hit up to kMaxHits: a new context follows its first bits closely, an
// old one averages over about 16 bits.
constexpr int kMaxHits = 14;

void learn(uint16_t& slot, int bit) {
    const int p = slot >> 4, n = slot & 15;
    slot = static_cast<uint16_t>((p + ((bit << 12) - bit - p) * 2 / (2 * n + 3)) << 4 | (n + (n < kMaxHits)));
}

constexpr uint16_t kEvenSlot = 2048 << 4;      // probability 1/2, no hits
constexpr int32_t kFirstWeight = 12000;        // of 65536, for every input
constexpr int kBias = 256;                     // the constant input

}  // namespace

void PackModel::init() {
    std::memset(this, 0, sizeof *this);
    // stretch is squash's inverse: the smallest logit whose squash reaches p.
    int p = 0;
    for (int x = -2047; x <= 2047; ++x)
        for (const int v = squash(x); p <= v; ++p) stretchTable[p] = static_cast<int16_t>(x);
    for (; p < 4096; ++p) stretchTable[p] = 2047;
    for (auto& table : slots)
        for (uint16_t& s : table) s = kEvenSlot;
    for (uint16_t& s : matchSlots) s = kEvenSlot;
    for (auto& set : weights)
        for (int32_t& w : set) w = kFirstWeight;
    partial = 1;
    prepare();
}

void PackModel::update(int bit) {
    // Each weight of the set that mixed this bit moves along its input by
    // 3/4 of the error (inputs and error on their 12-bit scales). A stream
    // chosen to push one weight the same way for ever makes it wrap around
    // (defined, and the same on both sides), never overflow.
    const int error = ((bit << 12) - bit - probability) * 3 >> 2;
    for (int i = 0; i < kInputCount; ++i) {
        int32_t& w = weights[mixerSet][i];
        w = static_cast<int32_t>(static_cast<uint32_t>(w) + static_cast<uint32_t>((inputs[i] * error) >> 10));
    }
    for (int i = 0; i < kContextCount; ++i) learn(slots[i][slotIndex[i]], bit);
    if (matchLength > 0) {
        learn(matchSlots[matchSlot], bit);
        if (expectedBit != bit) matchLength = 0;
    }

    partial = partial * 2 + bit;
    if (++bitCount == 8) {
        lastBytes = lastBytes << 8 | (partial & 255);
        history[position++ & kHistoryMask] = static_cast<uint8_t>(partial);
        partial = 1;
        bitCount = 0;
        if (matchLength > 0) {
            ++matchPointer;
            matchLength += matchLength < kMatchLongest;
        }
        // A match starts where the last eight bytes last occurred (as far
        // as their hash tells) and lasts while it predicts right.
        uint32_t& last = matchTable[hashOf(lastBytes, kContextCount) >> (32 - kMatchTableBits)];
        if (matchLength == 0 && last > 0 && position - last <= kHistoryMask) {
            matchLength = 1;
            matchPointer = last;
        }
        last = position;
        for (int i = 0; i < kContextCount; ++i) contextHash[i] = hashOf(lastBytes & kContextMasks[i], i);
    }
    prepare();
}

void PackModel::prepare() {
    for (int i = 0; i < kContextCount; ++i) {
        slotIndex[i] = (contextHash[i] + partial * 0x2F0F3A5Bu) >> (32 - kTableBits);
        inputs[i] = stretchTable[slots[i][slotIndex[i]] >> 4];
    }
    int lengthClass = 0;
    inputs[kContextCount] = 0;
    if (matchLength > 0) {
        expectedBit = (history[matchPointer & kHistoryMask] >> (7 - bitCount)) & 1;
        matchSlot = static_cast<int>(matchLength) * 2 + expectedBit;
        inputs[kContextCount] = stretchTable[matchSlots[matchSlot] >> 4];
        lengthClass = 1 + (matchLength >= 12) + (matchLength >= 24);
    }
    inputs[kContextCount + 1] = kBias;
    mixerSet = lengthClass * 8 + bitCount;
    int64_t dot = 0;
    for (int i = 0; i < kInputCount; ++i) dot += static_cast<int64_t>(inputs[i]) * weights[mixerSet][i];
    probability = squash(static_cast<int>(dot >> 16));
}

}  // namespace orvel
