// A small vector type for running one unit's arithmetic in several lanes at
// once: Floats holds kLanes floats, Ints kLanes 32-bit integers. Every
// operation is the IEEE single-precision operation of the scalar code, lane by
// lane (no fused multiply-add, no approximate reciprocal), so a lane gives the
// scalar result's bits.
//
// The width follows the instruction set the including file is compiled for:
// 8 lanes with AVX2, 4 with SSE2 (also on WebAssembly, where emscripten's
// headers translate the SSE2 intrinsics to SIMD128). Everything here lives in a namespace named
// after that instruction set (orvel::avx2 or orvel::sse2), so code built for
// AVX2 never stands in for the SSE2 code of the same name at link time.
// Include it only from the files that build the lane kernels (a file built
// for one instruction set checks kLanes, so that wrong flags stop the build).
#pragma once

#include <immintrin.h>

#include <cstdint>

#if defined(__AVX2__)
#define ORVEL_LANES avx2
#else
#define ORVEL_LANES sse2
#endif

namespace orvel::ORVEL_LANES {

#if defined(__AVX2__)
constexpr int kLanes = 8;
using FloatReg = __m256;
using IntReg = __m256i;
#else
constexpr int kLanes = 4;
using FloatReg = __m128;
using IntReg = __m128i;
#endif

struct Ints;

struct Floats {
    FloatReg v;
};

struct Ints {
    IntReg v;
};

// Two floats from low and two from high into one 128-bit register (low
// first), and back. Moved as 64-bit doubles rather than through the __m64
// forms (movlps, movhps), which WebAssembly's SSE translation counts among
// its slow emulations; these map to single SIMD128 lane loads and stores.
inline __m128 loadPair64(const float* low, const float* high) {
    const __m128d x = _mm_load_sd(reinterpret_cast<const double*>(low));
    return _mm_castpd_ps(_mm_loadh_pd(x, reinterpret_cast<const double*>(high)));
}
inline void storePair64(float* low, float* high, __m128 x) {
    _mm_store_sd(reinterpret_cast<double*>(low), _mm_castps_pd(x));
    _mm_storeh_pd(reinterpret_cast<double*>(high), _mm_castps_pd(x));
}

#if defined(__AVX2__)

inline Floats broadcast(float x) { return {_mm256_set1_ps(x)}; }
inline Floats loadFloats(const float* p) { return {_mm256_load_ps(p)}; }
inline void store(float* p, Floats x) { _mm256_store_ps(p, x.v); }
inline Floats loadUnaligned(const float* p) { return {_mm256_loadu_ps(p)}; }
inline void storeUnaligned(float* p, Floats x) { _mm256_storeu_ps(p, x.v); }
inline Floats operator+(Floats a, Floats b) { return {_mm256_add_ps(a.v, b.v)}; }
inline Floats operator-(Floats a, Floats b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline Floats operator*(Floats a, Floats b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline Floats operator/(Floats a, Floats b) { return {_mm256_div_ps(a.v, b.v)}; }
inline Floats sqrt(Floats a) { return {_mm256_sqrt_ps(a.v)}; }
// Comparisons give a mask: all bits set in the lanes where they hold.
inline Floats operator<(Floats a, Floats b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
inline Floats operator>(Floats a, Floats b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
inline Floats operator>=(Floats a, Floats b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
// Each pair of neighbouring lanes swapped: lane 2k + 1 into lane 2k and back.
inline Floats swapPairs(Floats a) { return {_mm256_permute_ps(a.v, 0xB1)}; }
inline Floats operator&(Floats a, Floats b) { return {_mm256_and_ps(a.v, b.v)}; }
inline Floats operator|(Floats a, Floats b) { return {_mm256_or_ps(a.v, b.v)}; }
inline Floats operator^(Floats a, Floats b) { return {_mm256_xor_ps(a.v, b.v)}; }
// mask ? a : b, lane by lane.
inline Floats select(Floats mask, Floats a, Floats b) { return {_mm256_blendv_ps(b.v, a.v, mask.v)}; }

inline Ints broadcast(uint32_t x) { return {_mm256_set1_epi32(static_cast<int32_t>(x))}; }
inline Ints loadInts(const uint32_t* p) { return {_mm256_load_si256(reinterpret_cast<const __m256i*>(p))}; }
inline void store(uint32_t* p, Ints x) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), x.v); }
inline Ints operator+(Ints a, Ints b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline Ints operator-(Ints a, Ints b) { return {_mm256_sub_epi32(a.v, b.v)}; }
// The low 32 bits of each product, as uint32_t multiplication wraps.
inline Ints operator*(Ints a, Ints b) { return {_mm256_mullo_epi32(a.v, b.v)}; }
inline Ints operator&(Ints a, Ints b) { return {_mm256_and_si256(a.v, b.v)}; }
inline Ints operator|(Ints a, Ints b) { return {_mm256_or_si256(a.v, b.v)}; }
inline Ints operator^(Ints a, Ints b) { return {_mm256_xor_si256(a.v, b.v)}; }
inline Ints shiftRight(Ints a, int bits) { return {_mm256_srli_epi32(a.v, bits)}; }
// Mask of the lanes where a < b as signed integers.
inline Ints lessSigned(Ints a, Ints b) { return {_mm256_cmpgt_epi32(b.v, a.v)}; }
inline Ints operator==(Ints a, Ints b) { return {_mm256_cmpeq_epi32(a.v, b.v)}; }
inline Floats asFloats(Ints a) { return {_mm256_castsi256_ps(a.v)}; }
inline Ints asInts(Floats a) { return {_mm256_castps_si256(a.v)}; }
inline bool anyLane(Ints mask) { return _mm256_movemask_epi8(mask.v) != 0; }
// The left and right sides of kLanes interleaved stereo frames, and back.
inline void splitSides(const float* frames, Floats& left, Floats& right) {
    const __m256 a = _mm256_loadu_ps(frames), b = _mm256_loadu_ps(frames + 8);
    left.v = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0x88)), 0xD8));
    right.v = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0xDD)), 0xD8));
}
inline void joinSides(float* frames, Floats left, Floats right) {
    const __m256 l = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(left.v), 0xD8));
    const __m256 r = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(right.v), 0xD8));
    _mm256_storeu_ps(frames, _mm256_unpacklo_ps(l, r));
    _mm256_storeu_ps(frames + 8, _mm256_unpackhi_ps(l, r));
}
// rows[i] lane j and rows[j] lane i swapped for every i, j: the kLanes x
// kLanes block turned over its diagonal.
inline void transpose(Floats* rows) {
    __m256 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(rows[i].v, rows[i + 1].v);
        t[i + 1] = _mm256_unpackhi_ps(rows[i].v, rows[i + 1].v);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i) {
        rows[i].v = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        rows[i + 4].v = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}
inline bool allLanes(Ints mask) { return _mm256_movemask_epi8(mask.v) == -1; }
inline uint32_t firstLane(Ints a) { return static_cast<uint32_t>(_mm256_cvtsi256_si32(a.v)); }
// base[index] of each lane (indices below 2^31).
inline Floats gather(const float* base, Ints index) { return {_mm256_i32gather_ps(base, index.v, 4)}; }

// Two floats (a stereo frame) from each of kLanes / 2 places, rows[k] +
// offset into lanes 2k and 2k + 1; and back.
inline Floats loadPairs(const float* const* rows, int offset) {
    const auto half = [&](int k) {
        return loadPair64(rows[k] + offset, rows[k + 1] + offset);
    };
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(half(0)), half(2), 1)};
}
inline void storePairs(float* const* rows, int offset, Floats x) {
    const auto half = [&](int k, __m128 h) {
        storePair64(rows[k] + offset, rows[k + 1] + offset, h);
    };
    half(0, _mm256_castps256_ps128(x.v));
    half(2, _mm256_extractf128_ps(x.v, 1));
}
// The 64-bit products of a and b lane by lane (unsigned): their upper and
// lower 32 bits.
inline void wideProducts(Ints a, Ints b, Ints& hi, Ints& lo) {
    const __m256i even = _mm256_mul_epu32(a.v, b.v);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a.v, 32), _mm256_srli_epi64(b.v, 32));
    lo.v = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
    hi.v = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// Single-precision operations with a constant given to double precision:
// the float is widened, combined with the constant in double and rounded
// once, as base/EngineMath.h's toFloat does for one value.
template <class Op>
inline Floats inDouble(Floats x, Op op) {
    const __m256d lo = op(_mm256_cvtps_pd(_mm256_castps256_ps128(x.v)));
    const __m256d hi = op(_mm256_cvtps_pd(_mm256_extractf128_ps(x.v, 1)));
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1)};
}
inline Floats mulDouble(Floats x, double c) {
    return inDouble(x, [c](__m256d d) { return _mm256_mul_pd(d, _mm256_set1_pd(c)); });
}
inline Floats addDouble(Floats x, double c) {
    return inDouble(x, [c](__m256d d) { return _mm256_add_pd(d, _mm256_set1_pd(c)); });
}
// c - x
inline Floats subtractFromDouble(double c, Floats x) {
    return inDouble(x, [c](__m256d d) { return _mm256_sub_pd(_mm256_set1_pd(c), d); });
}

#else  // SSE2

inline Floats broadcast(float x) { return {_mm_set1_ps(x)}; }
inline Floats loadFloats(const float* p) { return {_mm_load_ps(p)}; }
inline void store(float* p, Floats x) { _mm_store_ps(p, x.v); }
inline Floats loadUnaligned(const float* p) { return {_mm_loadu_ps(p)}; }
inline void storeUnaligned(float* p, Floats x) { _mm_storeu_ps(p, x.v); }
inline Floats operator+(Floats a, Floats b) { return {_mm_add_ps(a.v, b.v)}; }
inline Floats operator-(Floats a, Floats b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Floats operator*(Floats a, Floats b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Floats operator/(Floats a, Floats b) { return {_mm_div_ps(a.v, b.v)}; }
inline Floats sqrt(Floats a) { return {_mm_sqrt_ps(a.v)}; }
inline Floats operator<(Floats a, Floats b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline Floats operator>(Floats a, Floats b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline Floats operator>=(Floats a, Floats b) { return {_mm_cmpge_ps(a.v, b.v)}; }
inline Floats swapPairs(Floats a) { return {_mm_shuffle_ps(a.v, a.v, 0xB1)}; }
inline Floats operator&(Floats a, Floats b) { return {_mm_and_ps(a.v, b.v)}; }
inline Floats operator|(Floats a, Floats b) { return {_mm_or_ps(a.v, b.v)}; }
inline Floats operator^(Floats a, Floats b) { return {_mm_xor_ps(a.v, b.v)}; }
inline Floats select(Floats mask, Floats a, Floats b) {
    return {_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v))};
}

inline Ints broadcast(uint32_t x) { return {_mm_set1_epi32(static_cast<int32_t>(x))}; }
inline Ints loadInts(const uint32_t* p) { return {_mm_load_si128(reinterpret_cast<const __m128i*>(p))}; }
inline void store(uint32_t* p, Ints x) { _mm_store_si128(reinterpret_cast<__m128i*>(p), x.v); }
inline Ints operator+(Ints a, Ints b) { return {_mm_add_epi32(a.v, b.v)}; }
inline Ints operator-(Ints a, Ints b) { return {_mm_sub_epi32(a.v, b.v)}; }
// SSE2 multiplies pairs of lanes into 64 bits: the even lanes, then the odd
// ones, and the low halves are put back in their lanes.
inline Ints operator*(Ints a, Ints b) {
    const __m128i even = _mm_mul_epu32(a.v, b.v);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
    return {_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                               _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)))};
}
inline Ints operator&(Ints a, Ints b) { return {_mm_and_si128(a.v, b.v)}; }
inline Ints operator|(Ints a, Ints b) { return {_mm_or_si128(a.v, b.v)}; }
inline Ints operator^(Ints a, Ints b) { return {_mm_xor_si128(a.v, b.v)}; }
inline Ints shiftRight(Ints a, int bits) { return {_mm_srli_epi32(a.v, bits)}; }
inline Ints lessSigned(Ints a, Ints b) { return {_mm_cmpgt_epi32(b.v, a.v)}; }
inline Ints operator==(Ints a, Ints b) { return {_mm_cmpeq_epi32(a.v, b.v)}; }
inline Floats asFloats(Ints a) { return {_mm_castsi128_ps(a.v)}; }
inline Ints asInts(Floats a) { return {_mm_castps_si128(a.v)}; }
inline bool anyLane(Ints mask) { return _mm_movemask_epi8(mask.v) != 0; }
inline void splitSides(const float* frames, Floats& left, Floats& right) {
    const __m128 a = _mm_loadu_ps(frames), b = _mm_loadu_ps(frames + 4);
    left.v = _mm_shuffle_ps(a, b, 0x88);
    right.v = _mm_shuffle_ps(a, b, 0xDD);
}
inline void joinSides(float* frames, Floats left, Floats right) {
    _mm_storeu_ps(frames, _mm_unpacklo_ps(left.v, right.v));
    _mm_storeu_ps(frames + 4, _mm_unpackhi_ps(left.v, right.v));
}
inline void transpose(Floats* rows) { _MM_TRANSPOSE4_PS(rows[0].v, rows[1].v, rows[2].v, rows[3].v); }
inline bool allLanes(Ints mask) { return _mm_movemask_epi8(mask.v) == 0xFFFF; }
inline uint32_t firstLane(Ints a) { return static_cast<uint32_t>(_mm_cvtsi128_si32(a.v)); }
inline Floats gather(const float* base, Ints index) {
    alignas(16) uint32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index.v);
    return {_mm_setr_ps(base[at[0]], base[at[1]], base[at[2]], base[at[3]])};
}

inline Floats loadPairs(const float* const* rows, int offset) {
    return {loadPair64(rows[0] + offset, rows[1] + offset)};
}
inline void storePairs(float* const* rows, int offset, Floats x) {
    storePair64(rows[0] + offset, rows[1] + offset, x.v);
}
inline void wideProducts(Ints a, Ints b, Ints& hi, Ints& lo) {
    const __m128i even = _mm_mul_epu32(a.v, b.v);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    lo.v = _mm_or_si128(_mm_and_si128(even, low), _mm_slli_epi64(odd, 32));
    hi.v = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_andnot_si128(low, odd));
}

template <class Op>
inline Floats inDouble(Floats x, Op op) {
    const __m128 lo = _mm_cvtpd_ps(op(_mm_cvtps_pd(x.v)));
    const __m128 hi = _mm_cvtpd_ps(op(_mm_cvtps_pd(_mm_movehl_ps(x.v, x.v))));
    return {_mm_movelh_ps(lo, hi)};
}
inline Floats mulDouble(Floats x, double c) {
    return inDouble(x, [c](__m128d d) { return _mm_mul_pd(d, _mm_set1_pd(c)); });
}
inline Floats addDouble(Floats x, double c) {
    return inDouble(x, [c](__m128d d) { return _mm_add_pd(d, _mm_set1_pd(c)); });
}
inline Floats subtractFromDouble(double c, Floats x) {
    return inDouble(x, [c](__m128d d) { return _mm_sub_pd(_mm_set1_pd(c), d); });
}

#endif

// Lane j of x, and x with lane j set to a: for a chain that runs one lane
// after another (j a constant once the loop over lanes is unrolled, so that
// no round trip through memory is needed).
inline float laneAt(Floats x, int j) { return x.v[j]; }
inline void setLaneAt(Floats& x, int j, float a) { x.v[j] = a; }

inline Floats& operator+=(Floats& a, Floats b) { return a = a + b; }
// Negation flips the sign bit, as the scalar -x does (0 - x would turn -0 into +0).
inline Floats operator-(Floats a) { return a ^ broadcast(-0.0f); }
inline Floats& operator*=(Floats& a, Floats b) { return a = a * b; }
inline Ints& operator+=(Ints& a, Ints b) { return a = a + b; }
inline Ints operator~(Ints a) { return a ^ broadcast(0xFFFFFFFFu); }
inline Ints operator+(Ints a, uint32_t b) { return a + broadcast(b); }
// Mask of the lanes where a < b as unsigned integers: the sign bits are
// flipped so that the signed comparison orders them as unsigned.
inline Ints lessUnsigned(Ints a, Ints b) {
    const Ints flip = broadcast(0x80000000u);
    return lessSigned(a ^ flip, b ^ flip);
}
inline Ints selectInts(Ints mask, Ints a, Ints b) { return asInts(select(asFloats(mask), asFloats(a), asFloats(b))); }

// The top 23 bits of each phase as a fraction in [0, 1), as phaseFraction does.
inline Floats phaseFractions(Ints q) {
    return asFloats(shiftRight(q, 9) | broadcast(0x3F800000u)) - broadcast(1.0f);
}

}  // namespace orvel::ORVEL_LANES
