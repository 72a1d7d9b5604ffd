/*
 * Checks how error codes become text: known codes give the system's message, and others a numbered
 * fallback. The expected strings are the C library's English ones.
 */
#include "native/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace corvane::native {
namespace {

struct ErrorCase {
  ErrorCode code;
  const char *expected;
};

class FormatWindowsErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FormatWindowsErrorTest, RendersSystemTextOrFallback) {
  EXPECT_EQ(FormatWindowsError(GetParam().code), GetParam().expected);
}

// Codes 0 and 9999 have no system text, so both take the fallback. The last two are 2^31 and 2^32
// - 1, which a signed 32-bit conversion would print with a minus sign.
INSTANTIATE_TEST_SUITE_P(Codes, FormatWindowsErrorTest,
                         ::testing::Values(ErrorCase{EACCES, "Permission denied"},
                                           ErrorCase{ENOENT, "No such file or directory"},
                                           ErrorCase{0, "Windows error 0"},
                                           ErrorCase{9999, "Windows error 9999"},
                                           // Large codes are unsigned, never negative.
                                           ErrorCase{2147483648u, "Windows error 2147483648"},
                                           ErrorCase{4294967295u, "Windows error 4294967295"}),
                         [](const auto &info) { return "Code" + std::to_string(info.param.code); });

TEST(SystemErrorMessageTest, UnknownCodesHaveNoText) {
  EXPECT_FALSE(SystemErrorMessage(9999).has_value());
  EXPECT_FALSE(SystemErrorMessage(0).has_value());
  // Asserted, because the next line dereferences the optional.
  ASSERT_TRUE(SystemErrorMessage(EPIPE).has_value());
  EXPECT_EQ(*SystemErrorMessage(EPIPE), "Broken pipe");
}

TEST(SystemErrorMessageTest, LastErrorCodeReadsErrno) {
  // Nothing may run between this and the read, since other calls can overwrite errno.
  errno = ETIMEDOUT;
  EXPECT_EQ(LastErrorCode(), static_cast<ErrorCode>(ETIMEDOUT));
}

}  // namespace
}  // namespace corvane::native
