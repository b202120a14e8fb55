// The encoder of packed song images (song/PackedImage.h describes the
// format): the same model as the decoder, driving the other half of the
// arithmetic coder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/PackModel.h"

namespace orvel {

// Packs the `size` bytes at `data` (at most kMaxPackedDecodedSize) with
// `work` as the model (initialised here), returning the whole packed image:
// header and coded stream.
std::vector<uint8_t> packImage(const uint8_t* data, size_t size, PackModel& work);

}  // namespace orvel
