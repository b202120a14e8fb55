// The plug-in's MIDI input as a hostile host may drive it: arbitrary event
// streams (bytes that are not valid MIDI among them) at arbitrary offsets,
// out of order or beyond the block, in blocks of fuzzer-chosen sizes (zero
// frames too), at a fuzzer-chosen rate. The output must stay finite (silent
// at a refused rate), and must not depend on the blocks: the events rendered
// in blocks of schedule A, with the hostile offsets, and in blocks of
// schedule B, each event at the sample where it took effect in A, give the
// same bits.
//
// Input: byte 0 picks the rate (low 3 bits); byte 1 holds the number of
// block sizes of A (bits 0-1, plus one) and of B (bits 2-3, plus one); then
// those sizes, one byte s each for s * s / 16 frames (0..4064), cycled; then
// event records, each a control byte c, a length byte (low 4 bits: 0..15)
// and that many message bytes. c below 0xC0 places the event c * c / 16
// frames after the one before; 0xC0..0xDF gives an offset before the one of
// the event before in the block (it wraps below zero to a huge offset), and
// 0xE0..0xFF one beyond the block's end (0xFF: the largest offset there is).
// The instrument takes such an event at its render position or at the
// block's end.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin/Instrument.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace orvel;

constexpr uint32_t kFrames = 8192;  // frames rendered per schedule
constexpr double kRates[8] = {44100, 44100, 48000, 48000, 96000, 192000, 88200, 22050};

struct Block {
    uint32_t start, frames;
};

// Blocks of the cycled sizes up to kFrames, the last one cut to fit.
std::vector<Block> schedule(const std::vector<uint32_t>& sizes) {
    std::vector<Block> blocks;
    uint32_t start = 0;
    for (size_t k = 0; start < kFrames; k = (k + 1) % sizes.size()) {
        const uint32_t n = std::min(sizes[k], kFrames - start);
        blocks.push_back({start, n});
        start += n;
    }
    return blocks;
}

struct Event {
    uint8_t control;
    std::vector<uint8_t> bytes;
};

// An event as schedule B delivers it: at the absolute frame where it took
// effect in schedule A.
struct TimedEvent {
    uint32_t time;
    const Event* event;
};

struct Output {
    std::vector<float> left, right;
};

// A fresh instrument at `rate` (its random sources and speech state as a new
// plug-in's, so that an input gives the same result run alone).
std::unique_ptr<Instrument> started(double rate, bool& ok) {
    auto instrument = std::make_unique<Instrument>();
    ok = instrument->start(rate);
    return instrument;
}

void checkFinite(const Output& out, bool started, const char* which) {
    for (uint32_t i = 0; i < kFrames; ++i) {
        for (const float v : {out.left[i], out.right[i]}) {
            if (!std::isfinite(v))
                fuzz::fail("the instrument renders a value that is not finite",
                           std::string(which) + ", frame " + std::to_string(i));
            if (!started && v != 0.0f)
                fuzz::fail("the instrument at a refused rate is not silent",
                           std::string(which) + ", frame " + std::to_string(i));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const double rate = kRates[data[0] & 7];
    const size_t countA = (data[1] & 3) + 1, countB = ((data[1] >> 2) & 3) + 1;
    size_t at = 2;
    if (size < at + countA + countB) return 0;
    std::vector<uint32_t> sizesA, sizesB;
    for (size_t i = 0; i < countA + countB; ++i) {
        const uint32_t s = data[at++];
        (i < countA ? sizesA : sizesB).push_back(s * s / 16);
    }
    // A schedule of zero-frame blocks alone would never end.
    for (auto* sizes : {&sizesA, &sizesB})
        if (*std::max_element(sizes->begin(), sizes->end()) == 0) sizes->front() = 1;
    std::vector<Event> events;
    while (at + 2 <= size) {
        Event e{data[at], {}};
        const size_t length = std::min<size_t>(data[at + 1] & 0x0F, size - at - 2);
        e.bytes.assign(data + at + 2, data + at + 2 + length);
        events.push_back(std::move(e));
        at += 2 + length;
    }

    // Schedule A: the hostile offsets, and where each event took effect.
    bool okA = false, okB = false;
    const std::unique_ptr<Instrument> a = started(rate, okA);
    Output outA{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    std::vector<TimedEvent> timed;
    size_t next = 0;
    uint32_t previous = 0;  // the frame of the event before
    for (const Block& b : schedule(sizesA)) {
        a->beginBlock(outA.left.data() + b.start, outA.right.data() + b.start, b.frames);
        const uint32_t end = b.start + b.frames;
        // The instrument's render position in the block: every event that
        // carries bytes moves it to its (clamped) offset, never back.
        uint32_t position = 0;
        for (; next < events.size(); ++next) {
            const Event& e = events[next];
            uint32_t offset;
            if (e.control < 0xC0) {
                const uint32_t time = previous + uint32_t{e.control} * e.control / 16;
                if (time > end) break;  // a later block's
                offset = time - b.start;
            } else if (e.control < 0xE0) {
                offset = (previous - b.start) - ((e.control & 0x1Fu) * 3 + 1);
            } else {
                offset = e.control == 0xFF ? UINT32_MAX : b.frames + (e.control & 0x1Fu) * 977 + 1;
            }
            a->event(offset, e.bytes.data(), static_cast<uint32_t>(e.bytes.size()));
            if (e.bytes.empty()) {
                // The instrument ignores it; its time only places the events after it.
                if (e.control < 0xC0) previous = b.start + offset;
                continue;
            }
            position = std::max(position, std::min(offset, b.frames));
            previous = b.start + position;
            timed.push_back({previous, &e});
        }
        a->endBlock();
    }
    checkFinite(outA, okA, "schedule A");

    // Schedule B: every event at the frame where it took effect; one at the
    // very end goes at the last block's end.
    const std::unique_ptr<Instrument> b = started(rate, okB);
    Output outB{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    next = 0;
    for (const Block& block : schedule(sizesB)) {
        b->beginBlock(outB.left.data() + block.start, outB.right.data() + block.start, block.frames);
        const uint32_t end = block.start + block.frames;
        for (; next < timed.size() && (timed[next].time < end || end == kFrames); ++next) {
            const Event& e = *timed[next].event;
            b->event(timed[next].time - block.start, e.bytes.data(), static_cast<uint32_t>(e.bytes.size()));
        }
        b->endBlock();
    }
    checkFinite(outB, okB, "schedule B");

    for (uint32_t i = 0; i < kFrames; ++i) {
        if (std::memcmp(&outA.left[i], &outB.left[i], sizeof(float)) != 0 ||
            std::memcmp(&outA.right[i], &outB.right[i], sizeof(float)) != 0)
            fuzz::fail("the instrument's output depends on the host's blocks", "frame " + std::to_string(i));
    }
    return 0;
}
