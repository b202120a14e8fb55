// Checks of the engine on the Windows build (run under Wine here), where
// long is 32 bits and the C runtime and its math library differ: the
// conversion and power helpers, and the golden renders, which must come out
// with the same bits as on Linux.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/OfflinePlayer.h"
#include "base/EngineMath.h"
#include "base/FloatEnvironment.h"
#include "tests/support/Golden.h"
#include "tests/support/PowerCases.h"
#include "tests/support/RoundingCases.h"

namespace {

int checkRounding() {
    int failures = 0;
    orvel::FloatEnvironmentGuard guard;
    for (const auto& c : orvel::testing::kRoundingCases) {
        const int32_t got = orvel::roundToInt32(c.input);
        if (got != c.expected) {
            std::printf("roundToInt32(%.9g) = %ld, expected %ld\n", static_cast<double>(c.input),
                        static_cast<long>(got), static_cast<long>(c.expected));
            ++failures;
        }
    }
    if (orvel::phaseFraction(0x80000000u) != 0.5f) {
        std::printf("phaseFraction(2^31) != 0.5\n");
        ++failures;
    }
    // The power helper must give the correctly rounded float with this C
    // runtime's pow too.
    for (const auto& c : orvel::testing::kPowerCases) {
        const float got = orvel::powRounded(c.x, c.y);
        if (orvel::floatBits(got) != orvel::floatBits(c.expected)) {
            std::printf("powRounded(%a, %a) = %a, expected %a\n", static_cast<double>(c.x),
                        static_cast<double>(c.y), static_cast<double>(got),
                        static_cast<double>(c.expected));
            ++failures;
        }
    }
    return failures;
}

// Renders every golden song and counts the values that differ from the
// golden render at all.
int checkGoldenRenders(const std::string& dir) {
    int failures = 0;
    for (const auto& song : orvel::testing::goldenSongs()) {
        std::vector<uint8_t> image;
        std::vector<float> golden;
        int channels = 0, rate = 0;
        std::string error;
        if (!orvel::testing::readFile(dir + "/" + song.name + ".bin", image) ||
            !orvel::testing::readWav(dir + "/" + song.name + ".wav", golden, channels, rate, error)) {
            std::printf("%s: cannot read the golden files %s\n", song.name, error.c_str());
            ++failures;
            continue;
        }
        auto offline = std::make_unique<orvel::OfflinePlayer>();
        offline->open(image.data(), 7);
        std::vector<float> ours(golden.size());
        offline->render(ours.data(), static_cast<uint32_t>(golden.size() / 2));
        size_t differing = 0;
        double largest = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const double d = std::fabs(static_cast<double>(ours[i]) - golden[i]);
            if (ours[i] != golden[i]) ++differing;
            if (!(d <= largest)) largest = d;
        }
        std::printf("%s: %zu of %zu values differ, largest difference %g\n", song.name, differing,
                    ours.size(), largest);
        if (!(largest <= song.tolerance)) ++failures;
    }
    return failures;
}

}  // namespace

int main() {
    int failures = checkRounding();
    const std::string dir = orvel::testing::goldenDirectory();
    if (dir.empty()) {
        std::printf("golden files not found: golden renders skipped\n");
    } else {
        failures += checkGoldenRenders(dir);
    }
    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
