#include "rate/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace orvel {

namespace {

constexpr double kPiDouble = 3.14159265358979323846;
constexpr double kStopbandDecibels = 110.0;
constexpr double kPassbandEdge = 20000.0;       // Hz: flat up to here ...
constexpr double kPassbandShare = 0.4535;       // ... or this share of the lower rate, when less
constexpr uint32_t kMaxPhases = 4096;
constexpr uint32_t kMaxTaps = 1024;

// sin(pi x) by its series after reducing x to [-1/2, 1/2] exactly: only
// + - * /, so the same bits everywhere.
double sinPi(double x) {
    double r = x - 2.0 * std::nearbyint(x / 2.0);  // [-1, 1]
    if (r > 0.5) r = 1.0 - r;
    if (r < -0.5) r = -1.0 - r;
    const double y = kPiDouble * r;
    const double y2 = y * y;
    double term = y, sum = y;
    for (int k = 1; k <= 12; ++k) {
        term = -term * y2 / static_cast<double>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

// The modified Bessel function of the first kind, order 0, by its series.
double besselI0(double z) {
    const double half = z / 2.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 200; ++k) {
        const double f = half / static_cast<double>(k);
        term *= f * f;
        sum += term;
        if (term < sum * 1e-18) break;
    }
    return sum;
}

}  // namespace

bool Resampler::init(uint32_t inRate, uint32_t outRate) {
    inRate_ = outRate_ = 0;
    taps_ = 0;
    coefficients_.clear();
    if (inRate < kMinRate || inRate > kMaxRate || outRate < kMinRate || outRate > kMaxRate) return false;
    const uint32_t g = std::gcd(inRate, outRate);
    const uint32_t up = outRate / g, down = inRate / g;
    if (up > kMaxPhases) return false;

    const double lower = static_cast<double>(std::min(inRate, outRate));
    const double pass = std::min(kPassbandEdge, kPassbandShare * lower);
    const double stop = lower / 2.0;
    const double cutoff = (pass + stop) / 2.0;
    // Kaiser's estimate of the length for the attenuation over the
    // transition band, counted in input samples (taps per phase).
    const double length = (kStopbandDecibels - 7.95) * inRate / (14.36 * (stop - pass));
    const uint32_t taps = std::min<uint32_t>(kMaxTaps, static_cast<uint32_t>(std::ceil(length)));
    const double beta = 0.1102 * (kStopbandDecibels - 8.7);

    // The prototype at up * inRate, with the gain `up` that the zeros
    // between the inputs take away.
    const uint32_t n = taps * up;
    const double centre = (static_cast<double>(n) - 1.0) / 2.0;
    const double step = 2.0 * cutoff / (static_cast<double>(up) * inRate);  // cycles of the cutoff per sample, doubled
    const double window = besselI0(beta);
    coefficients_.assign(static_cast<size_t>(n), 0.0f);
    for (uint32_t j = 0; j < n; ++j) {
        const double t = static_cast<double>(j) - centre;
        const double x = step * t;
        const double sinc = x == 0.0 ? 1.0 : sinPi(x) / (kPiDouble * x);
        const double r = t / centre;
        const double kaiser = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / window;
        const double h = static_cast<double>(up) * step * sinc * kaiser;
        // Phase-major: coefficient j belongs to phase j mod up, tap j / up.
        coefficients_[static_cast<size_t>(j % up) * taps + j / up] = static_cast<float>(h);
    }
    inRate_ = inRate;
    outRate_ = outRate;
    up_ = up;
    down_ = down;
    taps_ = taps;
    left_.assign(kHistory, 0.0f);
    right_.assign(kHistory, 0.0f);
    reset();
    return true;
}

void Resampler::reset() {
    pushed_ = pulled_ = 0;
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
}

uint32_t Resampler::latency() const {
    if (taps_ == 0) return 0;
    const double centre = (static_cast<double>(taps_) * up_ - 1.0) / 2.0;
    return static_cast<uint32_t>(std::lround(centre / down_));
}

uint64_t Resampler::inputsFor(uint64_t outputs) const {
    if (outputs == 0 || up_ == 0) return 0;
    return (outputs - 1) * down_ / up_ + 1;
}

uint32_t Resampler::room() const {
    // The oldest input the next output reads.
    const int64_t oldest = static_cast<int64_t>(pulled_ * down_ / up_) - static_cast<int64_t>(taps_) + 1;
    const int64_t room = static_cast<int64_t>(kHistory) + std::max<int64_t>(oldest, 0) - static_cast<int64_t>(pushed_);
    return room > 0 ? static_cast<uint32_t>(room) : 0;
}

void Resampler::push(const float* left, const float* right, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = static_cast<uint32_t>(pushed_ + i) & kMask;
        left_[at] = left[i];
        right_[at] = right[i];
    }
    pushed_ += n;
}

void Resampler::pull(float* left, float* right, uint32_t n) {
    for (uint32_t o = 0; o < n; ++o) {
        const uint64_t position = (pulled_ + o) * down_;
        const uint64_t newest = position / up_;
        const float* h = coefficients_.data() + static_cast<size_t>(position % up_) * taps_;
        // Before the first input the history is zero, which the ring holds
        // until it has wrapped once; afterwards every tap reads a real input.
        const uint32_t count = newest + 1 < taps_ ? static_cast<uint32_t>(newest + 1) : taps_;
        double sumLeft = 0.0, sumRight = 0.0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t at = static_cast<uint32_t>(newest - k) & kMask;
            sumLeft += static_cast<double>(h[k]) * left_[at];
            sumRight += static_cast<double>(h[k]) * right_[at];
        }
        left[o] = static_cast<float>(sumLeft);
        right[o] = static_cast<float>(sumRight);
    }
    pulled_ += n;
}

}  // namespace orvel
