# Writes a C++ source that holds the text of INPUT as the character array
# NAME (ended by a zero byte, which NAMESize does not count), in namespace
# orvel.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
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
