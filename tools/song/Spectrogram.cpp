/*
 * Turns a stream of stereo frames into a picture, holding one level per pixel and one loudness per
 * column. init sizes the tables and must come once, before anything else, since it leaves the
 * stream counters as they are. add feeds the stereo frames to the loudness meter and their mid
 * signal to push, which runs spectrum as each window completes and column after a column's last
 * window. draw pads the signal with silence until the columns are done, then paints levels, scales
 * and curve with cairo.
 */
#include "tools/song/Spectrogram.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/song/Picture.h"

namespace orvel {

namespace {

constexpr int kWindowBits = 12;
constexpr size_t kWindow = size_t{1} << kWindowBits;
constexpr double kLowest = 20, kHighest = 20000;  // Hz at the bottom and top
constexpr double kFloorDb = -80;
constexpr double kStepDb = 4;
constexpr int kLevels = 21;                       // -80..0 dB in 4 dB steps
constexpr double kLoudnessLow = -60, kLoudnessHigh = 0;
constexpr double kLeft = 44, kRight = 44, kTop = 20, kBottom = 20;
constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kHop = kWindow / 2;  // frames between two windows of one column
constexpr uint64_t kMaxWindows = 16;    // windows averaged in one column at most

constexpr Rgb kBackground{0.086, 0.094, 0.114};
constexpr Rgb kLabel{0.78, 0.80, 0.85};

// Levels from black through violet, red and orange to pale yellow.
Rgb levelColour(int level) {
    // Six stops make five segments, so t runs from 0 to 5 and its whole part picks the segment.
    // Level 10 gives t = 2.5, halfway between the third and fourth stops; level 20 gives t = 5,
    // which the min keeps in the last segment with u = 1 instead of reading past the array.
    static const Rgb stops[] = {{0.0, 0.0, 0.02}, {0.23, 0.06, 0.44}, {0.62, 0.13, 0.42},
                                {0.93, 0.35, 0.20}, {0.99, 0.75, 0.25}, {0.99, 1.0, 0.75}};
    const double t = static_cast<double>(level) / (kLevels - 1) * 5;
    const int i = std::min(4, static_cast<int>(t));
    const double u = t - i;
    return {stops[i].r + (stops[i + 1].r - stops[i].r) * u, stops[i].g + (stops[i + 1].g - stops[i].g) * u,
            stops[i].b + (stops[i + 1].b - stops[i].b) * u};
}

// The smallest of 1, 2, 5, 10, 20, 30, 60, 120, 300, 600... seconds whose
// spacing is at least `least` pixels.
double timeStep(double pixelsPerSecond, double least) {
    static const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1200, 1800, 3600};
    for (double s : steps)
        if (s * pixelsPerSecond >= least) return s;
    // At 0.01 pixels a second an hour is 36 pixels, so 70 pixels need a step of 2 hours.
    return 3600 * std::ceil(least / (3600 * pixelsPerSecond));
}

std::string timeLabel(double seconds) {
    char text[32];
    if (seconds >= 60) std::snprintf(text, sizeof text, "%d:%02d", int(seconds) / 60, int(seconds) % 60);
    else if (seconds == std::floor(seconds)) std::snprintf(text, sizeof text, "%d s", int(seconds));
    else std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace

Spectrogram::Spectrogram() = default;

Spectrogram::~Spectrogram() {
    if (meter_) ebur128_destroy(&meter_);
}

bool Spectrogram::init(uint32_t sampleRate, uint64_t frames, int width, int height, std::string& error) {
    rate_ = sampleRate;
    // frames_ is a divisor in add and draw, so it must not be 0.
    frames_ = std::max<uint64_t>(1, frames);
    width_ = width;
    height_ = height;
    columns_ = static_cast<int>(width - kLeft - kRight);
    rows_ = static_cast<int>(height - kTop - kBottom);
    ring_.assign(kWindow, 0.0f);
    levels_.assign(static_cast<size_t>(columns_) * rows_, 0);
    loudness_.assign(static_cast<size_t>(columns_), std::numeric_limits<float>::quiet_NaN());
    window_.resize(kWindow);
    double sum = 0;
    for (size_t i = 0; i < kWindow; ++i) {
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / kWindow));
        sum += window_[i];
    }
    // A full-scale sine's peak bin then has a magnitude of 1.
    for (float& w : window_) w = static_cast<float>(w * 2 / sum);
    real_.resize(kWindow);
    imag_.resize(kWindow);
    power_.assign(kWindow / 2 + 1, 0.0f);
    reversed_.resize(kWindow);
    // Each index with its 12 bits in reverse order: 1 maps to 2048 and 3 to 3072. spectrum loads
    // its input in this order so that the transform can run in place.
    for (uint32_t i = 0; i < kWindow; ++i) {
        uint32_t r = 0;
        for (int b = 0; b < kWindowBits; ++b) r |= ((i >> b) & 1) << (kWindowBits - 1 - b);
        reversed_[i] = r;
    }
    const double binHz = static_cast<double>(rate_) / kWindow;
    const double top = std::min(kHighest, rate_ / 2.0);
    rowBins_.resize(static_cast<size_t>(rows_));
    rowCentre_.resize(static_cast<size_t>(rows_));
    for (int r = 0; r < rows_; ++r) {
        // Each row covers an equal ratio of frequencies. At 44100 Hz with 560 rows a bin is 10.77
        // Hz wide and row 0 runs from 20 to 20.25 Hz, bins 1.858 to 1.881, which rounds inward to
        // the pair (2, 1). A first bin above the last means that no bin lies in the band, and
        // column then uses rowCentre_, here 1.869.
        const double lo = kLowest * std::pow(top / kLowest, static_cast<double>(r) / rows_);
        const double hi = kLowest * std::pow(top / kLowest, static_cast<double>(r + 1) / rows_);
        rowBins_[r] = {static_cast<uint32_t>(std::ceil(lo / binHz)),
                       std::min<uint32_t>(kWindow / 2, static_cast<uint32_t>(std::floor(hi / binHz)))};
        rowCentre_[r] = std::sqrt(lo * hi) / binHz;
    }
    meter_ = ebur128_init(2, rate_, EBUR128_MODE_S);
    if (!meter_) {
        error = "cannot start the loudness meter";
        return false;
    }
    nextQuery_ = rate_ / 10;
    return true;
}

void Spectrogram::add(const float* stereo, size_t count) {
    // added_ stays at or below frames_, so the subtraction cannot wrap.
    count = static_cast<size_t>(std::min<uint64_t>(count, frames_ - added_));
    while (count > 0) {
        // Up to the next loudness reading at most.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, nextQuery_ - added_));
        ebur128_add_frames_float(meter_, stereo, n);
        for (size_t i = 0; i < n; ++i) push(0.5f * (stereo[2 * i] + stereo[2 * i + 1]));
        added_ += n;
        stereo += 2 * n;
        count -= n;
        if (added_ == nextQuery_) {
            double lufs = -HUGE_VAL;
            if (ebur128_loudness_shortterm(meter_, &lufs) == EBUR128_SUCCESS) {
                // The column of the last frame added, hence the - 1: with 1112 columns, a reading
                // at the very end would otherwise give index 1112, one past loudness_. A later
                // reading in the same column replaces the earlier one.
                const size_t col = static_cast<size_t>((added_ - 1) * columns_ / frames_);
                // Silence measures as minus infinity; held at -61 it stays finite, apart from the
                // NaN that marks a column with no reading.
                loudness_[col] = static_cast<float>(std::max(lufs, kLoudnessLow - 1));
            }
            nextQuery_ += rate_ / 10;
        }
    }
}

void Spectrogram::push(float mid) {
    ring_[ringPos_] = mid;
    ringPos_ = (ringPos_ + 1) % kWindow;
    ++pushed_;
    // Column c spans frames c x frames / columns up to the next column's
    // start; its m windows are centred at the middles of m equal parts of
    // the span. A window is complete once half of it has gone past its
    // centre.
    while (nextColumn_ < columns_) {
        // A first column of 1189 frames gets one window centred at 594, complete at 2642 samples;
        // the zeros ring_ started with stand in for the 1454 frames before the start. A span of
        // 9000 gets 4 windows, centred 1125, 3375, 5625 and 7875 frames into it.
        const uint64_t start = static_cast<uint64_t>(nextColumn_) * frames_ / columns_;
        const uint64_t span = static_cast<uint64_t>(nextColumn_ + 1) * frames_ / columns_ - start;
        const uint64_t windows = std::clamp<uint64_t>(span / kHop, 1, kMaxWindows);
        const uint64_t centre = start + (2 * windowCount_ + 1) * span / (2 * windows);
        // Tested after each sample because spectrum takes the latest 4096: one sample late and the
        // window would be off its centre. With fewer frames than columns one sample can complete
        // several columns, hence the loop.
        if (pushed_ < centre + kWindow / 2) break;
        spectrum();
        if (static_cast<uint64_t>(++windowCount_) == windows) {
            // column stores at nextColumn_, so it must run before the increment.
            column(static_cast<double>(windows));
            windowCount_ = 0;
            ++nextColumn_;
        }
    }
}

// A radix-2 Fourier transform: the windowed samples go in oldest first at bit-reversed places,
// then 12 passes of butterflies join transforms of `half` points into ones twice as long.
void Spectrogram::spectrum() {
    for (size_t i = 0; i < kWindow; ++i) {
        const uint32_t r = reversed_[i];
        real_[r] = ring_[(ringPos_ + i) % kWindow] * window_[i];
        imag_[r] = 0;
    }
    for (size_t half = 1; half < kWindow; half *= 2) {
        const double angle = -kPi / half;
        for (size_t k = 0; k < half; ++k) {
            const float wr = static_cast<float>(std::cos(angle * k)), wi = static_cast<float>(std::sin(angle * k));
            for (size_t i = k; i < kWindow; i += 2 * half) {
                const size_t j = i + half;
                const float tr = wr * real_[j] - wi * imag_[j], ti = wr * imag_[j] + wi * real_[j];
                real_[j] = real_[i] - tr;
                imag_[j] = imag_[i] - ti;
                real_[i] += tr;
                imag_[i] += ti;
            }
        }
    }
    // The input is real, so the bins above the middle mirror those below and are not needed.
    // Adding to power_ lets column average the windows.
    for (size_t b = 0; b <= kWindow / 2; ++b) power_[b] += real_[b] * real_[b] + imag_[b] * imag_[b];
}

void Spectrogram::column(double windows) {
    for (float& p : power_) p = static_cast<float>(p / windows);
    uint8_t* levels = &levels_[static_cast<size_t>(nextColumn_) * rows_];
    for (int r = 0; r < rows_; ++r) {
        const auto [lo, hi] = rowBins_[r];
        double p = 0;
        if (lo <= hi) {
            for (uint32_t b = lo; b <= hi; ++b) p = std::max<double>(p, power_[b]);
        } else {
            // A band narrower than a bin: between the two bins beside it.
            const double x = rowCentre_[r];
            // Keeps b + 1 inside power_. For x = 1.869 the result is 13% of bin 1 and 87% of bin
            // 2.
            const size_t b = std::min<size_t>(kWindow / 2 - 1, static_cast<size_t>(x));
            p = power_[b] + (power_[b + 1] - power_[b]) * (x - b);
        }
        // The floor of 1e-30 keeps log10 away from 0 on silence. A level of -30 dB gives 50 / 4 =
        // 12.5, stored as step 12.
        const double db = 10 * std::log10(std::max(p, 1e-30));
        levels[r] = static_cast<uint8_t>(std::clamp((db - kFloorDb) / kStepDb, 0.0, kLevels - 1.0));
    }
    // spectrum adds to power_, so the next column must start from zero.
    std::fill(power_.begin(), power_.end(), 0.0f);
}

// The padding goes to push and not to the meter, so it completes columns without adding loudness
// readings.
bool Spectrogram::draw(std::vector<uint8_t>& png, std::string& error) {
    while (nextColumn_ < columns_) push(0.0f);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    cairo_t* cr = cairo_create(surface);
    setColour(cr, kBackground);
    cairo_paint(cr);
    // Direct access to the pixels needs this flush before it and cairo_surface_mark_dirty after
    // it, or cairo may work from stale pixels.
    cairo_surface_flush(surface);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        uint32_t palette[kLevels];
        for (int l = 0; l < kLevels; ++l) {
            const Rgb c = levelColour(l);
            palette[l] = (uint32_t(c.r * 255 + 0.5) << 16) | (uint32_t(c.g * 255 + 0.5) << 8) | uint32_t(c.b * 255 + 0.5);
        }
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int r = 0; r < rows_; ++r) {
            auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(kTop + rows_ - 1 - r) * stride) +
                        static_cast<int>(kLeft);
            for (int c = 0; c < columns_; ++c) row[c] = palette[levels_[static_cast<size_t>(c) * rows_ + r]];
        }
        cairo_surface_mark_dirty(surface);
    }

    const double x0 = kLeft, x1 = kLeft + columns_, y1 = kTop + rows_;
    // Frequencies on the left.
    const double top = std::min(kHighest, rate_ / 2.0);
    cairo_set_line_width(cr, 1);
    for (double hz : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        if (hz > top) break;
        // The same logarithmic scale as the bands in init. The half pixel centres the 1-pixel line
        // on a pixel row, so it is not smeared over two.
        const double y = std::round(y1 - rows_ * std::log(hz / kLowest) / std::log(top / kLowest)) + 0.5;
        setColour(cr, kLabel, 0.25);
        cairo_move_to(cr, x0 - 3, y);
        cairo_line_to(cr, x1, y);
        cairo_stroke(cr);
        setColour(cr, kLabel);
        drawLabel(cr, x0 - 5, y + 4, hz >= 1000 ? std::to_string(int(hz / 1000)) + "k" : std::to_string(int(hz)), true);
    }
    // Times beneath.
    const double seconds = static_cast<double>(frames_) / rate_;
    // Thirty seconds over 1112 columns is 37 pixels a second: a 1 s step is too tight, 2 s gives
    // 74 pixels and is taken.
    const double step = timeStep(columns_ / seconds, 70);
    for (double t = 0; t <= seconds; t += step) {
        const double x = std::round(x0 + columns_ * t / seconds) + 0.5;
        setColour(cr, kLabel, 0.5);
        cairo_move_to(cr, x, y1);
        cairo_line_to(cr, x, y1 + 4);
        cairo_stroke(cr);
        setColour(cr, kLabel);
        drawLabel(cr, x + 2, y1 + 14, timeLabel(t));
    }
    // The loudness scale on the right and the curve.
    auto loudnessY = [&](double lufs) {
        return y1 - rows_ * (std::clamp(lufs, kLoudnessLow, kLoudnessHigh) - kLoudnessLow) / (kLoudnessHigh - kLoudnessLow);
    };
    for (double lufs = kLoudnessLow; lufs <= kLoudnessHigh; lufs += 10) {
        const double y = std::round(loudnessY(lufs)) + 0.5;
        setColour(cr, kLabel, 0.6);
        cairo_move_to(cr, x1, y);
        cairo_line_to(cr, x1 + 3, y);
        cairo_stroke(cr);
        setColour(cr, kLabel);
        drawLabel(cr, x1 + 5, y + 4, std::to_string(int(lufs)));
    }
    setColour(cr, kLabel);
    drawLabel(cr, x0, kTop - 6, "Hz (left), short-term loudness in LUFS (right, white)");
    cairo_set_line_width(cr, 1.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    bool started = false;
    for (int c = 0; c < columns_; ++c) {
        // Columns without a reading are bridged by a straight line: 30 s give 300 readings for
        // 1112 columns.
        if (std::isnan(loudness_[c])) continue;
        const double x = x0 + c + 0.5, y = loudnessY(loudness_[c]);
        if (started) cairo_line_to(cr, x, y);
        else cairo_move_to(cr, x, y);
        started = true;
    }
    cairo_stroke(cr);

    // cairo keeps the first error of a context and ignores drawing after it, so one look at the
    // end covers the calls above.
    const cairo_status_t status = cairo_status(cr);
    const bool ok = status == CAIRO_STATUS_SUCCESS && pngBytes(surface, png, error);
    if (status != CAIRO_STATUS_SUCCESS)
        error = std::string("cannot draw the spectrogram: ") + cairo_status_to_string(status);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace orvel
