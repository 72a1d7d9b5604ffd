/*
 * Writes, reads and deletes values in the current user's real Run key. The tests share one value
 * name per process, which is removed after each of them, so none starts with another's value.
 */
#include "native/run_key.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace corvane::native {
namespace {

using namespace std::string_literals;

// The real HKCU Run key of the test's Wine prefix, under a value name of this process's own.
class Win32RunKeyTest : public ::testing::Test {
 protected:
  // Runs after a failed test too; the error is ignored because a test may already have deleted the
  // value.
  void TearDown() override {
    ErrorCode ignored = 0;
    key_->DeleteValue(name_, ignored);
  }

  std::unique_ptr<RunKey> key_ = CreateRunKey();
  std::string name_ = "CorvaneVPN test " + std::to_string(GetCurrentProcessId());
};

TEST_F(Win32RunKeyTest, ValuesRoundTripByType) {
  struct Case {
    const char *label;
    RegistryValue value;
  };
  // The s suffix keeps the written \0 as part of the data, so the terminator must come back as
  // well. The last case is the number 1 in little-endian bytes.
  const Case cases[] = {
      {"command",
       {RegistryValueType::String,
        "\"C:\\Program Files\\CorvaneVPN\\CorvaneVPN.exe\" --startup\0"s}},
      {"non-ascii path", {RegistryValueType::String, "C:\\\xe7\x94\xa8\xe6\x88\xb7\\a.exe\0"s}},
      {"expand", {RegistryValueType::ExpandString, "%ProgramFiles%\\a.exe\0"s}},
      {"dword", {RegistryValueType::Dword, "\x01\x00\x00\x00"s}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ErrorCode error = 0;
    // Each case overwrites the one before, so the stored type has to change along with the data.
    ASSERT_TRUE(key_->SetValue(name_, c.value, error)) << error;
    const auto read = key_->QueryValue(name_, error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->type, c.value.type);
    EXPECT_EQ(read->data, c.value.data);
  }
}

TEST_F(Win32RunKeyTest, AnAbsentValueIsNotFound) {
  ErrorCode error = 0;
  ASSERT_TRUE(key_->SetValue(name_, {RegistryValueType::String, "a\0"s}, error));
  ASSERT_TRUE(key_->DeleteValue(name_, error));
  // Cleared so that the code checked below can only come from the next call.
  error = 0;
  EXPECT_FALSE(key_->QueryValue(name_, error).has_value());
  EXPECT_EQ(error, static_cast<ErrorCode>(ERROR_FILE_NOT_FOUND));
  error = 0;
  EXPECT_FALSE(key_->DeleteValue(name_, error));
  EXPECT_EQ(error, static_cast<ErrorCode>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Win32RunKeyTest, ASecondKeySeesTheFirstsValue) {
  ErrorCode error = 0;
  ASSERT_TRUE(key_->SetValue(name_, {RegistryValueType::String, "x\0"s}, error));
  const auto read = CreateRunKey()->QueryValue(name_, error);
  ASSERT_TRUE(read.has_value()) << error;
  EXPECT_EQ(read->data, "x\0"s);
}

}  // namespace
}  // namespace corvane::native
