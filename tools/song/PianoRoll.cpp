/*
 * Paints a song on a cairo image surface and hands it back as PNG bytes. drawPianoRoll first finds
 * the key range and the lanes in use, fixes both in a Frame, and then the draw functions share
 * that Frame for all their coordinates. They paint over one another on one context, so their order
 * matters: the opaque key rows come first, then notes and lanes, then the translucent bar lines
 * and the legend. Event lists are sorted by tick before they are drawn, so the song's own order
 * does not matter.
 */
#include "tools/song/PianoRoll.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "authoring/score/BarGrid.h"
#include "authoring/score/ScoreValues.h"
#include "tools/song/Picture.h"

namespace orvel {

namespace {

constexpr Rgb kBackground{0.086, 0.094, 0.114};
constexpr Rgb kBlackKeyRow{0.067, 0.071, 0.086};
constexpr Rgb kGridLine{0.55, 0.58, 0.65};
constexpr Rgb kLabel{0.78, 0.80, 0.85};

// The left margin holds the key and lane names; the top one holds the legend, with the bar numbers
// beneath it.
constexpr double kLeft = 44, kRight = 10, kTop = 36, kBottom = 8;
constexpr double kLaneGap = 6;
constexpr double kMinLineSpacing = 3;   // pixels between two bar lines drawn
constexpr double kMinBeatSpacing = 6;   // pixels between beat lines, or none are drawn
constexpr double kMinLabelSpacing = 30; // pixels between two bar numbers
constexpr int kMinKeys = 24;
// Controller lanes use their index 0..6 in ChannelEvents::controllers, so 7 must never be used as
// such an index.
constexpr int kBendLane = 7;            // after the lanes of controllers 1..7

// Where things go: ticks to x, keys to y.
struct Frame {
    double x0, x1;      // the plot's left and right edges
    double rollTop, rollBottom;
    uint64_t endTick;   // the tick at x1
    int lowKey, highKey;

    // `endTick` must be at least 1, as it is the divisor. With x0 = 44, x1 = 790 and endTick =
    // 1920, tick 960 lies at 44 + 746 / 2 = 417.
    double x(uint64_t tick) const {
        return x0 + (x1 - x0) * static_cast<double>(tick) / static_cast<double>(endTick);
    }
    double rowHeight() const { return (rollBottom - rollTop) / (highKey - lowKey + 1); }
    // y grows downwards, so the row of lowKey ends at rollBottom and higher keys have smaller y.
    double keyTop(int key) const { return rollBottom - (key - lowKey + 1) * rowHeight(); }
};

bool isBlackKey(int key) {
    const int pc = key % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Looks at every event rather than the last of each list, so the lists need not be in order. A
// negative stored length counts as 0.
uint64_t lastTick(const SongWriter& song) {
    uint64_t last = song.songLength ? static_cast<uint64_t>(std::max(0, *song.songLength)) : 0;
    for (const SongWriter::TempoEvent& t : song.tempo) last = std::max<uint64_t>(last, t.tick);
    for (const SongWriter::ChannelEvents& ch : song.channels) {
        for (const auto* list : {&ch.notes, &ch.programs, &ch.bends})
            for (const SongWriter::ChannelEvent& e : *list) last = std::max<uint64_t>(last, e.tick);
        for (const auto& list : ch.controllers)
            for (const SongWriter::ChannelEvent& e : list) last = std::max<uint64_t>(last, e.tick);
    }
    return last;
}

// The bar grid of the song's tempo events (4/4 before the first).
score::BarGrid barGrid(const SongWriter& song) {
    // A time division below 1 is taken as 1.
    score::BarGrid grid(static_cast<uint64_t>(std::max(1, song.timeDivision)), 0, 4, 4);
    for (const SongWriter::TempoEvent& t : sortedByTick(song.tempo))
        grid.change(t.tick, t.numerator, t.denominator);
    return grid;
}

// The smallest of 1, 2, 5, 10, 20, 50... whose multiple of `spacing` is at
// least `least`.
uint64_t stepFor(double spacing, double least) {
    // Tries 1, then 2, 5 and 10 times a growing scale. For spacing 0.1 and least 3, the steps 2,
    // 5, 10 and 20 give at most 2 pixels, and 50 gives 5, so the result is 50.
    uint64_t step = 1;
    const uint64_t factors[] = {2, 5, 10};
    for (uint64_t scale = 1; spacing * static_cast<double>(step) < least; ) {
        for (uint64_t f : factors) {
            step = f * scale;
            if (spacing * static_cast<double>(step) >= least) return step;
        }
        scale *= 10;
        // Ends the search for a spacing of zero or nearly so, which no step would satisfy, before
        // the scale can overflow.
        if (scale > (uint64_t{1} << 50)) break;
    }
    return step;
}

void drawBars(cairo_t* cr, const Frame& f, const score::BarGrid& grid, double linesBottom) {
    const auto& segments = grid.segments();
    const double pxPerTick = (f.x1 - f.x0) / static_cast<double>(f.endTick);
    cairo_set_line_width(cr, 1);
    for (size_t i = 0; i < segments.size(); ++i) {
        const score::BarGrid::Segment& s = segments[i];
        // Relies on the segments being in order of their start: all later ones lie beyond the
        // right edge too.
        if (s.start >= f.endTick) break;
        const uint64_t end = i + 1 < segments.size() ? std::min(segments[i + 1].start, f.endTick) : f.endTick;
        if (s.beat == 0 || s.numerator == 0) {
            // No whole beats: only where the signature starts.
            setColour(cr, kGridLine, 0.5);
            // A line one pixel wide must be centred on a half coordinate to fill a single pixel
            // column; on a whole one cairo would smear it over two.
            cairo_move_to(cr, std::round(f.x(s.start)) + 0.5, f.rollTop);
            cairo_line_to(cr, std::round(f.x(s.start)) + 0.5, linesBottom);
            cairo_stroke(cr);
            continue;
        }
        const uint64_t barTicks = s.beat * s.numerator;
        const double barSpacing = static_cast<double>(barTicks) * pxPerTick;
        if (static_cast<double>(s.beat) * pxPerTick >= kMinBeatSpacing) {
            setColour(cr, kGridLine, 0.12);
            // Beats that fall on a bar line are left to the stronger line below. Beat lines stop
            // at the roll's bottom, while bar lines run on through the lanes.
            for (uint64_t t = s.start; t < end; t += s.beat) {
                if ((t - s.start) % barTicks == 0) continue;
                const double x = std::round(f.x(t)) + 0.5;
                cairo_move_to(cr, x, f.rollTop);
                cairo_line_to(cr, x, f.rollBottom);
            }
            cairo_stroke(cr);
        }
        const uint64_t lineStep = stepFor(barSpacing, kMinLineSpacing);
        // The label step is kept a multiple of the line step, so that in a segment starting at bar
        // 1 each numbered bar has a line. A bar spacing of 1.6 pixels gives steps 2 and 20, which
        // fit as they are; steps 2 and 5 would become 2 and 10.
        uint64_t labelStep = std::max(lineStep, stepFor(barSpacing, kMinLabelSpacing));
        if (labelStep % lineStep != 0) labelStep *= lineStep;
        const uint64_t stride = barTicks * lineStep;
        for (uint64_t bars = 0, t = s.start; t < end; bars += lineStep, t += stride) {
            const double x = std::round(f.x(t)) + 0.5;
            setColour(cr, kGridLine, 0.35);
            cairo_move_to(cr, x, f.rollTop);
            cairo_line_to(cr, x, linesBottom);
            cairo_stroke(cr);
            const uint64_t bar = s.startBar + bars;
            // Numbers count from bar 1: a label step of 10 marks bars 1, 11, 21. A segment with
            // startBar 0 gets no numbers, and a number needs about 20 pixels before the picture's
            // right edge.
            if (s.startBar != 0 && (bar - 1) % labelStep == 0 && x + 20 < f.x1 + kRight) {
                setColour(cr, kLabel);
                drawLabel(cr, x + 2, kTop - 5, std::to_string(bar));
            }
            // Leaves before `t` is moved past `end`, since with a huge stride the unsigned sum
            // could wrap round and keep the loop going.
            if (stride > end - t) break;
        }
    }
}

void drawKeys(cairo_t* cr, const Frame& f) {
    const double h = f.rowHeight();
    for (int key = f.lowKey; key <= f.highKey; ++key) {
        setColour(cr, isBlackKey(key) ? kBlackKeyRow : kBackground);
        cairo_rectangle(cr, f.x0, f.keyTop(key), f.x1 - f.x0, h);
        cairo_fill(cr);
    }
    // Every C, and every octave line, where there is room for the label.
    const int every = h * 12 >= 14 ? 12 : h * 24 >= 14 ? 24 : 48;
    // Labels need about 14 pixels each. With rows 0.8 pixels high, 12 keys take 9.6 and 24 keys
    // take 19.2, so every second C is marked.
    for (int key = f.lowKey; key <= f.highKey; ++key) {
        if (key % every != 0) continue;
        setColour(cr, kGridLine, 0.18);
        // The line runs along the lower edge of the C's row, between it and the B below.
        cairo_move_to(cr, f.x0, std::round(f.keyTop(key) + h) + 0.5);
        cairo_line_to(cr, f.x1, std::round(f.keyTop(key) + h) + 0.5);
        cairo_stroke(cr);
        setColour(cr, kLabel);
        drawLabel(cr, f.x0 - 4, f.keyTop(key) + h, score::noteName(key), true);
    }
}

void drawNotes(cairo_t* cr, const Frame& f, const SongWriter& song) {
    // Rows of 4 pixels or more leave one pixel free, so that notes on neighbouring keys stay
    // apart; very thin rows still give a visible note.
    const double h = std::max(1.0, f.rowHeight() - (f.rowHeight() >= 4 ? 1 : 0));
    struct Open {
        uint64_t tick;
        uint8_t velocity;
    };
    for (int c = 0; c < kChannelCount; ++c) {
        const std::vector<SongWriter::ChannelEvent> notes = sortedByTick(song.channels[c].notes);
        if (notes.empty()) continue;
        // A queue for each key: entries before head[key] have ended, those from it on still sound,
        // earliest first. Note ons at ticks 0 and 100 with note offs at 200 and 300 draw 0..200
        // and 100..300.
        std::vector<Open> open[128];
        size_t head[128] = {};
        const Rgb colour = channelColour(c);
        auto draw = [&](const Open& o, int key, uint64_t end) {
            // At least one pixel wide, so that a note that ends at once still shows.
            const double x0 = f.x(o.tick), x1 = std::max(f.x(end), x0 + 1);
            // Opacity runs from 0.4 up to 1: velocity 127 gives 1.0 and 64 about 0.7, so quiet
            // notes remain visible.
            setColour(cr, colour, 0.4 + 0.6 * o.velocity / 127.0);
            cairo_rectangle(cr, x0, f.keyTop(key), x1 - x0, h);
            cairo_fill(cr);
        };
        for (const SongWriter::ChannelEvent& e : notes) {
            const int key = e.a & 0x7F;
            if (e.b != 0) {
                // Nothing sounds on this key, so the ended entries can go; otherwise the queue
                // would keep each note of the channel.
                if (head[key] == open[key].size()) {
                    open[key].clear();
                    head[key] = 0;
                }
                open[key].push_back({e.tick, e.b});
            } else if (head[key] < open[key].size()) {
                // Reached only while a note is open on the key; a stray note off draws nothing.
                draw(open[key][head[key]++], key, e.tick);
            }
        }
        // Notes never ended are drawn to the right edge.
        for (int key = 0; key < 128; ++key)
            for (size_t i = head[key]; i < open[key].size(); ++i) draw(open[key][i], key, f.endTick);
    }
}

// One lane: the values 0..127 of each channel's events as steps.
void drawLane(cairo_t* cr, const Frame& f, double top, double height, const std::string& name,
              int lane, const SongWriter& song) {
    setColour(cr, kBlackKeyRow);
    cairo_rectangle(cr, f.x0, top, f.x1 - f.x0, height);
    cairo_fill(cr);
    setColour(cr, kLabel);
    drawLabel(cr, f.x0 - 4, top + height / 2 + 4, name, true);
    cairo_set_line_width(cr, 1.2);
    for (int c = 0; c < kChannelCount; ++c) {
        const std::vector<SongWriter::ChannelEvent>& list =
            lane == kBendLane ? song.channels[c].bends : song.channels[c].controllers[lane];
        if (list.empty()) continue;
        const std::vector<SongWriter::ChannelEvent> events = sortedByTick(list);
        auto y = [&](const SongWriter::ChannelEvent& e) {
            // A bend has 14 bits, the low seven in `a` and the high seven in `b`: a = 0 and b = 64
            // give 8192 / 16383, the middle of the lane.
            const double v = lane == kBendLane ? ((e.b & 0x7F) * 128 + (e.a & 0x7F)) / 16383.0 : (e.a & 0x7F) / 127.0;
            // One pixel stays free above and below: in a lane 40 high, value 0 lies at top + 39
            // and the largest at top + 1.
            return top + height - 1 - v * (height - 2);
        };
        setColour(cr, channelColour(c), 0.9);
        // The curve starts at the channel's first event; nothing is drawn before it, as no value
        // is known there.
        cairo_move_to(cr, f.x(events[0].tick), y(events[0]));
        double last = y(events[0]);
        for (size_t i = 1; i < events.size(); ++i) {
            const double x = f.x(events[i].tick);
            // Across at the old value, then straight up or down to the new one: a value holds
            // until the next event, so a slanted line would be wrong.
            cairo_line_to(cr, x, last);
            last = y(events[i]);
            cairo_line_to(cr, x, last);
        }
        // The last value holds to the end of the song.
        cairo_line_to(cr, f.x1, last);
        cairo_stroke(cr);
    }
}

void drawLegend(cairo_t* cr, const Frame& f, const SongWriter& song) {
    double x = f.x0;
    for (int c = 0; c < kChannelCount; ++c) {
        if (song.channels[c].notes.empty()) continue;
        setColour(cr, channelColour(c));
        cairo_rectangle(cr, x, 5, 10, 10);
        cairo_fill(cr);
        setColour(cr, kLabel);
        drawLabel(cr, x + 13, 14, std::to_string(c + 1));
        // Channel numbers of two digits need six pixels more.
        x += c + 1 >= 10 ? 34 : 28;
    }
}

}  // namespace

bool drawPianoRoll(const SongWriter& song, int width, int height, std::vector<uint8_t>& png,
                   std::string& error) {
    // The context is declared after its surface and so is destroyed before it. If either cannot be
    // made, cairo returns an object in an error state rather than null, drawing on it does
    // nothing, and the status check at the end reports it.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
    cairo_t* cr = context.get();
    setColour(cr, kBackground);
    cairo_paint(cr);

    // Starts the wrong way round, so that low > high afterwards means that no note on was found;
    // the range is then centred on key 60.
    int low = 127, high = 0;
    for (const SongWriter::ChannelEvents& ch : song.channels)
        for (const SongWriter::ChannelEvent& e : ch.notes)
            if (e.b != 0) {
                low = std::min(low, e.a & 0x7F);
                high = std::max(high, e.a & 0x7F);
            }
    if (low > high) low = high = 60;
    low = std::max(0, low - 2);
    high = std::min(127, high + 2);
    // Widens downwards and upwards in turn, and on one side only once the other reaches its limit.
    // A single key 60 becomes 58..62 with the margin and 48..71 here.
    while (high - low + 1 < kMinKeys) {
        if (low > 0) --low;
        if (high - low + 1 < kMinKeys && high < 127) ++high;
    }

    std::vector<int> lanes;
    for (int k = 0; k < 7; ++k)
        for (const SongWriter::ChannelEvents& ch : song.channels)
            if (!ch.controllers[k].empty()) {
                lanes.push_back(k);
                // Leaves the channel loop only, so that a controller used by several channels gets
                // one lane.
                break;
            }
    for (const SongWriter::ChannelEvents& ch : song.channels)
        if (!ch.bends.empty()) {
            lanes.push_back(kBendLane);
            break;
        }
    const double plotHeight = height - kTop - kBottom;
    // The lanes and their gaps take at most 40% of the plot. With height 400 the plot is 356, and
    // eight lanes get 356 * 0.4 / 8 - 6 = 11.8 pixels each.
    const double laneHeight = lanes.empty() ? 0 : std::min(40.0, plotHeight * 0.4 / lanes.size() - kLaneGap);

    Frame f{};
    f.x0 = kLeft;
    f.x1 = width - kRight;
    f.rollTop = kTop;
    f.rollBottom = height - kBottom - lanes.size() * (laneHeight + kLaneGap);
    // An empty song still gets one tick, as Frame::x divides by it.
    f.endTick = std::max<uint64_t>(1, lastTick(song));
    f.lowKey = low;
    f.highKey = high;

    drawKeys(cr, f);
    drawNotes(cr, f, song);
    double top = f.rollBottom + kLaneGap;
    for (int lane : lanes) {
        // Lane 0 is "c1", since the controller lists count from 0.
        const char name[] = {'c', static_cast<char>('1' + lane), 0};
        drawLane(cr, f, top, laneHeight, lane == kBendLane ? "bend" : name, lane, song);
        top += laneHeight + kLaneGap;
    }
    drawBars(cr, f, barGrid(song), height - kBottom);
    drawLegend(cr, f, song);
    // A cairo context keeps its first error and ignores later calls, so one check covers all the
    // drawing above.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot draw the piano roll: ") + cairo_status_to_string(cairo_status(cr));
        return false;
    }
    return pngBytes(surface.get(), png, error);
}

}  // namespace orvel
