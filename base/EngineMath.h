// Small numeric helpers shared by every unit of the engine.
//
// The engine's results must be the same bits on every machine, so the
// conversions here follow the processor's float-to-integer semantics exactly
// instead of relying on casts (undefined out of range) or lrintf (whose result
// width differs between Linux and Windows).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <immintrin.h>
#define ORVEL_X86 1
#endif

namespace orvel {

// Float to signed 32-bit integer, rounding to nearest with ties to even.
// NaN and every value outside the signed 32-bit range give 0x80000000 (the
// processor's "integer indefinite"); several units rely on 2^31 giving it.
inline int32_t roundToInt32(float x) {
#ifdef ORVEL_X86
    return _mm_cvtss_si32(_mm_set_ss(x));
#else
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
    float r = __builtin_nearbyintf(x);
    return static_cast<int32_t>(r);
#endif
}

// Same conversion for a double argument (used where a product is formed in
// double precision before it becomes an integer).
inline int32_t roundToInt32(double x) {
#ifdef ORVEL_X86
    return _mm_cvtsd_si32(_mm_set_sd(x));
#else
    if (!(x >= -2147483648.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(__builtin_nearbyint(x));
#endif
}

// One operation with a constant that is given to double precision: the
// exact operands are combined in double and the result is rounded to single
// precision at once, as a machine that computes in single precision with
// double constants does. Operations between two floats need no such care.
inline float toFloat(double x) { return static_cast<float>(x); }

// 2^x formed in double precision and rounded once: the correctly rounded
// power on every platform, whatever the single-precision library does.
inline float exp2Rounded(float x) { return static_cast<float>(std::exp2(static_cast<double>(x))); }

// x^y for float operands, formed in double precision and rounded once to
// single precision. The single-precision pow of some C libraries misses the
// correctly rounded result by one ulp in some cases (near a halfway point
// between two floats). The double power's error is about 2^-29 of a float's
// ulp, so its one rounding gives the correctly rounded float in all but
// vanishingly rare cases, the same on every library with an accurate pow.
inline float powRounded(float x, float y) {
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}

// The engine's ten-octave mapping of a parameter v on the 0..128 scale:
// 2^(10 (v/128 - 1)), from 2^-10 at 0 to 1 at 128. Filter and noise cutoffs,
// LFO and delay-LFO rates, the sample-rate reducer's rate and the compressor
// threshold all follow it.
inline float octaveScale(float v) { return exp2Rounded(10.0f * (v * (1.0f / 128.0f) - 1.0f)); }

inline uint32_t floatBits(float f);

// The last argument and result of a power that a unit's set() forms every
// frame, mostly from an unchanged value. A zeroed memo holds nothing.
struct PowerMemo {
    uint32_t argument;  // bits of the last argument
    uint32_t valid;     // nonzero once a result is held
    float value;
};

// exp2Rounded(x), taken from the memo when x has the bits of its last
// argument: the same argument always gives the same result.
inline float exp2Remembered(PowerMemo& memo, float x);
// octaveScale(v) through the memo.
inline float octaveScaleRemembered(PowerMemo& memo, float v);

inline uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float bitsToFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The top 23 bits of a 32-bit phase as a fraction in [0, 1): the bits become
// the mantissa of 1.0, and 1 is subtracted.
inline float phaseFraction(uint32_t q) {
    return bitsToFloat((q >> 9) | 0x3F800000u) - 1.0f;
}

inline float exp2Remembered(PowerMemo& memo, float x) {
    const uint32_t bits = floatBits(x);
    if (memo.valid && memo.argument == bits) return memo.value;
    memo.argument = bits;
    memo.valid = 1;
    memo.value = exp2Rounded(x);
    return memo.value;
}

inline float octaveScaleRemembered(PowerMemo& memo, float v) {
    return exp2Remembered(memo, 10.0f * (v * (1.0f / 128.0f) - 1.0f));
}

// The engine's random generator: one linear congruential step modulo 2^32.
inline uint32_t nextRandom(uint32_t x) {
    return x * 196314165u + 907633515u;
}

// Clamp applied after every modulation entry: anything with the sign bit set
// (negative numbers and negative zero) becomes +0, anything above 128 is 128.
inline float clampParameter(float v) {
    if (floatBits(v) & 0x80000000u) return 0.0f;
    if (v > 128.0f) return 128.0f;
    return v;
}

}  // namespace orvel
