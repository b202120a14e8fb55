# Writes a C++ source that holds the bytes of INPUT as the compiled-in song.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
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
