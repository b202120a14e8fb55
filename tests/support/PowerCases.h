// Cases for powRounded, shared by the native tests and the Windows checks.
#pragma once

namespace orvel::testing {

struct PowerCase {
    float x, y, expected;
};

// Exact powers, and powers of the speech reader's glide near a halfway point
// between two floats. 0x1.1c71c8p-4 ^ 0x1.38e38ep-1 is 0x1.914652ffafc4d...p-3
// (double and extended precision agree), a hair under the midpoint
// 0x1.914653p-3, so the correctly rounded float is 0x1.914652p-3; a
// single-precision pow that lands on the far side gives 0x1.914654p-3. The
// reader meets it with 5 of 72 frames left and weights 11 and 18. The second
// glide power, 0x1.dp-1 ^ 5, is one where glibc's single-precision pow gives
// 0x1.38f9aep-1.
inline constexpr PowerCase kPowerCases[] = {
    {0.25f, 0.5f, 0.5f},
    {0.5f, 3.0f, 0.125f},
    {0x1.e79e7ap-1f, 1.0f, 0x1.e79e7ap-1f},
    {0.75f, 0.0f, 1.0f},
    {0x1.1c71c8p-4f, 0x1.38e38ep-1f, 0x1.914652p-3f},
    {0x1.dp-1f, 5.0f, 0x1.38f9acp-1f},
};

}  // namespace orvel::testing
