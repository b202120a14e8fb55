// Checks of the platform-sensitive engine helpers, run on the Windows build
// (under Wine here), where long is 32 bits and the C runtime differs.
#include <cstdio>

#include "synth/EngineMath.h"
#include "synth/FloatEnvironment.h"
#include "tests/support/RoundingCases.h"

int main() {
    int failures = 0;
    {
        orvel::FloatEnvironmentGuard guard;
        for (const auto& c : orvel::testing::kRoundingCases) {
            const int32_t got = orvel::roundToInt32(c.input);
            if (got != c.expected) {
                std::printf("roundToInt32(%.9g) = %ld, expected %ld\n", static_cast<double>(c.input),
                            static_cast<long>(got), static_cast<long>(c.expected));
                ++failures;
            }
        }
    }
    if (orvel::phaseFraction(0x80000000u) != 0.5f) {
        std::printf("phaseFraction(2^31) != 0.5\n");
        ++failures;
    }
    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
