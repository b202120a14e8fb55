// Every instruction set gives the same bits: for an image validateSong
// accepts, the engine renders the first frames on the scalar path and on each
// vector path the processor has, and every sample must be identical. The
// vector paths lay voices, oscillators and effect stages out in lanes in
// ways that depend on the modes a song chooses; a hostile song reaches the
// combinations that crafted tests do not.
//
// Input: a song image, as for the song harness.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/SimdPath.h"
#include "song/SongValidator.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr uint32_t kFrames = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel;
    std::string error;
    if (!validateSong(data, size, error)) return 0;

    const SimdPath widest = widestSimdPath();
    useSimdPath(SimdPath::scalar);
    std::vector<float> scalar;
    fuzz::renderChecked(data, kFrames, 1024, &scalar);
    for (SimdPath path : {SimdPath::sse2, SimdPath::avx2}) {
        if (static_cast<int>(path) > static_cast<int>(widest)) continue;
        useSimdPath(path);
        std::vector<float> lanes;
        fuzz::renderChecked(data, kFrames, 1024, &lanes);
        if (std::memcmp(scalar.data(), lanes.data(), scalar.size() * sizeof(float)) != 0) {
            size_t i = 0;
            while (std::memcmp(&scalar[i], &lanes[i], sizeof(float)) == 0) ++i;
            fuzz::fail("a vector path renders other bits than the scalar code",
                       std::string(simdPathName(path)) + ", frame " + std::to_string(i / 2) +
                           (i % 2 ? " right" : " left"));
        }
    }
    useSimdPath(widest);
    return 0;
}
