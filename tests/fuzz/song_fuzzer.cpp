// Song images from outside: validateSong on arbitrary bytes, and for every
// image it accepts, the parser, the sequencer and the engine over the first
// quarter second, which must render only finite values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "song/Song.h"
#include "song/SongValidator.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel;
    std::string error;
    if (!validateSong(data, size, error)) {
        if (error.empty()) fuzz::fail("validateSong rejected an image without an error");
        return 0;
    }
    SongIndex index{};
    if (!parseSong(data, index)) fuzz::fail("an image validateSong accepted does not parse");
    fuzz::renderChecked(data, fuzz::kRenderFrames, 1024);
    return 0;
}
