# Writes a C++ source that holds the bytes of INPUT as the compiled-in song.
include(${CMAKE_CURRENT_LIST_DIR}/HexBytes.cmake)
orvel_hex_bytes(${INPUT} bytes size)
file(WRITE ${OUTPUT}
"// Generated from the song image at build time; do not edit.
#include \"song/piece/PieceImage.h\"

namespace orvel {

alignas(4) const uint8_t kPieceImage[] = {
    ${bytes}
};
const size_t kPieceImageSize = ${size};

}  // namespace orvel
")
