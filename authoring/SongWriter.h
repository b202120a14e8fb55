// Builds song images from events in absolute ticks.
//
// Tools, tests and the compiled-in song describe a song as events at absolute
// ticks per channel; build() turns them into the stored image: column-wise
// tracks, 24-bit delta times and running-value differences, the global block,
// the patch bank behind its offset table and the speech block. Events at one
// tick keep the order in which they were added. For crafting malformed
// images, the raw fields replace whole sections and `trailing` is appended.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/GlobalParams.h"
#include "base/PatchParams.h"
#include "song/Song.h"

namespace orvel {

// The events in tick order; events at one tick keep their order.
template <typename Event>
std::vector<Event> sortedByTick(const std::vector<Event>& events) {
    std::vector<Event> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Event& x, const Event& y) { return x.tick < y.tick; });
    return sorted;
}

struct SongWriter {
    struct ChannelEvent {
        uint32_t tick;
        uint8_t a, b;  // note: key, velocity; program: program; bend: low, high; controller: value
    };
    struct TempoEvent {
        uint32_t tick;
        uint32_t microsPerQuarter;
        uint8_t numerator, denominator, third;
    };
    struct ModEntry {
        uint8_t source, amount, destination;
    };
    struct PatchRecord {
        // Parameters and polyphony, indexed by PatchParam (bytes[PatchParam::pan]);
        // modCount comes from mods.
        uint8_t bytes[kPatchModCount];
        std::vector<ModEntry> mods;
        std::string name;  // the program's name in the sources; not stored in the image
    };
    struct ChannelEvents {
        std::vector<ChannelEvent> notes, programs, bends;
        std::vector<ChannelEvent> controllers[7];  // controller numbers 1..7
    };
    // Byte offsets of the count and size fields in the last built image.
    struct Layout {
        size_t tempoTrack;
        size_t noteCount[kChannelCount];
        size_t programCount[kChannelCount];  // 0 for a channel without notes
        size_t bendCount[kChannelCount];
        size_t controllerCount[kChannelCount][7];
        size_t globalSize, bankSize, speechSize, end;
    };

    int32_t timeDivision = 128;
    std::optional<int32_t> songLength;  // default: the tick of the last event
    std::vector<TempoEvent> tempo;
    ChannelEvents channels[kChannelCount];
    std::vector<uint8_t> globals;
    std::vector<PatchRecord> patches;
    std::vector<std::string> texts;
    std::optional<std::vector<uint8_t>> rawBank;    // replaces the assembled bank
    std::optional<std::vector<uint8_t>> rawSpeech;  // replaces the assembled speech block
    std::vector<uint8_t> trailing;                  // appended after the speech block

    // Event helpers; channel 0..15, controller number 1..7.
    void addTempo(uint32_t tick, uint32_t microsPerQuarter, uint8_t numerator = 4,
                  uint8_t denominator = 4, uint8_t third = 8);
    void note(int channel, uint32_t tick, uint8_t key, uint8_t velocity);
    void noteOff(int channel, uint32_t tick, uint8_t key) { note(channel, tick, key, 0); }
    void program(int channel, uint32_t tick, uint8_t program);
    void bend(int channel, uint32_t tick, uint8_t low, uint8_t high);
    void controller(int channel, uint32_t tick, int number, uint8_t value);
    // Appends a patch and returns its program number.
    int addPatch(const PatchRecord& patch);

    // The image. Throws std::invalid_argument when a delta does not fit 24
    // bits, a channel without notes has other events, a patch has more than
    // 255 entries or a size does not fit its field.
    std::vector<uint8_t> build(Layout* layout = nullptr) const;
    // The patch bank alone: offset table, then the records in order.
    std::vector<uint8_t> buildBank() const;
    // The speech block alone: count, offsets, zero-ended texts; empty (no
    // speech block) when there are no texts.
    std::vector<uint8_t> buildSpeech() const;

    // Fills the event lists, tempo, globals, bank and texts from a parsed,
    // validated image of `size` bytes, so that build() gives the same bytes
    // again when its bank and speech block are in the usual order.
    static SongWriter fromImage(const uint8_t* image, size_t size);
};

}  // namespace orvel
