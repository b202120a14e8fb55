// The bass boost of several channels side by side in the channel lanes: the
// same operations as BassBoost::process on each lane, for the files built
// per instruction set.
#pragma once

#include "base/RateConstants.h"
#include "synth/effects/BassBoost.h"
#include "synth/effects/ChannelFrameLanes.h"

namespace orvel::ORVEL_LANES {

// G vectors of channels through the bass boost at once: their recursions
// are independent, so they overlap. Lanes past count hold a silent channel
// (zero coefficients and history) on a scratch buffer.
template <int G>
void boostGroup(BassBoost* const* units, float* const* buffers, int count, int n) {
    BassBoost silent{};
    alignas(32) float scratch[2 * kMaxFrame];
    if (count < G * kChannelsPerVector) {
        for (int i = 0; i < 2 * n; ++i) scratch[i] = 0.0f;
    }
    BassBoost* u[G * kChannelsPerVector];
    float* b[G * kChannelsPerVector];
    for (int k = 0; k < G * kChannelsPerVector; ++k) {
        u[k] = k < count ? units[k] : &silent;
        b[k] = k < count ? buffers[k] : scratch;
    }
    Floats b0[G], b1[G], b2[G], a1[G], a2[G], x1[G], x2[G], y1[G], y2[G];
    for (int g = 0; g < G; ++g) {
        BassBoost* const* v = u + g * kChannelsPerVector;
        b0[g] = perLane([&](int k, int) { return v[k]->b0; });
        b1[g] = perLane([&](int k, int) { return v[k]->b1; });
        b2[g] = perLane([&](int k, int) { return v[k]->b2; });
        a1[g] = perLane([&](int k, int) { return v[k]->a1; });
        a2[g] = perLane([&](int k, int) { return v[k]->a2; });
        x1[g] = perLane([&](int k, int s) { return s ? v[k]->x1Right : v[k]->x1Left; });
        x2[g] = perLane([&](int k, int s) { return s ? v[k]->x2Right : v[k]->x2Left; });
        y1[g] = perLane([&](int k, int s) { return s ? v[k]->y1Right : v[k]->y1Left; });
        y2[g] = perLane([&](int k, int s) { return s ? v[k]->y2Right : v[k]->y2Left; });
    }
    for (int i = 0; i < n; ++i) {
        for (int g = 0; g < G; ++g) {
            float* const* frames = b + g * kChannelsPerVector;
            const Floats x = loadFrames(frames, 2 * i);
            const Floats y = b0[g] * x + b1[g] * x1[g] + b2[g] * x2[g] - a1[g] * y1[g] - a2[g] * y2[g];
            x2[g] = x1[g];
            x1[g] = x;
            y2[g] = y1[g];
            y1[g] = y;
            storeFrames(frames, 2 * i, y);
        }
    }
    for (int g = 0; g < G; ++g) {
        BassBoost* const* v = u + g * kChannelsPerVector;
        const int used = count - g * kChannelsPerVector;
        const auto keep = [&](float BassBoost::*left, float BassBoost::*right) {
            return [&, left, right](int k, int s, float value) {
                if (k < used) v[k]->*(s ? right : left) = value;
            };
        };
        fromLanes(x1[g], keep(&BassBoost::x1Left, &BassBoost::x1Right));
        fromLanes(x2[g], keep(&BassBoost::x2Left, &BassBoost::x2Right));
        fromLanes(y1[g], keep(&BassBoost::y1Left, &BassBoost::y1Right));
        fromLanes(y2[g], keep(&BassBoost::y2Left, &BassBoost::y2Right));
    }
}

}  // namespace orvel::ORVEL_LANES
