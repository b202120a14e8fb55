#include "synth/effects/BassBoost.h"

#include <cmath>

#include "base/EngineMath.h"
#include "base/SimdPath.h"

#if defined(__x86_64__) || defined(_M_X64)
#include "base/Lanes.h"
#define ORVEL_BASS_PAIR 1
#endif

namespace orvel {

void BassBoost::set(float amount, const RateConstants& rc) {
    enabled = roundToInt32(amount);
    if (enabled == 0) return;
    const float s = rc.sin150, c = rc.cos150;
    if (formed && formedAmount == floatBits(amount) && formedSin == floatBits(s) && formedCos == floatBits(c)) return;
    formed = 1;
    formedAmount = floatBits(amount);
    formedSin = floatBits(s);
    formedCos = floatBits(c);
    const float A = exp2Rounded(amount / 128.0f);  // the 0 Hz gain is A squared
    const float B = s * std::sqrt((A * A + 1.0f) - (A - 1.0f) * (A - 1.0f));
    const float a0 = (A + 1.0f) + (A - 1.0f) * c + B;
    b0 = A * ((A + 1.0f) - (A - 1.0f) * c + B) / a0;
    b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) / a0;
    b2 = A * ((A + 1.0f) - (A - 1.0f) * c - B) / a0;
    a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c) / a0;
    a2 = ((A + 1.0f) + (A - 1.0f) * c - B) / a0;
}

namespace {

// One side of the interleaved buffer (every second value from `samples`).
inline void filterSide(const BassBoost& f, float* samples, int n, float& x1, float& x2, float& y1,
                       float& y2) {
    for (int i = 0; i < n; ++i) {
        const float x = samples[2 * i];
        const float y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[2 * i] = y;
    }
}

#ifdef ORVEL_BASS_PAIR
// Both sides at once, left in lane 0 and right in lane 1, with filterSide's
// operations in each lane.
void filterPair(BassBoost& f, float* buffer, int n) {
    using namespace sse2;
    const Floats b0 = broadcast(f.b0), b1 = broadcast(f.b1), b2 = broadcast(f.b2);
    const Floats a1 = broadcast(f.a1), a2 = broadcast(f.a2);
    Floats x1 = pair(f.x1Left, f.x1Right), x2 = pair(f.x2Left, f.x2Right);
    Floats y1 = pair(f.y1Left, f.y1Right), y2 = pair(f.y2Left, f.y2Right);
    for (int i = 0; i < n; ++i) {
        const Floats x = loadPair(buffer + 2 * i);
        const Floats y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        storePair(buffer + 2 * i, y);
    }
    f.x1Left = lane0(x1), f.x1Right = lane1(x1), f.x2Left = lane0(x2), f.x2Right = lane1(x2);
    f.y1Left = lane0(y1), f.y1Right = lane1(y1), f.y2Left = lane0(y2), f.y2Right = lane1(y2);
}
#endif

}  // namespace

void BassBoost::process(float* buffer, int n) {
    if (enabled == 0) return;
#ifdef ORVEL_BASS_PAIR
    if (activeSimdPath() != SimdPath::scalar) {
        filterPair(*this, buffer, n);
        return;
    }
#endif
    filterSide(*this, buffer, n, x1Left, x2Left, y1Left, y2Left);
    filterSide(*this, buffer + 1, n, x1Right, x2Right, y1Right, y2Right);
}

}  // namespace orvel
