// Cases for roundToInt32, shared by the native tests and the Windows checks.
#pragma once

#include <cstdint>
#include <limits>

namespace orvel::testing {

struct RoundingCase {
    float input;
    int32_t expected;
};

inline constexpr RoundingCase kRoundingCases[] = {
    {0.0f, 0},
    {-0.0f, 0},
    {0.5f, 0},            // ties go to even
    {1.5f, 2},
    {2.5f, 2},
    {-0.5f, 0},
    {-1.5f, -2},
    {-2.5f, -2},
    {0.49999997f, 0},
    {1.0000001f, 1},
    {127.5f, 128},
    {128.5f, 128},
    {2147483520.0f, 2147483520},      // largest float below 2^31
    {2147483648.0f, INT32_MIN},       // 2^31 is out of range
    {-2147483648.0f, INT32_MIN},      // -2^31 itself is representable
    {-2147483904.0f, INT32_MIN},      // below the range
    {4294967296.0f, INT32_MIN},
    {std::numeric_limits<float>::infinity(), INT32_MIN},
    {-std::numeric_limits<float>::infinity(), INT32_MIN},
    {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
    {1e-45f, 0},                      // subnormal
};

}  // namespace orvel::testing
