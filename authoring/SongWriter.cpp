/*
 * Converts a song between lists of events at absolute ticks and the packed image, in both
 * directions. The adding helpers append to lists; build() sorts copies of them, stores ticks as
 * deltas and channel values as differences, and puts the global block, patch bank and speech block
 * behind the tracks. fromImage() adds the differences up again, then rebuilds the bank and the
 * speech block to see whether the structured form gives the same bytes, and keeps raw bytes where
 * it does not. What cannot be stored is thrown as std::invalid_argument.
 */
#include "authoring/SongWriter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace orvel {

namespace {

// The largest gap that three delta bytes can hold, 16777215 ticks.
constexpr uint32_t kMaxDelta = 0xFFFFFFu;

// Guards the index into the channels array, so the adding helpers call it before they touch a
// list.
void checkChannel(int channel) {
    if (channel < 0 || channel >= kChannelCount)
        throw std::invalid_argument("song writer: channel " + std::to_string(channel) +
                                    " is outside 0..15");
}

// Writes the low byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A size above 2147483647 is refused here instead of being cut to its low 32 bits.
void putSize(std::vector<uint8_t>& out, size_t n, const char* what) {
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::invalid_argument(std::string("song writer: ") + what + " of " +
                                    std::to_string(n) + " does not fit a 32-bit count");
    putU32(out, static_cast<uint32_t>(n));
}

// The three delta columns of a track of sorted events.
template <typename Event>
void putDeltas(std::vector<uint8_t>& out, const std::vector<Event>& events,
               const std::string& track) {
    // The deltas are gathered first because they are written by byte position: the low bytes of
    // all events, then the middle ones, then the high ones. Ticks 0 and 300 give deltas 0 and
    // 0x12C, and so the columns 00 2C, 00 01 and 00 00.
    std::vector<uint32_t> deltas;
    uint32_t previous = 0;
    for (const Event& e : events) {
        // The events must be sorted, as a step back in time would wrap around to a huge unsigned
        // delta. The first delta counts from tick 0.
        const uint32_t delta = e.tick - previous;
        if (delta > kMaxDelta)
            throw std::invalid_argument("song writer: " + track + ": delta of " +
                                        std::to_string(delta) + " ticks before tick " +
                                        std::to_string(e.tick) + " does not fit 24 bits");
        deltas.push_back(delta);
        previous = e.tick;
    }
    for (int column = 0; column < 3; ++column)
        for (uint32_t d : deltas) out.push_back(static_cast<uint8_t>(d >> (8 * column)));
}

// A channel track: its count, the deltas and `values` difference columns.
void putTrack(std::vector<uint8_t>& out, const std::vector<SongWriter::ChannelEvent>& events,
              int values, const std::string& track) {
    // Deltas and value differences both run from one event to the next, so both must use the same
    // sorted copy.
    const std::vector<SongWriter::ChannelEvent> sorted = sortedByTick(events);
    putSize(out, sorted.size(), (track + " event count").c_str());
    putDeltas(out, sorted, track);
    for (int column = 0; column < values; ++column) {
        // Each column starts again from 0, which makes its first byte the first value itself.
        uint8_t previous = 0;
        for (const SongWriter::ChannelEvent& e : sorted) {
            const uint8_t value = column == 0 ? e.a : e.b;
            // The difference wraps modulo 256: from 100 to 60 it is 216, and on reading 100 + 216
            // = 316 comes back to 60 in a byte.
            out.push_back(static_cast<uint8_t>(value - previous));
            previous = value;
        }
    }
}

// A track as users name it: channel index 0 is channel 1.
std::string trackName(int channel, const char* track) {
    return "channel " + std::to_string(channel + 1) + " " + track;
}

// Absolute events of one stored channel track (count events at `data`).
std::vector<SongWriter::ChannelEvent> readTrack(const TrackRef& ref, int values) {
    // Running sums restore what putTrack took apart. The events come out in tick order, and a
    // count of 0 gives an empty list without the data being touched.
    std::vector<SongWriter::ChannelEvent> events;
    const uint32_t n = static_cast<uint32_t>(ref.count);
    uint32_t tick = 0;
    uint8_t a = 0, b = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Points at event i in the first column. Each further n bytes lead to the same event one
        // column on, so the values start at 3 * n, behind the three delta columns.
        const uint8_t* p = ref.data + i;
        tick += readU24Columns(p, n);
        a = static_cast<uint8_t>(a + p[3 * n]);
        if (values > 1) b = static_cast<uint8_t>(b + p[4 * n]);
        events.push_back({tick, a, b});
    }
    return events;
}

}  // namespace

// Events may be added in any tick order, here and in the helpers below, since build() sorts its
// own copies.
void SongWriter::addTempo(uint32_t tick, uint32_t microsPerQuarter, uint8_t numerator,
                          uint8_t denominator, uint8_t third) {
    tempo.push_back({tick, microsPerQuarter, numerator, denominator, third});
}

// noteOff() comes through here too, with velocity 0, so note starts and ends share one list and
// keep their order at equal ticks.
void SongWriter::note(int channel, uint32_t tick, uint8_t key, uint8_t velocity) {
    checkChannel(channel);
    channels[channel].notes.push_back({tick, key, velocity});
}

void SongWriter::program(int channel, uint32_t tick, uint8_t value) {
    checkChannel(channel);
    channels[channel].programs.push_back({tick, value, 0});
}

void SongWriter::bend(int channel, uint32_t tick, uint8_t low, uint8_t high) {
    checkChannel(channel);
    channels[channel].bends.push_back({tick, low, high});
}

void SongWriter::controller(int channel, uint32_t tick, int number, uint8_t value) {
    checkChannel(channel);
    if (number < 1 || number > 7)
        throw std::invalid_argument("song writer: controller " + std::to_string(number) +
                                    " is outside 1..7");
    // Numbers start at 1 but the lists at index 0, so controller 7 goes to controllers[6].
    channels[channel].controllers[number - 1].push_back({tick, value, 0});
}

// The number returned is the index in patches, which is also the patch's place in the bank's
// offset table.
int SongWriter::addPatch(const PatchRecord& patch) {
    patches.push_back(patch);
    return static_cast<int>(patches.size()) - 1;
}

std::vector<uint8_t> SongWriter::buildBank() const {
    std::vector<uint8_t> bank;
    // Offsets count from the start of the bank, and the first record comes right behind the table:
    // with two patches that is byte 8. The table is written in a pass of its own because it
    // precedes the records.
    size_t offset = 4 * patches.size();
    for (const PatchRecord& p : patches) {
        putSize(bank, offset, "patch offset");
        offset += kPatchFixedSize + kModEntrySize * p.mods.size();
    }
    for (size_t k = 0; k < patches.size(); ++k) {
        const PatchRecord& p = patches[k];
        // The count is stored in one byte, so 256 entries would be written as 0.
        if (p.mods.size() > 255)
            throw std::invalid_argument("song writer: patch " + std::to_string(k) + " has " +
                                        std::to_string(p.mods.size()) +
                                        " modulation entries (at most 255)");
        // The count byte is taken from the list and not from the record's bytes, so the two cannot
        // disagree.
        bank.insert(bank.end(), p.bytes, p.bytes + kPatchModCount);
        bank.push_back(static_cast<uint8_t>(p.mods.size()));
        for (const ModEntry& m : p.mods) {
            bank.push_back(m.source);
            bank.push_back(m.amount);
            bank.push_back(m.destination);
        }
    }
    return bank;
}

std::vector<uint8_t> SongWriter::buildSpeech() const {
    // Without texts the block is left out (size 0), so that every text reads
    // as the parser's single space instead of null.
    std::vector<uint8_t> block;
    if (texts.empty()) return block;
    putSize(block, texts.size(), "speech text count");
    // Offsets count from the start of the block. Texts "a" and "bc" give the count 2, the offsets
    // 12 and 14, then a, 0, b, c, 0: 17 bytes in all.
    size_t offset = 4 + 4 * texts.size();
    for (const std::string& t : texts) {
        putSize(block, offset, "speech text offset");
        offset += t.size() + 1;
    }
    for (const std::string& t : texts) {
        block.insert(block.end(), t.begin(), t.end());
        // No length is stored, so this zero is what ends the text for a reader.
        block.push_back(0);
    }
    return block;
}

std::vector<uint8_t> SongWriter::build(Layout* layout) const {
    Layout local{};
    Layout& at = layout ? *layout : local;
    // Cleared first, so that a channel without notes shows 0 for its other tracks whatever the
    // caller's struct held before.
    at = Layout{};
    std::vector<uint8_t> out;

    // Header; the song length defaults to the tick of the last event.
    uint32_t last = 0;
    for (const TempoEvent& e : tempo) last = std::max(last, e.tick);
    for (const ChannelEvents& ch : channels) {
        for (const auto* track : {&ch.notes, &ch.programs, &ch.bends})
            for (const ChannelEvent& e : *track) last = std::max(last, e.tick);
        for (const auto& track : ch.controllers)
            for (const ChannelEvent& e : track) last = std::max(last, e.tick);
    }
    putU32(out, static_cast<uint32_t>(timeDivision));
    // A given song length wins even when it is shorter than the last event's tick.
    putU32(out, songLength ? static_cast<uint32_t>(*songLength) : last);
    // The tempo count belongs to the header, so tempoTrack in the layout points at the first delta
    // and not at a count, unlike the channel fields.
    putSize(out, tempo.size(), "tempo event count");

    // Tempo track: absolute values, the tempo as a column of 32-bit integers.
    at.tempoTrack = out.size();
    const std::vector<TempoEvent> sortedTempo = sortedByTick(tempo);
    putDeltas(out, sortedTempo, "tempo track");
    // An event takes 3 delta bytes, 4 for the tempo and 3 single bytes, 10 in all. fromImage()
    // depends on this order with its offsets of 3, 7, 8 and 9 times the count.
    for (const TempoEvent& e : sortedTempo) putU32(out, e.microsPerQuarter);
    for (const TempoEvent& e : sortedTempo) out.push_back(e.numerator);
    for (const TempoEvent& e : sortedTempo) out.push_back(e.denominator);
    for (const TempoEvent& e : sortedTempo) out.push_back(e.third);

    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelEvents& ch = channels[c];
        at.noteCount[c] = out.size();
        // A count of 0 is all that such a channel stores. Other events in it would vanish from the
        // image, hence the exception.
        if (ch.notes.empty()) {
            bool others = !ch.programs.empty() || !ch.bends.empty();
            for (const auto& track : ch.controllers) others = others || !track.empty();
            if (others)
                throw std::invalid_argument("song writer: channel " + std::to_string(c + 1) +
                                            " has events but no notes; a channel without "
                                            "notes stores no other track");
            putU32(out, 0);
            continue;
        }
        // The order is fixed: notes, programs, bends, controllers 1 to 7. Once a channel has
        // notes, each of these tracks writes its count, even if that is 0, because a reader finds
        // the next track only by walking over the one before.
        putTrack(out, ch.notes, 2, trackName(c, "note track"));
        at.programCount[c] = out.size();
        putTrack(out, ch.programs, 1, trackName(c, "program track"));
        at.bendCount[c] = out.size();
        putTrack(out, ch.bends, 2, trackName(c, "bend track"));
        for (int k = 0; k < 7; ++k) {
            at.controllerCount[c][k] = out.size();
            putTrack(out, ch.controllers[k], 1,
                     trackName(c, ("controller " + std::to_string(k + 1) + " track").c_str()));
        }
    }

    at.globalSize = out.size();
    putSize(out, globals.size(), "global block size");
    out.insert(out.end(), globals.begin(), globals.end());

    // With a raw bank buildBank() is not called, so its checks on the patches do not run either.
    const std::vector<uint8_t> bank = rawBank ? *rawBank : buildBank();
    at.bankSize = out.size();
    putSize(out, bank.size(), "patch bank size");
    out.insert(out.end(), bank.begin(), bank.end());

    const std::vector<uint8_t> speech = rawSpeech ? *rawSpeech : buildSpeech();
    at.speechSize = out.size();
    putSize(out, speech.size(), "speech block size");
    out.insert(out.end(), speech.begin(), speech.end());

    // The end of the song proper; the trailing bytes lie beyond it and no size field counts them.
    at.end = out.size();
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
}

// Counts in the image are followed without a comparison with size until the speech block is
// reached, which is why the image has to be validated beforehand.
SongWriter SongWriter::fromImage(const uint8_t* image, size_t size) {
    SongIndex index{};
    parseSong(image, index);
    SongWriter w;
    w.timeDivision = index.timeDivision;
    // Set even when it equals the last event's tick, so that build() writes the stored length back
    // and does not derive one.
    w.songLength = index.songLength;

    const uint32_t t = static_cast<uint32_t>(index.tempoEventCount);
    uint32_t tick = 0;
    for (uint32_t i = 0; i < t; ++i) {
        const uint8_t* p = index.tempoEvents;
        // The low, middle and high bytes of one delta lie t bytes apart, as putDeltas wrote them.
        tick += p[i] | (p[t + i] << 8) | (p[2 * t + i] << 16);
        w.addTempo(tick, readU32(p + 3 * t + 4 * i), p[7 * t + i], p[8 * t + i], p[9 * t + i]);
    }

    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelTracks& tracks = index.channels[c];
        if (tracks.noteTrack.count == 0) continue;
        ChannelEvents& ch = w.channels[c];
        ch.notes = readTrack(tracks.noteTrack, 2);
        ch.programs = readTrack(tracks.programTrack, 1);
        ch.bends = readTrack(tracks.bendTrack, 2);
        for (int k = 0; k < 7; ++k) ch.controllers[k] = readTrack(tracks.controllerTracks[k], 1);
    }

    w.globals.assign(index.globalBlock, index.globalBlock + index.globalBlockSize);

    // The bank as records in table order; kept raw if that does not give the
    // same bytes (records in another order, gaps or shared records).
    const uint8_t* bank = index.patchMap;
    const uint32_t bankSize = static_cast<uint32_t>(index.patchMapSize);
    const std::vector<uint8_t> bankBytes(bank, bank + bankSize);
    if (bankSize >= 4) {
        // The table's length is not stored: it ends where the nearest record begins, so this drops
        // to the smallest offset seen. A first offset of 12 ends the loop after the entries at 0,
        // 4 and 8.
        uint32_t first = bankSize;
        for (uint32_t pos = 0; pos < first && pos + 4 <= bankSize; pos += 4) {
            const uint32_t offset = readU32(bank + pos);
            first = std::min(first, offset);
            PatchRecord record{};
            if (offset + kPatchFixedSize <= bankSize) {
                std::memcpy(record.bytes, bank + offset, kPatchModCount);
                const uint32_t m = bank[offset + kPatchModCount];
                for (uint32_t k = 0; k < m && offset + kPatchFixedSize + kModEntrySize * (k + 1) <= bankSize; ++k) {
                    const uint8_t* e = bank + offset + kPatchFixedSize + kModEntrySize * k;
                    record.mods.push_back({e[0], e[1], e[2]});
                }
            }
            // Pushed whether or not the record's bytes could be read, so that later patches keep
            // their program numbers.
            w.patches.push_back(record);
        }
    }
    // The patches stay filled beside the raw bank, although build() then uses the raw bytes.
    if (w.buildBank() != bankBytes) w.rawBank = bankBytes;

    // The speech block as texts when it is in use and in the usual layout.
    const uint8_t* speechSizeField = index.patchMap + bankSize;
    const uint32_t speechSize = readU32(speechSizeField);
    const uint8_t* speech = speechSizeField + 4;
    const size_t speechAvailable = size - static_cast<size_t>(speech - image);
    const std::vector<uint8_t> speechBytes(speech,
                                           speech + std::min<size_t>(speechSize, speechAvailable));
    if (index.speechBlock) {
        const uint32_t k = readU32(speech);
        for (uint32_t i = 0; i < k; ++i)
            w.texts.emplace_back(reinterpret_cast<const char*>(speech + readU32(speech + 4 + 4 * i)));
    }
    // Texts that share bytes, leave gaps or stand in another order build to different bytes. The
    // raw block is then kept and the texts are dropped, unlike the patches above. A block that the
    // parser leaves unused has no texts and stays raw too, unless it is empty.
    if (w.buildSpeech() != speechBytes) {
        w.texts.clear();
        w.rawSpeech = speechBytes;
    }
    const size_t end = static_cast<size_t>(speech - image) + speechBytes.size();
    if (end < size) w.trailing.assign(image + end, image + size);
    return w;
}

}  // namespace orvel
