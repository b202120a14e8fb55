// The scale of the engine's parameters: every patch and global byte reaches
// a unit as a float on 0..128, the byte plus its modulation.
#pragma once

namespace orvel {

// One step of the parameter scale; multiplying by it is exact, the same bits
// as dividing by 128.
constexpr float kOne128th = 1.0f / 128.0f;

}  // namespace orvel
