// The failure reasons of the output: texts and codes into a fixed buffer,
// always terminated, never past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/FailureText.h"

namespace orvel {
namespace {

struct FailureCase {
    uint32_t size;
    uint32_t code;
    const char* expected;
};

class FailureTextCases : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTextCases, WritesTheStepAndCodeCutToTheBuffer) {
    const FailureCase c = GetParam();
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    FailureText::into(buffer, c.size).add("Lock").add(" failed (").addHex(c.code).add(")");
    EXPECT_STREQ(buffer, c.expected);
    // Nothing beyond the given size is touched.
    for (uint32_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, FailureTextCases,
                         ::testing::Values(FailureCase{64, 0x88780096u, "Lock failed (0x88780096)"},
                                           FailureCase{64, 0, "Lock failed (0x00000000)"},
                                           FailureCase{64, 0xFFFFFFFFu, "Lock failed (0xFFFFFFFF)"},
                                           FailureCase{25, 0xABCDEF01u, "Lock failed (0xABCDEF01)"},
                                           FailureCase{16, 0x12345678u, "Lock failed (0x"},
                                           FailureCase{5, 0x1u, "Lock"},
                                           FailureCase{1, 0x1u, ""}));

}  // namespace
}  // namespace orvel
