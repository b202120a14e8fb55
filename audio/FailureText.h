// Writes a one-line failure reason into a caller's fixed buffer, always
// terminated and cut at the buffer's end. The output's failures need only
// texts and 32-bit codes in hexadecimal, so the small player carries no
// formatted-printing runtime for them.
#pragma once

#include <cstdint>

namespace orvel {

struct FailureText {
    char* at;   // the terminating zero written so far
    char* end;  // the buffer's last byte

    // Starts an empty text in buffer (size bytes, at least 1).
    static FailureText into(char* buffer, uint32_t size) {
        buffer[0] = 0;
        return {buffer, buffer + size - 1};
    }
    FailureText& add(const char* text) {
        while (*text && at < end) *at++ = *text++;
        *at = 0;
        return *this;
    }
    // "0x" and eight upper-case hexadecimal digits.
    FailureText& addHex(uint32_t value) {
        char digits[11] = "0x";
        for (int i = 0; i < 8; ++i) digits[2 + i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 15];
        digits[10] = 0;
        return add(digits);
    }
};

}  // namespace orvel
