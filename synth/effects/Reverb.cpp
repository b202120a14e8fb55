#include "synth/effects/Reverb.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/EngineMath.h"

namespace orvel {

namespace {

// Base gains of combs 1..4 and allpasses 1..2: about e^(-L * 0.0000261) for
// the left line length L, so that every line decays at the same rate per sample.
constexpr float kBaseGain[6] = {0.9663845896720886f, 0.9581863880157471f, 0.9537839293479919f,
                                0.9509331583976746f, 0.9942600727081299f, 0.9980447292327881f};

constexpr float kSmallestNormal = 1.17549435e-38f;  // 2^-126

// 1 when `v` is nonzero and below the smallest normal float, else 0: an
// integer, so that the per-sample checks combine with a branch-free `|`.
inline int isSubnormal(float v) { return std::fabs(v) < kSmallestNormal && v != 0.0f; }

// One side's six lines with their positions and lengths.
struct SideLines {
    float* line[6];
    int32_t* position;
    const int32_t* length;
    float* comb;
    float* highPass;
};

// Runs one side over the frame, adding into every second value of out.
// Returns true when any value it wrote was subnormal.
inline bool processSide(const Reverb& r, const SideLines& side, const float* send, float* out, int n) {
    const float g1 = r.gains[0], g2 = r.gains[1], g3 = r.gains[2], g4 = r.gains[3];
    const float ap1 = r.gains[4], ap2 = r.gains[5];
    const float inGain = r.inputGain, damp = r.damping, cut = r.lowCut;
    float* const c1 = side.line[0];
    float* const c2 = side.line[1];
    float* const c3 = side.line[2];
    float* const c4 = side.line[3];
    float* const a1 = side.line[4];
    float* const a2 = side.line[5];
    const int32_t n1 = side.length[0], n2 = side.length[1], n3 = side.length[2];
    const int32_t n4 = side.length[3], n5 = side.length[4], n6 = side.length[5];
    int32_t p1 = side.position[0], p2 = side.position[1], p3 = side.position[2];
    int32_t p4 = side.position[3], p5 = side.position[4], p6 = side.position[5];
    float s1 = side.comb[0], s2 = side.comb[1], s3 = side.comb[2], s4 = side.comb[3];
    float h = *side.highPass;
    bool subnormal = false;

    for (int i = 0; i < n; ++i) {
        const float x = send[i] * inGain;
        // The combs take the input with alternating signs: their outputs cancel
        // until the first feedback returns from the shortest line.
        s1 = s1 + damp * (g1 * c1[p1] + x - s1);
        c1[p1] = s1;
        if (++p1 == n1) p1 = 0;
        s2 = s2 + damp * (g2 * c2[p2] - x - s2);
        c2[p2] = s2;
        if (++p2 == n2) p2 = 0;
        s3 = s3 + damp * (g3 * c3[p3] + x - s3);
        c3[p3] = s3;
        if (++p3 == n3) p3 = 0;
        s4 = s4 + damp * (g4 * c4[p4] - x - s4);
        c4[p4] = s4;
        if (++p4 == n4) p4 = 0;
        float c = s1 + s2 + s3 + s4;

        float z = a1[p5];
        const float w1 = c + ap1 * z;
        a1[p5] = w1;
        c = z - ap1 * w1;
        if (++p5 == n5) p5 = 0;
        z = a2[p6];
        const float w2 = c + ap2 * z;
        a2[p6] = w2;
        c = z - ap2 * w2;
        if (++p6 == n6) p6 = 0;

        h = h + cut * (c - h);
        const float mixed = out[2 * i] + (c - h);
        out[2 * i] = mixed;

        subnormal |= isSubnormal(s1) | isSubnormal(s2) | isSubnormal(s3) | isSubnormal(s4) |
                     isSubnormal(w1) | isSubnormal(w2) | isSubnormal(h) | isSubnormal(mixed);
    }

    side.position[0] = p1, side.position[1] = p2, side.position[2] = p3;
    side.position[3] = p4, side.position[4] = p5, side.position[5] = p6;
    side.comb[0] = s1, side.comb[1] = s2, side.comb[2] = s3, side.comb[3] = s4;
    *side.highPass = h;
    return subnormal;
}

}  // namespace

// init and the subnormal guard clear the record (or its tail) with memset,
// which is only sound for a trivially copyable type.
static_assert(std::is_trivially_copyable_v<Reverb>);

void Reverb::init() { std::memset(this, 0, sizeof *this); }

void Reverb::set(const float* params, float rateScale) {
    const float q = 64.0f / (params[0] + 1.0f);
    const float t = q * q * rateScale;
    // The logarithm of a base gain is formed in double precision and rounded
    // once, so that it does not depend on the library's single-precision log2.
    for (int k = 0; k < 6; ++k) {
        const float baseLog = static_cast<float>(std::log2(static_cast<double>(kBaseGain[k])));
        gains[k] = exp2Remembered(gainPowers[k], t * baseLog);
    }
    damping = params[1] / 128.0f * rateScale;
    const float c = params[2] / 128.0f;
    const float c2 = c * c;
    lowCut = c2 * c2 * rateScale;
    inputGain = params[3] / 128.0f;
}

void Reverb::process(const float* send, float* mix, int n, ReverbSides lanes) {
    const SideLines left = {{leftComb1, leftComb2, leftComb3, leftComb4, leftAllpass1, leftAllpass2},
                            positions, kReverbLineLength, combState, &highPassState[0]};
    const SideLines right = {{rightComb1, rightComb2, rightComb3, rightComb4, rightAllpass1, rightAllpass2},
                             positions + 6, kReverbLineLength + 6, combState + 4, &highPassState[1]};
    bool subnormal;
    if (lanes) {
        subnormal = lanes(*this, send, mix, n);
    } else {
        // The sides share nothing but the input and the settings, so each runs
        // over the whole frame in turn.
        const bool leftSubnormal = processSide(*this, left, send, mix, n);
        const bool rightSubnormal = processSide(*this, right, send, mix + 1, n);
        subnormal = leftSubnormal || rightSubnormal;
    }

    // Once the tail reaches subnormal values, clear it between frames rather
    // than let the slow subnormal arithmetic run on.
    if (subnormal) {
        std::memset(positions, 0,
                    reinterpret_cast<char*>(this + 1) - reinterpret_cast<char*>(positions));
    }
}

}  // namespace orvel
