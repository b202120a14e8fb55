#include "sequencer/SongPosition.h"

#include <algorithm>

#include "base/ByteOrder.h"
#include "sequencer/SongPlayer.h"

namespace orvel {

namespace {

using Wide = unsigned __int128;

constexpr uint64_t kMaxSeconds = 10000000000000ull;  // 10^13 s: beyond, UINT64_MAX frames
constexpr int kFractionDigits = 20;  // digits past these only matter at a tie
constexpr uint32_t kDefaultBeats = 4;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `i` on as a number up to `limit`; false for none or above it.
bool readNumber(const std::string& text, size_t& i, uint64_t limit, uint64_t& value) {
    const size_t start = i;
    value = 0;
    bool tooLarge = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > limit) {
            tooLarge = true;
            value = limit + 1;  // keeps the product from growing
        }
    }
    return i > start && !tooLarge;
}

Wide power10(int n) {
    Wide p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Seconds "S[.F]" (digits on at least one side of the point) plus
// `minutes`, as frames rounded to nearest, ties to even, from the decimal
// digits themselves. An empty `text` is 0 s.
bool secondsToFrames(const std::string& text, uint64_t minutes, uint64_t& frames) {
    size_t i = 0;
    uint64_t whole = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        whole = std::min(kMaxSeconds + 1, whole * 10 + static_cast<uint64_t>(text[i] - '0'));
    bool anyDigit = i > 0 || text.empty();
    Wide fraction = 0;
    int digits = 0;
    bool sticky = false;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i) {
            anyDigit = true;
            if (digits < kFractionDigits) {
                fraction = fraction * 10 + static_cast<unsigned>(text[i] - '0');
                ++digits;
            } else if (text[i] != '0') {
                sticky = true;
            }
        }
    }
    if (!anyDigit || i != text.size()) return false;
    const uint64_t seconds = minutes > kMaxSeconds / 60 ? kMaxSeconds + 1 : std::min(kMaxSeconds + 1, minutes * 60 + whole);
    if (seconds > kMaxSeconds) {
        frames = UINT64_MAX;
        return true;
    }
    const Wide scale = power10(kFractionDigits);
    const Wide exact = (Wide{seconds} * scale + fraction * power10(kFractionDigits - digits)) * kSampleRate;
    Wide q = exact / scale;
    const Wide r = exact % scale;
    if (r > scale / 2 || (r == scale / 2 && (sticky || (q & 1)))) ++q;
    frames = static_cast<uint64_t>(q);
    return true;
}

// "12.5s", "2m10.5s" or "2m".
bool parseTime(const std::string& text, uint64_t& frames) {
    const bool seconds = text.back() == 's';
    const std::string body = seconds ? text.substr(0, text.size() - 1) : text;
    const size_t m = body.find('m');
    if (m == std::string::npos) return seconds && !body.empty() && secondsToFrames(body, 0, frames);
    // Minutes: digits before the 'm'; after it seconds ("2m10s") or nothing ("2m").
    size_t i = 0;
    uint64_t minutes = 0;
    readNumber(body, i, kMaxSeconds, minutes);  // a larger count is capped
    if (i == 0 || i != m) return false;
    const std::string rest = body.substr(m + 1);
    if (seconds == rest.empty()) return false;  // "2ms" and "2m10" are not times
    return secondsToFrames(rest, minutes, frames);
}

// One stretch of the song under one time signature, from `tick` on.
struct Meter {
    uint64_t tick;
    uint64_t ticksPerBeat;
    uint32_t beatsPerBar;
    uint64_t barTicks() const { return ticksPerBeat * beatsPerBar; }
    bool sameSignature(const Meter& m) const { return ticksPerBeat == m.ticksPerBeat && beatsPerBar == m.beatsPerBar; }
};

Meter meterOf(uint64_t tick, uint32_t division, uint32_t numerator, uint32_t denominator) {
    if (numerator == 0 || denominator == 0) numerator = denominator = kDefaultBeats;
    return Meter{tick, std::max<uint64_t>(1, uint64_t{division} * 4 / denominator), numerator};
}

// The signatures in force, in order of time, each differing from the one
// before: of the events at one time the last holds. Read one by one from
// the tempo track, so that a track of millions of changes costs no memory.
class MeterWalk {
public:
    explicit MeterWalk(const SongIndex& index)
        : p_(index.tempoEvents),
          count_(static_cast<uint32_t>(std::max(index.tempoEventCount, 0))),
          division_(static_cast<uint32_t>(std::max(index.timeDivision, 1))),
          current_(meterOf(0, division_, kDefaultBeats, kDefaultBeats)) {
        if (count_ > 0) tick_ = readU24Columns(p_, count_);
        if (count_ > 0 && tick_ == 0) current_ = readTime();  // replaces the default at time 0
        findFollowing();
    }
    const Meter& current() const { return current_; }
    // Where the current signature ends: the next one's start, or UINT64_MAX.
    uint64_t end() const { return hasFollowing_ ? following_.tick : UINT64_MAX; }
    // Moves to the next signature; false when there is none.
    bool advance() {
        if (!hasFollowing_) return false;
        current_ = following_;
        findFollowing();
        return true;
    }

private:
    const uint8_t* p_;
    uint32_t count_, division_, next_ = 0;
    uint64_t tick_ = 0;  // of event next_
    Meter current_, following_{};
    bool hasFollowing_ = false;

    // The signature the events at the next time leave.
    Meter readTime() {
        const uint64_t at = tick_;
        Meter m{};
        while (next_ < count_ && tick_ == at) {
            m = meterOf(at, division_, p_[7 * count_ + next_], p_[8 * count_ + next_]);
            if (++next_ < count_) tick_ += readU24Columns(p_ + next_, count_);
        }
        return m;
    }
    void findFollowing() {
        hasFollowing_ = false;
        while (next_ < count_) {
            following_ = readTime();
            if (!following_.sameSignature(current_)) {
                hasFollowing_ = true;
                return;
            }
        }
    }
};

uint64_t ceilDivide(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// The bar (from 1) a tick lies in, and the beat (from 1) in it.
void barOfTick(const SongIndex& index, uint64_t tick, uint64_t& bar, uint64_t& beat) {
    uint64_t before = 0;
    for (MeterWalk walk(index);; walk.advance()) {
        const Meter& m = walk.current();
        if (tick < walk.end()) {
            const uint64_t into = tick - m.tick;
            bar = before + into / m.barTicks() + 1;
            beat = into % m.barTicks() / m.ticksPerBeat + 1;
            return;
        }
        before += ceilDivide(walk.end() - m.tick, m.barTicks());
    }
}

std::string barText(uint64_t bar, uint64_t beat, bool withBeat) {
    return "bar " + std::to_string(bar) + (withBeat ? " beat " + std::to_string(beat) : "");
}

}  // namespace

bool parseSongPosition(const std::string& text, SongPosition& position, std::string& error) {
    position = SongPosition{};
    position.text = text;
    if (!text.empty() && (text.back() == 's' || text.back() == 'm')) {
        if (parseTime(text, position.frames)) return true;
    } else if (!text.empty() && isDigit(text[0])) {
        size_t i = 0;
        uint64_t bar = 0, beat = 1;
        const bool barRead = readNumber(text, i, UINT32_MAX, bar);
        const bool colon = i < text.size() && text[i] == ':';
        if (colon) ++i;
        const bool beatRead = !colon || readNumber(text, i, UINT32_MAX, beat);
        if (i == text.size()) {
            if (!barRead || !beatRead || bar == 0 || beat == 0) {
                error = "'" + text + "': bars and beats count from 1 to 4294967295";
                return false;
            }
            position.kind = SongPosition::Kind::Bar;
            position.bar = static_cast<uint32_t>(bar);
            position.beat = static_cast<uint32_t>(beat);
            position.beatGiven = colon;
            return true;
        }
    }
    error = "'" + text + "' is not a position: give a bar (89), a bar and beat (89:3) or a time (12.5s, 2m10s)";
    return false;
}

SongBarClock::BarBeat SongBarClock::at(uint64_t frame) {
    BarBeat at{};
    barOfTick(index_, walk_.tickAtFrame(frame), at.bar, at.beat);
    return at;
}

bool songPositionFrame(const SongIndex& index, const SongPosition& position, uint64_t& frame, std::string& error) {
    if (position.kind == SongPosition::Kind::Time) {
        frame = position.frames;
        return true;
    }
    const uint64_t lastTick = songLastTick(index);
    uint64_t lastBar = 0, lastBeat = 0;
    barOfTick(index, lastTick, lastBar, lastBeat);
    const std::string asked = barText(position.bar, position.beat, position.beatGiven);
    if (position.bar > lastBar) {
        error = asked + " is past the song's end (" + barText(lastBar, lastBeat, position.beatGiven) + ")";
        return false;
    }
    // The stretch the bar lies in, then its first tick and its length there.
    uint64_t before = 0;
    MeterWalk walk(index);
    for (; walk.end() != UINT64_MAX; walk.advance()) {
        const uint64_t bars = ceilDivide(walk.end() - walk.current().tick, walk.current().barTicks());
        if (position.bar <= before + bars) break;
        before += bars;
    }
    const Meter& m = walk.current();
    const uint64_t start = m.tick + (position.bar - before - 1) * m.barTicks();
    const uint64_t end = std::min(walk.end(), start + m.barTicks());
    const uint64_t beats = ceilDivide(end - start, m.ticksPerBeat);
    if (position.beat > beats) {
        error = "bar " + std::to_string(position.bar) + " has " + std::to_string(beats) + " beat" +
                (beats == 1 ? "" : "s") + "; there is no beat " + std::to_string(position.beat);
        return false;
    }
    const uint64_t tick = start + (position.beat - 1) * m.ticksPerBeat;
    if (tick > lastTick) {
        error = asked + " is past the song's end (" + barText(lastBar, lastBeat, true) + ")";
        return false;
    }
    frame = songFrameAtTick(index, tick);
    return true;
}

}  // namespace orvel
