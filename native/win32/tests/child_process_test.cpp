#include "native/child_process.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

#include "native/win32/command_line.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

std::string TestChild() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  return win32::Narrow(self.substr(0, self.find_last_of(L'\\') + 1)) +
         "corvane_win32_test_child.exe";
}

// A pipe whose write end a child gets as its output.
class OutputPipe {
 public:
  OutputPipe() { CreatePipe(&read_, &write_, nullptr, 0); }
  ~OutputPipe() {
    CloseWriteEnd();
    CloseHandle(read_);
  }
  NativeHandle WriteEnd() const { return reinterpret_cast<NativeHandle>(write_); }
  void CloseWriteEnd() {
    if (write_ != nullptr) CloseHandle(write_);
    write_ = nullptr;
  }
  // Everything up to the end: once every writer has closed.
  std::string ReadAll() {
    CloseWriteEnd();
    std::string text;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(read_, buffer, sizeof buffer, &got, nullptr) && got > 0)
      text.append(buffer, got);
    return text;
  }
  std::string ReadLine() {
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(read_, &c, 1, &got, nullptr) && got == 1 && c != '\n') line.push_back(c);
    return line;
  }

 private:
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

StartedChild Start(std::vector<std::string> words, NativeHandle output = kNoHandle) {
  words.insert(words.begin(), TestChild());
  ErrorCode error = 0;
  ChildProcessOptions options;
  options.arguments = std::move(words);
  options.output = output;
  auto started = StartChildProcess(options, error);
  EXPECT_TRUE(started.has_value()) << FormatWindowsError(error);
  return started ? std::move(*started) : StartedChild{};
}

bool Ended(DWORD processId) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

TEST(Win32ChildProcessTest, EveryWordReachesTheChildAsItWas) {
  const std::vector<std::string> words = {
      "plain",
      "two words",
      "",
      "a\"quote",
      "\"",
      "trailing\\",
      "trailing space\\",
      "\\\\server\\share\\x",
      "slashes\\\\\"then quote",
      "tab\there",
      "\xe7\x94\xa8\xe6\x88\xb7 \xd9\x85",
  };
  // The quoting alone, as the system's own reader splits it.
  std::vector<std::string> program = {"C:\\a b\\c.exe"};
  program.insert(program.end(), words.begin(), words.end());
  const auto line = win32::CommandLineOf(program);
  ASSERT_TRUE(line.has_value());
  int count = 0;
  wchar_t **split = CommandLineToArgvW(line->c_str(), &count);
  ASSERT_EQ(count, static_cast<int>(program.size()));
  for (int i = 0; i < count; ++i) EXPECT_EQ(win32::Narrow(split[i]), program[i]) << i;
  LocalFree(split);

  // And a real child.
  OutputPipe output;
  std::vector<std::string> arguments = {"args"};
  arguments.insert(arguments.end(), words.begin(), words.end());
  auto child = Start(arguments, output.WriteEnd());
  ASSERT_TRUE(child.process);
  std::string expected;
  for (const auto &word : words) expected += "[" + word + "]\n";
  EXPECT_EQ(output.ReadAll(), expected);
  EXPECT_TRUE(child.process->WaitForExit(10000));
  EXPECT_EQ(child.process->GetExitCode(), 0u);
}

TEST(Win32ChildProcessTest, WordsNoCommandLineCanCarryAreRefused) {
  ErrorCode error = 0;
  for (const auto &words : std::vector<std::vector<std::string>>{
           {},
           {""},
           {"C:\\a\"b.exe"},
           {TestChild(), std::string("nul\0inside", 10)},
       }) {
    ChildProcessOptions options;
    options.arguments = words;
    EXPECT_FALSE(StartChildProcess(options, error).has_value());
    EXPECT_EQ(error, static_cast<ErrorCode>(ERROR_INVALID_PARAMETER));
  }
  ChildProcessOptions missing;
  missing.arguments = {"C:\\nowhere\\missing.exe"};
  EXPECT_FALSE(StartChildProcess(missing, error).has_value());
  EXPECT_TRUE(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) << error;
}

TEST(Win32ChildProcessTest, ExitCodesWaitsAndTermination) {
  auto exits = Start({"exit", "7"});
  ASSERT_TRUE(exits.process);
  ASSERT_TRUE(exits.process->WaitForExit(10000));
  EXPECT_EQ(exits.process->GetExitCode(), 7u);
  EXPECT_FALSE(exits.process->Terminate(9));

  auto sleeps = Start({"sleep"});
  ASSERT_TRUE(sleeps.process);
  EXPECT_FALSE(sleeps.process->WaitForExit(50));
  EXPECT_EQ(sleeps.process->GetExitCode(), kStillActive);
  ASSERT_TRUE(sleeps.process->Terminate(0xC000013Au));
  ASSERT_TRUE(sleeps.process->WaitForExit(10000));
  EXPECT_EQ(sleeps.process->GetExitCode(), 0xC000013Au);
}

TEST(Win32ChildProcessTest, ClosingTheJobEndsTheChildAndItsChildren) {
  OutputPipe output;
  auto child = Start({"spawn"}, output.WriteEnd());
  ASSERT_TRUE(child.process);
  const std::string grandchild = output.ReadLine();
  ASSERT_FALSE(grandchild.empty());
  const DWORD grandchildId = static_cast<DWORD>(std::stoul(grandchild));
  const DWORD childId = child.process->Pid();
  EXPECT_FALSE(child.process->WaitForExit(0));

  child.job.reset();
  EXPECT_TRUE(child.process->WaitForExit(10000));
  EXPECT_TRUE(Ended(childId));
  EXPECT_TRUE(Ended(grandchildId));
}

TEST(Win32ChildProcessTest, AChildStillRunningWhenItsHandleGoesIsEnded) {
  auto child = Start({"sleep"});
  ASSERT_TRUE(child.process);
  const DWORD id = child.process->Pid();
  child.process.reset();
  EXPECT_TRUE(Ended(id));
}

}  // namespace
}  // namespace corvane::native
