// Checks of the engine on the Windows build (run under Wine here), where
// long is 32 bits and the C runtime and its math library differ: the
// conversion and power helpers, and the golden renders, which must come out
// with the same bits as on Linux. Built with the player's size profile, it
// also takes the piece the way the player does (unpacked from the packed
// bytes the player carries) and renders it against the native build's
// render, given as the first argument.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/OfflinePlayer.h"
#include "base/EngineMath.h"
#include "base/FloatEnvironment.h"
#include "base/SimdPath.h"
#include "tests/support/Golden.h"
#include "tests/support/PowerCases.h"
#include "tests/support/RoundingCases.h"

#if defined(ORVEL_PIECE_CHECK)
#include <cstring>

#include "song/piece/PackedPiece.h"
#include "song/piece/PieceImage.h"
#endif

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

// Renders every golden song, in odd chunk sizes as the native test does, and
// counts the songs whose render does not have the golden render's bits.
int checkGoldenRenders(const std::string& dir) {
    constexpr int kRate = 44100;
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
        if (channels != 2 || rate != kRate) {
            std::printf("%s: golden render has %d channels at %d Hz\n", song.name, channels, rate);
            ++failures;
            continue;
        }
        auto offline = std::make_unique<orvel::OfflinePlayer>();
        if (!offline->open(image.data(), 7)) {
            std::printf("%s: the song does not open\n", song.name);
            ++failures;
            continue;
        }
        const uint32_t frames = static_cast<uint32_t>(std::nearbyint(song.seconds * kRate));
        std::vector<float> ours(2 * size_t{frames});
        for (uint32_t done = 0, n = 1; done < frames; done += n, n = n * 3 % 1999 + 1) {
            n = std::min(n, frames - done);
            offline->render(ours.data() + 2 * done, n);
        }
        const std::string difference = orvel::testing::compareRenderBits(ours, golden, kRate);
        if (difference.empty()) {
            std::printf("%s: %zu values, all with the golden bits\n", song.name, ours.size());
        } else {
            std::printf("%s: %s\n", song.name, difference.c_str());
            ++failures;
        }
    }
    return failures;
}

#if defined(ORVEL_PIECE_CHECK)
// The piece as the player has it: the unpacked bytes are the compiled song
// image, and its render (reproducible mode, seed 0, the player's 175 s, in
// odd chunk sizes) has the bits of the native orvel-render's.
int checkPiece(const char* referencePath) {
    const char* error = "";
    const uint8_t* piece = orvel::unpackPiece(&error);
    if (!piece) {
        std::printf("piece: does not unpack: %s\n", error);
        return 1;
    }
    if (std::memcmp(piece, orvel::kPieceImage, orvel::kPieceImageSize) != 0) {
        std::printf("piece: the unpacked bytes differ from the compiled song image\n");
        return 1;
    }
    std::vector<float> reference;
    int channels = 0, rate = 0;
    std::string readError;
    if (!orvel::testing::readWav(referencePath, reference, channels, rate, readError) || channels != 2) {
        std::printf("piece: cannot read the reference render %s: %s\n", referencePath, readError.c_str());
        return 1;
    }
    auto offline = std::make_unique<orvel::OfflinePlayer>();
    if (!offline->open(piece, 0)) {
        std::printf("piece: the unpacked song does not open\n");
        return 1;
    }
    const uint32_t frames = static_cast<uint32_t>(reference.size() / 2);
    std::vector<float> ours(2 * size_t{frames});
    for (uint32_t done = 0, n = 1; done < frames; done += n, n = n * 7 % 4099 + 1) {
        n = std::min(n, frames - done);
        offline->render(ours.data() + 2 * done, n);
    }
    const std::string difference = orvel::testing::compareRenderBits(ours, reference, rate, "player", "native");
    if (!difference.empty()) {
        std::printf("piece: %s\n", difference.c_str());
        return 1;
    }
    std::printf("piece: unpacked from %zu to %zu bytes; %zu values, all with the native render's bits\n",
                orvel::kPiecePackedSize, orvel::kPieceImageSize, ours.size());
    return 0;
}
#endif

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    // The golden renders run on this path (ORVEL_SIMD may choose a narrower one).
    std::printf("voice path: %s\n", orvel::simdPathName(orvel::activeSimdPath()));
    int failures = checkRounding();
#if defined(ORVEL_PIECE_CHECK)
    if (argc < 2) {
        std::printf("usage: orvel_windows_checks PIECE_REFERENCE.wav\n");
        return 2;
    }
    failures += checkPiece(argv[1]);
#endif
    const std::string dir = orvel::testing::goldenDirectory();
    bool skipped = false;
    if (!dir.empty()) {
        failures += checkGoldenRenders(dir);
    } else {
        // Under CI the golden files must be there; elsewhere they may be absent.
        std::printf("%s\n", orvel::testing::missingGoldenMessage().c_str());
        if (orvel::testing::goldenFilesRequired()) {
            ++failures;
        } else {
            skipped = true;
        }
    }
    if (failures) {
        std::printf("FAILED: %d failure(s)\n", failures);
        return 1;
    }
    if (skipped) {
        // 77 tells ctest that the golden renders were skipped.
        std::printf("passed, with the golden renders skipped\n");
        return 77;
    }
    std::printf("passed: 0 failure(s)\n");
    return 0;
}
