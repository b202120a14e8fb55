/*
 * Writes a report on a song, drawn from two views of it. The events, programs and texts come from
 * the SongWriter, while the time division, stored length and global block come from parsing the
 * image again into a SongIndex. secondsAt turns the last event's tick into a time by adding up the
 * stretches between tempo changes.
 */
#include "tools/song/SongInfo.h"

#include <algorithm>

#include "base/GlobalParams.h"
#include "base/PatchParams.h"
#include "song/Song.h"

namespace orvel {

namespace {

// Seconds from tick 0 to `tick` under the tempo map (120 quarter notes a
// minute before the first tempo event, as the sequencer plays).
double secondsAt(const SongWriter& song, uint64_t tick) {
    // Each stretch adds ticks * microseconds per quarter / (1e6 * time division). With division
    // 480, 500000 us up to tick 960 and 250000 us after it, tick 1440 comes at 1.0 + 0.25 = 1.25
    // s. The division must not be 0.
    double seconds = 0;
    uint64_t at = 0;
    double microsPerQuarter = 500000;
    std::vector<SongWriter::TempoEvent> tempo = song.tempo;
    // Stable, so that of several tempo events on one tick the last in the list holds from there
    // on; the earlier ones cover no ticks and add no time.
    std::stable_sort(tempo.begin(), tempo.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    for (const SongWriter::TempoEvent& t : tempo) {
        // Later changes have no effect on this time, and stopping here keeps the unsigned `tick -
        // at` from wrapping below zero.
        if (t.tick >= tick) break;
        seconds += static_cast<double>(t.tick - at) * microsPerQuarter / (1e6 * song.timeDivision);
        at = t.tick;
        microsPerQuarter = t.microsPerQuarter;
    }
    return seconds + static_cast<double>(tick - at) * microsPerQuarter / (1e6 * song.timeDivision);
}

}  // namespace

void printSongInfo(std::FILE* out, const std::string& songPath, const SongWriter& song,
                   const std::vector<uint8_t>& image) {
    SongIndex index{};
    parseSong(image.data(), index);
    // Only channel events count here, not tempo events.
    uint32_t lastTick = 0;
    for (const auto& ch : song.channels) {
        for (const auto* list : {&ch.notes, &ch.programs, &ch.bends})
            for (const auto& e : *list) lastTick = std::max(lastTick, e.tick);
        for (const auto& list : ch.controllers)
            for (const auto& e : list) lastTick = std::max(lastTick, e.tick);
    }
    std::fprintf(out, "%s: %zu bytes\n", songPath.c_str(), image.size());
    std::fprintf(out, "time division  %d ticks per quarter note\n", index.timeDivision);
    std::fprintf(out, "length         %d ticks (stored); last event at tick %u, %.3f s\n", index.songLength,
                lastTick, secondsAt(song, lastTick));
    std::fprintf(out, "tempo          %zu event%s\n", song.tempo.size(), song.tempo.size() == 1 ? "" : "s");
    for (const SongWriter::TempoEvent& t : song.tempo) {
        // 500000 us a quarter prints as 120.000; a stored 0 prints as 0.000 instead of dividing by
        // it.
        std::fprintf(out, "  tick %-8u %.3f quarter notes a minute (%u us), %u/%u, %u\n", t.tick,
                    t.microsPerQuarter ? 60e6 / t.microsPerQuarter : 0.0, t.microsPerQuarter,
                    t.numerator, t.denominator, t.third);
    }
    std::fprintf(out, "channels       notes  programs  bends  controllers 1..7\n");
    for (int c = 0; c < kChannelCount; ++c) {
        const auto& ch = song.channels[c];
        // A row needs at least one note event; a channel with only programs, bends or controllers
        // is left out.
        if (ch.notes.empty()) continue;
        // A note is its note-on; the note-off (velocity 0) is not counted again.
        const size_t noteOns = static_cast<size_t>(std::count_if(
            ch.notes.begin(), ch.notes.end(), [](const SongWriter::ChannelEvent& e) { return e.b != 0; }));
        std::fprintf(out, "  %-2d        %8zu  %8zu  %5zu ", c + 1, noteOns, ch.programs.size(), ch.bends.size());
        for (const auto& list : ch.controllers) std::fprintf(out, " %zu", list.size());
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "programs       %zu\n", song.patches.size());
    for (size_t p = 0; p < song.patches.size(); ++p) {
        const std::string& name = song.patches[p].name;
        std::fprintf(out, "  %-3zu %s (%zu modulation entries, polyphony %u)\n", p,
                    name.empty() ? "(no name)" : name.c_str(), song.patches[p].mods.size(),
                    song.patches[p].bytes[PatchParam::polyphony]);
    }
    std::fprintf(out, "globals        %d bytes:", index.globalBlockSize);
    // Stops at the shorter of the known names and the stored block, so that neither is read past
    // its end. A new line starts after every six values.
    for (int g = 0; g < kGlobalParamCount && g < index.globalBlockSize; ++g)
        std::fprintf(out, "%s%s=%u", g % 6 == 0 ? "\n  " : " ", kGlobalParamNames[g], index.globalBlock[g]);
    std::fprintf(out, "\nspeech texts   %zu\n", song.texts.size());
    for (size_t t = 0; t < song.texts.size(); ++t) std::fprintf(out, "  %-3zu \"%s\"\n", t, song.texts[t].c_str());
}

}  // namespace orvel
