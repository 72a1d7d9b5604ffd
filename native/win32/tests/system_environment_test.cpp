/*
 * Checks that ProcessEnvironment hands back Windows environment variables as whole UTF-8 strings
 * and tells an empty value from a missing one. Values are set through the wide Win32 call and read
 * back by the code under test.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "native/environment.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

class Win32EnvironmentTest : public ::testing::Test {
 protected:
  // A null value deletes the variable, so what one test sets cannot reach the next test in the
  // same process.
  void TearDown() override { SetEnvironmentVariableW(kName, nullptr); }
  static constexpr wchar_t kName[] = L"CORVANE_WIN32_ENVIRONMENT_TEST";
};

TEST_F(Win32EnvironmentTest, ReadsValuesWholeInUtf8) {
  struct Case {
    const char *label;
    std::string value;
  };
  const Case cases[] = {
      {"plain", "C:\\ProgramData"},
      // Outside the ANSI code page: a user folder in Chinese and in Arabic.
      {"chinese", "C:\\Users\\\xe7\x94\xa8\xe6\x88\xb7"},
      {"arabic", "C:\\Users\\\xd9\x85\xd8\xb3\xd8\xaa\xd8\xae\xd8\xaf\xd9\x85"},
      // Longer than the first buffer.
      {"long", std::string(5000, 'x')},
      {"empty", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(SetEnvironmentVariableW(kName, win32::Widen(c.value).c_str()));
    const auto read = ProcessEnvironment().Get("CORVANE_WIN32_ENVIRONMENT_TEST");
    // The "empty" case matters here: a variable set to nothing still has to count as present.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.value);
  }
}

TEST_F(Win32EnvironmentTest, AnUnsetVariableIsAbsent) {
  SetEnvironmentVariableW(kName, nullptr);
  EXPECT_FALSE(ProcessEnvironment().Get("CORVANE_WIN32_ENVIRONMENT_TEST").has_value());
}

}  // namespace
}  // namespace corvane::native
