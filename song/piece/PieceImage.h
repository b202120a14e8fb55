// The song image compiled into every program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvel {

extern const uint8_t kPieceImage[];
extern const size_t kPieceImageSize;

}  // namespace orvel
