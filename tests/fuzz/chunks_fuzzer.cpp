// The render does not depend on how it is split into calls: for an image
// validateSong accepts, one call and calls of fuzzer-chosen sizes give the
// same bits.
//
// Input: one byte n (taken modulo 16), n bytes of chunk sizes, then the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "song/SongValidator.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr uint32_t kFrames = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel;
    if (size < 1) return 0;
    const size_t n = data[0] % 16;
    if (size < 1 + n) return 0;
    // Sizes 1..2049 frames, small ones more likely: byte b gives b * b / 32 + 1.
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < n; ++i) sizes.push_back(uint32_t{data[1 + i]} * data[1 + i] / 32 + 1);
    if (sizes.empty()) sizes.push_back(1);
    const uint8_t* image = data + 1 + n;
    const size_t imageSize = size - 1 - n;
    std::string error;
    if (!validateSong(image, imageSize, error)) return 0;

    std::vector<float> whole;
    fuzz::renderChecked(image, kFrames, kFrames, &whole, 0);

    OfflinePlayer& p = fuzz::player(1);
    if (!p.open(image, 1)) fuzz::fail("an image validateSong accepted does not open");
    std::vector<float> split(2 * static_cast<size_t>(kFrames));
    for (uint32_t done = 0, k = 0; done < kFrames; k = (k + 1) % sizes.size()) {
        const uint32_t c = std::min(sizes[k], kFrames - done);
        p.render(split.data() + 2 * static_cast<size_t>(done), c);
        done += c;
    }
    if (std::memcmp(whole.data(), split.data(), whole.size() * sizeof(float)) != 0) {
        size_t i = 0;
        while (std::memcmp(&whole[i], &split[i], sizeof(float)) == 0) ++i;
        fuzz::fail("a render split into calls differs from the render in one call",
                   "sample " + std::to_string(i));
    }
    return 0;
}
