# Writes a C++ source that holds the bytes of the packed song PACKED as
# kPiecePacked, and the buffer the player unpacks it into, as long as the
# song image IMAGE.
include(${CMAKE_CURRENT_LIST_DIR}/HexBytes.cmake)
orvel_hex_bytes(${PACKED} bytes size)
file(SIZE ${IMAGE} imageSize)
file(WRITE ${OUTPUT}
"// Generated from the packed song at build time; do not edit.
#include \"song/piece/PackedPiece.h\"

namespace orvel {

const uint8_t kPiecePacked[] = {
    ${bytes}
};
const size_t kPiecePackedSize = ${size};

alignas(4) uint8_t gPieceBuffer[${imageSize}];
extern const size_t kPieceBufferSize;
const size_t kPieceBufferSize = ${imageSize};

}  // namespace orvel
")
