/*
 * Accumulates the FFT power of a stereo stream and turns it into band levels in dB. add() collects
 * samples and hands each full block to transform(), which sums bin power into power_ and the
 * block's weight into blocks_; levels() transforms what is left over, then normalises by those
 * sums. fill_ is where the next sample goes, fresh_ how many samples no transform has seen.
 * levels() changes this state, so it is not a pure query.
 */
#include "tools/render/ThirdOctaveSpectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel {

namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr int kFirstBand = -16;  // 1000 x 2^(-16/3) = 24.8 Hz

// In place, size a power of two, twiddles[k] = exp(-2 pi i k / size) for k < size/2.
void fft(std::vector<std::complex<double>>& x, const std::vector<std::complex<double>>& twiddles) {
    const size_t n = x.size();
    // Bit-reversal reordering: j counts up with its carry running from the top bit down, so for n
    // = 8, i = 1 pairs with j = 4 and i = 3 with j = 6. Swapping only when i < j keeps a pair from
    // being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        // One table made for the full size serves each stage: shorter butterflies stride through
        // it, by n / 2 at length 2 and by 1 at length n.
        const size_t step = n / length;
        for (size_t start = 0; start < n; start += length) {
            for (size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> t = x[start + k + length / 2] * twiddles[k * step];
                x[start + k + length / 2] = x[start + k] - t;
                x[start + k] += t;
            }
        }
    }
}

}  // namespace

ThirdOctaveSpectrum::ThirdOctaveSpectrum()
    : left_(kBlockSize), right_(kBlockSize), window_(kBlockSize), power_(kBlockSize / 2 + 1),
      work_(kBlockSize), twiddles_(kBlockSize / 2) {
    // Dividing by kBlockSize rather than kBlockSize - 1 makes windows half a block apart add up to
    // exactly 1.
    for (int i = 0; i < kBlockSize; ++i) window_[i] = 0.5 - 0.5 * std::cos(2 * kPi * i / kBlockSize);
    for (int k = 0; k < kBlockSize / 2; ++k) twiddles_[k] = std::polar(1.0, -2 * kPi * k / kBlockSize);
}

// Rounded labels only; levels() works from the exact centres. band is not checked and must be
// 0..29.
double ThirdOctaveSpectrum::nominalCentre(int band) {
    static const double kNominal[kThirdOctaveBands] = {
        25,   31.5, 40,   50,   63,   80,   100,  125,   160,   200,   250,   315,   400,   500,   630,
        800,  1000, 1250, 1600, 2000, 2500, 3150, 4000,  5000,  6300,  8000,  10000, 12500, 16000, 20000};
    return kNominal[band];
}

void ThirdOctaveSpectrum::add(const float* samples, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        left_[fill_] = samples[2 * i];
        right_[fill_] = samples[2 * i + 1];
        ++fresh_;
        if (++fill_ == kBlockSize) {
            transform(left_.data(), right_.data(), 1.0);
            // Kept before the shift below overwrites the first half, which levels() may need to
            // complete a final block.
            lastLeft_ = left_;
            lastRight_ = right_;
            anyBlock_ = true;
            // Half overlap: the second half becomes the first.
            std::copy(left_.begin() + kBlockSize / 2, left_.end(), left_.begin());
            std::copy(right_.begin() + kBlockSize / 2, right_.end(), right_.begin());
            fill_ = kBlockSize / 2;
            fresh_ = 0;
        }
    }
}

void ThirdOctaveSpectrum::transform(const float* left, const float* right, double weight) {
    for (const float* side : {left, right}) {
        // Assigning a real value also zeroes the imaginary part left by the previous FFT.
        for (int i = 0; i < kBlockSize; ++i) work_[i] = side[i] * window_[i];
        fft(work_, twiddles_);
        for (int k = 0; k <= kBlockSize / 2; ++k) power_[k] += weight * std::norm(work_[k]);
    }
    blocks_ += weight;
}

std::vector<double> ThirdOctaveSpectrum::levels() {
    double windowPower = 0;
    for (double w : window_) windowPower += w * w;
    if (fresh_ > 0 && anyBlock_) {
        // The last kBlockSize samples: the end of the block before and what
        // came since.
        const int before = kBlockSize - fill_;
        std::vector<float> left(kBlockSize), right(kBlockSize);
        // With 1000 fresh samples fill_ is 9192, so 7192 older ones are needed:
        // lastLeft_[1000..8191], which run straight into left_[0]. The weight is then 1000 / 8192.
        const auto from = kBlockSize / 2 - before;  // left_[0] was lastLeft_[kBlockSize / 2]
        std::copy(lastLeft_.begin() + from, lastLeft_.begin() + kBlockSize / 2, left.begin());
        std::copy(lastRight_.begin() + from, lastRight_.begin() + kBlockSize / 2, right.begin());
        std::copy(left_.begin(), left_.begin() + fill_, left.begin() + before);
        std::copy(right_.begin(), right_.begin() + fill_, right.begin() + before);
        transform(left.data(), right.data(), static_cast<double>(fresh_) / (kBlockSize / 2));
        // A second call will not count the same tail again.
        fresh_ = 0;
    } else if (fresh_ > 0) {
        std::vector<float> left(kBlockSize, 0.0f), right(kBlockSize, 0.0f);
        std::copy(left_.begin(), left_.begin() + fill_, left.begin());
        std::copy(right_.begin(), right_.begin() + fill_, right.begin());
        // Half a block covers about half the window's power, so its bins are about doubled.
        // Scaling all of power_ works because it holds this block alone. A single sample meets
        // window_[0] = 0, hence the test against dividing by zero.
        double covered = 0;
        for (int i = 0; i < fill_; ++i) covered += window_[i] * window_[i];
        transform(left.data(), right.data(), 1.0);
        // The only block: its power as if the window had held samples throughout.
        if (covered > 0)
            for (double& p : power_) p *= windowPower / covered;
        fresh_ = 0;
    }
    // Parseval: the mean square of a block is the sum over all bins of
    // |X|^2 / (N x sum of w^2); the bins above 0 and below N/2 stand for
    // their mirror images too.
    const double scale = blocks_ == 0 ? 0.0 : 1.0 / (2.0 * blocks_ * kBlockSize * windowPower);
    std::vector<double> result(kThirdOctaveBands, -std::numeric_limits<double>::infinity());
    for (int b = 0; b < kThirdOctaveBands; ++b) {
        const double centre = 1000.0 * std::pow(2.0, (kFirstBand + b) / 3.0);
        const double low = centre * std::pow(2.0, -1.0 / 6), high = centre * std::pow(2.0, 1.0 / 6);
        double sum = 0;
        for (int k = 1; k < kBlockSize / 2; ++k) {
            const double f = k * kRate / kBlockSize;
            // Half-open, so a bin on a shared edge goes to the upper band. Band 0 spans 22.1 to
            // 27.8 Hz and takes bins 9 and 10.
            if (f >= low && f < high) sum += 2.0 * power_[k];
        }
        sum *= scale;
        if (sum > 0) result[b] = 10.0 * std::log10(sum);
    }
    return result;
}

}  // namespace orvel
