// writeScore of authoring/ScoreText.h: a song as a score that reads back
// into the same image. Tempo and notes take the friendly form where it
// reads back exactly, the exact form elsewhere.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "authoring/ScoreText.h"
#include "authoring/score/ScoreLimits.h"
#include "authoring/score/ScoreValues.h"

namespace orvel {

using score::divideRounded;
using score::kDefaultVelocity;
using score::kLengthBases;
using score::kMaxTick;
using score::LengthBase;
using score::microsOfBpm;
using score::noteName;
using score::parseLength;
using score::parseNumber;

namespace {

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// The shortest named length of exactly `ticks` (one term: a base, dotted
// or a triplet, or a few whole, half, quarter or eighth notes), or the
// ticks when every name is longer.
std::string lengthName(uint64_t ticks, uint64_t division) {
    std::string best = std::to_string(ticks);
    bool named = false;
    auto consider = [&](const std::string& candidate) {
        uint64_t t;
        std::string why;
        const bool shorter = named ? candidate.size() < best.size() : candidate.size() <= best.size();
        if (shorter && parseLength(candidate, division, t, why) && t == ticks) {
            best = candidate;
            named = true;
        }
    };
    for (const LengthBase& b : kLengthBases) {
        const std::string base(1, b.letter);
        for (const char* suffix : {"", ".", "3"}) consider(base + suffix);
    }
    // Counts only of the longer values, where they read easily (3q, 2w).
    for (const LengthBase& b : kLengthBases) {
        const uint64_t one = 4 * division / b.denominator;
        if (b.denominator > 8 || 4 * division % b.denominator != 0 || ticks % one != 0) continue;
        const uint64_t count = ticks / one;
        if (count >= 2 && count <= 8) consider(std::to_string(count) + b.letter);
    }
    return best;
}

bool isPlainName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return false;
    uint64_t n;
    return !parseNumber(name, n);
}

// The word for program byte `value`: the patch's name when that name reads
// back as this program, else the number.
std::string programWord(const SongWriter& song, uint8_t value) {
    if (value < 128 && value < song.patches.size()) {
        const std::string& name = song.patches[value].name;
        bool first = !name.empty();
        for (size_t k = 0; first && k < value; ++k) first = song.patches[k].name != name;
        bool printable = true;
        for (char c : name) printable = printable && c != '"' && c != '\\' && c >= ' ';
        if (first && printable) return isPlainName(name) ? name : quote(name);
    }
    return std::to_string(value);
}

std::string tempoWord(uint32_t micros) {
    if (micros != 0) {
        for (int decimals = 0; decimals <= 2; ++decimals) {
            uint64_t scale = 60000000;
            for (int i = 0; i < decimals; ++i) scale *= 10;
            const uint64_t digits = divideRounded(scale, micros);
            if (digits == 0 || microsOfBpm(digits, decimals) != micros) continue;
            // Whole part, then the decimals with their leading zeros.
            const uint64_t unit = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
            std::string text = std::to_string(digits / unit);
            if (decimals > 0) {
                const uint64_t fraction = digits % unit;
                text.push_back('.');
                if (decimals == 2 && fraction < 10) text.push_back('0');
                text.append(std::to_string(fraction));
            }
            return text;
        }
    }
    return std::to_string(micros) + "us";
}

// Which note events read back as friendly notes. A note on is paired with
// the first later event of its key of velocity 0 when the note lasts at
// least a tick and that end is the first event at its tick not already
// taken by an earlier pair: the reader adds a note's end when it reads the
// note, so at any tick the ends of notes come first, in the order of their
// starts. Friendly notes of one key so never overlap: a start inside a
// paired note has the same first end, which is already taken.
std::vector<int64_t> pairNotes(const std::vector<SongWriter::ChannelEvent>& notes) {
    const size_t n = notes.size();
    std::vector<int64_t> length(n, -1);  // >0: a friendly note; -2: an end taken by a pair
    std::map<uint32_t, size_t> firstAt;  // tick -> index of its first event
    std::map<uint32_t, size_t> taken;    // tick -> ends already taken there
    for (size_t i = 0; i < n; ++i) firstAt.emplace(notes[i].tick, i);
    std::vector<size_t> nextOff(n, n);   // the next event of the same key of velocity 0
    {
        std::vector<size_t> off(256, n);
        for (size_t i = n; i-- > 0;) {
            nextOff[i] = off[notes[i].a];
            if (notes[i].b == 0) off[notes[i].a] = i;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const SongWriter::ChannelEvent& e = notes[i];
        if (e.b == 0 || e.b > 127 || e.a > 127) continue;
        const size_t j = nextOff[i];
        if (j == n || notes[j].tick == e.tick) continue;
        if (firstAt[notes[j].tick] + taken[notes[j].tick] != j) continue;
        ++taken[notes[j].tick];
        length[i] = notes[j].tick - e.tick;
        length[j] = -2;
    }
    return length;
}

void writeChannel(std::string& out, const SongWriter& song, int c) {
    const SongWriter::ChannelEvents& ch = song.channels[c];
    const uint64_t division = static_cast<uint64_t>(song.timeDivision > 0 ? song.timeDivision : 1);
    // The tracks in the order the player visits them at one tick.
    std::vector<std::vector<SongWriter::ChannelEvent>> tracks;
    tracks.push_back(sortedByTick(ch.programs));
    for (const auto& t : ch.controllers) tracks.push_back(sortedByTick(t));
    tracks.push_back(sortedByTick(ch.bends));
    tracks.push_back(sortedByTick(ch.notes));
    const size_t kPrograms = 0, kBends = 8, kNotes = 9;
    const std::vector<int64_t> lengths = pairNotes(tracks[kNotes]);

    out += "\nchannel " + std::to_string(c + 1) + " {\n";
    std::vector<size_t> next(tracks.size(), 0);
    for (;;) {
        uint64_t tick = kMaxTick + 1;
        for (size_t t = 0; t < tracks.size(); ++t)
            if (next[t] < tracks[t].size()) tick = std::min<uint64_t>(tick, tracks[t][next[t]].tick);
        if (tick > kMaxTick) break;
        const std::string at = "  @" + std::to_string(tick) + " ";
        for (size_t t = 0; t < tracks.size(); ++t) {
            for (; next[t] < tracks[t].size() && tracks[t][next[t]].tick == tick; ++next[t]) {
                const SongWriter::ChannelEvent& e = tracks[t][next[t]];
                if (t == kPrograms) {
                    out += at + "program " + programWord(song, e.a) + "\n";
                } else if (t == kBends) {
                    if (e.a <= 127 && e.b <= 127)
                        out += at + "bend " + std::to_string(e.a | (e.b << 7)) + "\n";
                    else
                        out += at + "bend " + std::to_string(e.a) + " " + std::to_string(e.b) + "\n";
                } else if (t == kNotes) {
                    const int64_t length = lengths[next[t]];
                    if (length == -2) continue;
                    if (length > 0) {
                        out += at + noteName(e.a) + ":" + lengthName(static_cast<uint64_t>(length), division);
                        if (e.b != kDefaultVelocity) out += ":v" + std::to_string(e.b);
                        out += "\n";
                    } else if (e.b == 0) {
                        out += at + "off " + std::to_string(e.a) + "\n";
                    } else {
                        out += at + "on " + std::to_string(e.a) + " " + std::to_string(e.b) + "\n";
                    }
                } else {
                    const int number = static_cast<int>(t);  // tracks 1..7: controllers 1..7
                    if (e.a <= 127 && (number == 1 || number == 7))
                        out += at + (number == 1 ? "mod " : "volume ") + std::to_string(e.a) + "\n";
                    else
                        out += at + "cc " + std::to_string(number) + " " + std::to_string(e.a) + "\n";
                }
            }
        }
    }
    out += "}\n";
}

}  // namespace

std::string writeScore(const SongWriter& song, const std::string& soundsPath) {
    std::string out = "sounds " + quote(soundsPath) + "\n";
    out += "division " + std::to_string(song.timeDivision) + "\n";

    uint32_t last = 0;
    for (const SongWriter::TempoEvent& e : song.tempo) last = std::max(last, e.tick);
    for (const SongWriter::ChannelEvents& ch : song.channels) {
        for (const auto* track : {&ch.notes, &ch.programs, &ch.bends})
            for (const SongWriter::ChannelEvent& e : *track) last = std::max(last, e.tick);
        for (const auto& track : ch.controllers)
            for (const SongWriter::ChannelEvent& e : track) last = std::max(last, e.tick);
    }
    if (song.songLength && static_cast<uint32_t>(*song.songLength) != last)
        out += "length " + std::to_string(static_cast<uint32_t>(*song.songLength)) + "\n";

    const std::vector<SongWriter::TempoEvent> tempo = sortedByTick(song.tempo);
    if (!tempo.empty()) out += "\n";
    for (const SongWriter::TempoEvent& e : tempo) {
        out += "tempo @" + std::to_string(e.tick) + " ";
        if (e.microsPerQuarter == 0 || !score::friendlySignature(e.numerator, e.denominator)) {
            // Values that only the exact form gives.
            out += "exact " + std::to_string(e.microsPerQuarter) + " " + std::to_string(e.numerator) +
                   " " + std::to_string(e.denominator) + " " + std::to_string(e.third) + "\n";
            continue;
        }
        out += tempoWord(e.microsPerQuarter) + " " + std::to_string(e.numerator) + "/" +
               std::to_string(e.denominator);
        if (e.third != 8) out += " third " + std::to_string(e.third);
        out += "\n";
    }

    for (int c = 0; c < kChannelCount; ++c) {
        const SongWriter::ChannelEvents& ch = song.channels[c];
        bool any = !ch.notes.empty() || !ch.programs.empty() || !ch.bends.empty();
        for (const auto& t : ch.controllers) any = any || !t.empty();
        if (any) writeChannel(out, song, c);
    }
    return out;
}

}  // namespace orvel
