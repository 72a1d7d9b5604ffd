#include "native/error_text.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace corvane::native {
namespace {

// The codes the service and the plugin report most: the system's own text, one line.
TEST(Win32ErrorTextTest, KnownCodesReadTheSystemTextOnOneLine) {
  for (const ErrorCode code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SEM_TIMEOUT,
                               ERROR_PIPE_BUSY, ERROR_SERVICE_ALREADY_RUNNING}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(SystemErrorMessage(code).has_value());
    const std::string text = FormatWindowsError(code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(text.back(), ' ');
  }
}

TEST(Win32ErrorTextTest, CodesWithoutTextFallBackToTheNumber) {
  EXPECT_FALSE(SystemErrorMessage(0).has_value());
  EXPECT_EQ(FormatWindowsError(0), "Windows error 0");
  // Far outside every system message table; large codes stay unsigned.
  EXPECT_EQ(FormatWindowsError(0x2FFFFFFFu), "Windows error 805306367");
}

TEST(Win32ErrorTextTest, LastErrorCodeReadsTheThreadsLastError) {
  SetLastError(ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(LastErrorCode(), static_cast<ErrorCode>(ERROR_PIPE_NOT_CONNECTED));
}

}  // namespace
}  // namespace corvane::native
