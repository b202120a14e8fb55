# Writes a C++ source that holds the text of INPUT as the character array
# NAME (ended by a zero byte, which NAMESize does not count), in namespace
# orvel.
include(${CMAKE_CURRENT_LIST_DIR}/HexBytes.cmake)
orvel_hex_bytes(${INPUT} bytes size)
file(WRITE ${OUTPUT}
"// Generated from ${INPUT} at build time; do not edit.
#include <cstddef>

namespace orvel {

extern const char ${NAME}[];
extern const size_t ${NAME}Size;
const char ${NAME}[] = {
    ${bytes}0
};
const size_t ${NAME}Size = ${size};

}  // namespace orvel
")
