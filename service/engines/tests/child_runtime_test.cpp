#include "service/engines/child_runtime.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "native/files.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"

namespace corvane::service {
namespace {

// lstat looks at a link itself, so a link in place of the file would not pass with its target's
// mode. The mask keeps the setuid, setgid and sticky bits beside the permissions.
mode_t ModeOf(const std::string &path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::string Read(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ChildRuntimeTest : public ::testing::Test {
 protected:
  ChildRuntimeTest() {
    environment_.Set("CORVANE_PROGRAM_DATA_DIR", root_.Child("data"));
    std::filesystem::create_directories(serviceFolder_);
    std::filesystem::create_directories(root_.Child("data"));
    for (const char *program : {"sing-box.exe", "xray.exe"}) {
      std::filesystem::copy_file(CORVANE_STAND_IN_ENGINE, serviceFolder_ + "/" + program);
    }
    context_.environment = &environment_;
    context_.serviceFolder = serviceFolder_;
    // An exit inside this window fails the start. The later-death test therefore keeps its child
    // alive for 1200 ms, well past these 500.
    context_.startupWatchMillis = 500;
  }

  std::string DataFolder(const std::string &engine) const {
    return root_.Child("data") + "/CorvaneVPN/" + engine;
  }

  // Polls the status until it changes from "connected" (5 s at most).
  std::string StatusAfterExit(ChildRuntimeState &runtime, const std::string &name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string status;
    do {
      status = DescribeChildRuntimeStatus(runtime, name);
      if (status != "connected") return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    // After the deadline the last status, still "connected", is returned, so the caller's
    // comparison fails and shows it.
    return status;
  }

  // Must stay the first member: serviceFolder_ is initialized from it, and being destroyed last it
  // outlives the rest of the fixture.
  native::TemporaryFolder root_;
  std::string serviceFolder_ = root_.Child("Service");
  native::MapEnvironment environment_;
  ChildRuntimeContext context_;
};

TEST_F(ChildRuntimeTest, InvalidPayloadsShareOneTextAndTheLimitItselfIsWritten) {
  std::string exact = R"({"standIn":{"exitCode":0},"pad":")";
  // The 2 reserves room for the closing quote and brace. The opening is 33 bytes, so the padding
  // is the limit less 35 and the document lands exactly on the limit.
  exact += std::string(kRuntimeConfigLimitBytes - exact.size() - 2, 'x') + "\"}";
  ASSERT_EQ(exact.size(), kRuntimeConfigLimitBytes);
  std::string configPath, logPath, error;
  ASSERT_TRUE(WriteProtectedRuntimeConfig(exact, "Sing-box", "sing-box.json", environment_,
                                          configPath, logPath, error))
      << error;
  EXPECT_EQ(configPath, DataFolder("Sing-box") + "/sing-box.json");
  EXPECT_EQ(logPath, DataFolder("Sing-box") + "/runtime.log");
  EXPECT_EQ(Read(configPath), exact);
  EXPECT_EQ(ModeOf(configPath), 0600u);
  EXPECT_EQ(ModeOf(DataFolder("Sing-box")), 0700u);
  EXPECT_FALSE(std::filesystem::exists(configPath + ".tmp"));

  // Empty, one byte over the limit, and a document with a NUL inside. The explicit length is what
  // carries that NUL, since construction from the pointer alone would stop there; 8 counts the
  // seven characters and the literal's terminator.
  const std::string invalid[] = {"", exact + " ", std::string("{\"a\":\0}", 8)};
  for (const auto &payload : invalid) {
    ChildRuntimeState runtime;
    EXPECT_FALSE(StartChildRuntime(runtime, SingBoxProgram(), payload, context_, error));
    EXPECT_EQ(error, "Tunnel runtime configuration size or content is invalid.");
    EXPECT_EQ(Read(configPath), exact) << "the previous document stays";
  }
}

TEST_F(ChildRuntimeTest, StartRunsTheProgramWithItsCommandLineAndLogsItsOutput) {
  struct Case {
    ChildEngineProgram engine;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {SingBoxProgram(),
       {"run", "-c", DataFolder("Sing-box") + "/sing-box.json", "--disable-color"}},
      {XrayProgram(), {"run", "-config", DataFolder("Xray") + "/xray.json"}},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.engine.engineName);
    ChildRuntimeState runtime;
    std::string error;
    ASSERT_TRUE(StartChildRuntime(runtime, item.engine, R"({"standIn":{"lines":["started"]}})",
                                  context_, error))
        << error;
    EXPECT_EQ(DescribeChildRuntimeStatus(runtime, item.engine.engineName), "connected");
    std::string expected = "argv: [" + serviceFolder_ + "/" + item.engine.programFile + "]";
    for (const auto &argument : item.arguments) expected += " [" + argument + "]";
    const std::string log = Read(DataFolder(item.engine.engineName) + "/runtime.log");
    EXPECT_EQ(log, expected + "\ncwd: " + serviceFolder_ + "\nstarted\n");
    EXPECT_EQ(ModeOf(DataFolder(item.engine.engineName) + "/runtime.log"), 0600u);
    StopChildRuntime(runtime);
    EXPECT_EQ(DescribeChildRuntimeStatus(runtime, item.engine.engineName), "disconnected");
  }
  EXPECT_EQ(BuildChildCommandLine("/s/sing-box.exe", SingBoxProgram(), "/d/sing-box.json"),
            "\"/s/sing-box.exe\" run -c \"/d/sing-box.json\" --disable-color");
  EXPECT_EQ(BuildChildCommandLine("/s/xray.exe", XrayProgram(), "/d/xray.json"),
            "\"/s/xray.exe\" run -config \"/d/xray.json\"");
}

TEST_F(ChildRuntimeTest, ExitDuringStartupReportsCodeAndLogTail) {
  struct Case {
    const char *document;
    std::string error;
  };
  // In the first case the blank last line is trimmed, so the tail ends at the FATAL text. With an
  // empty log the message stops after the code.
  const Case cases[] = {
      {R"({"standIn":{"echo":false,"lines":["FATAL bad outbound","  "],"exitCode":1}})",
       "Sing-box exited during startup with code 1. FATAL bad outbound"},
      {R"({"standIn":{"echo":false,"exitCode":1}})", "Sing-box exited during startup with code 1."},
  };
  for (const auto &item : cases) {
    ChildRuntimeState runtime;
    std::string error;
    EXPECT_FALSE(StartChildRuntime(runtime, SingBoxProgram(), item.document, context_, error));
    EXPECT_EQ(error, item.error);
    // A failed startup is told only through the returned error; the runtime itself keeps no error
    // state.
    EXPECT_EQ(DescribeChildRuntimeStatus(runtime, "Sing-box"), "disconnected");
  }
}

TEST_F(ChildRuntimeTest, LaterDeathIsReportedUntilStoppedAndRestartEmptiesTheLog) {
  ChildRuntimeState runtime;
  std::string error;
  ASSERT_TRUE(StartChildRuntime(
      runtime, SingBoxProgram(),
      R"({"standIn":{"echo":false,"lines":["tunnel up"],"exitAfterMs":1200,"exitCode":3}})",
      context_, error))
      << error;
  const std::string detail = "error\nSing-box stopped unexpectedly with exit code 3. tunnel up";
  EXPECT_EQ(StatusAfterExit(runtime, "Sing-box"), detail);
  EXPECT_EQ(DescribeChildRuntimeStatus(runtime, "Sing-box"), detail) << "held until a stop";

  // No stop comes between the death and this start. The log must then hold the second run alone,
  // which shows that it was emptied and not appended to.
  ASSERT_TRUE(StartChildRuntime(runtime, SingBoxProgram(),
                                R"({"standIn":{"echo":false,"lines":["second run"]}})", context_,
                                error));
  EXPECT_EQ(Read(DataFolder("Sing-box") + "/runtime.log"), "second run\n");
  const pid_t pid = runtime.process->Pid();
  ::kill(pid, SIGKILL);
  // The child was killed by a signal and returned no code of its own, so this pins the number
  // reported in its place.
  EXPECT_EQ(StatusAfterExit(runtime, "Sing-box"),
            "error\nSing-box stopped unexpectedly with exit code 3221225481. second run");
  StopChildRuntime(runtime);
  // A repeated stop finds no child and must leave the state as it is.
  StopChildRuntime(runtime);
  EXPECT_EQ(DescribeChildRuntimeStatus(runtime, "Sing-box"), "disconnected");
}

TEST_F(ChildRuntimeTest, StartStopsTheRunningChildAndStopEndsItsGroup) {
  ChildRuntimeState runtime;
  std::string error;
  ASSERT_TRUE(StartChildRuntime(runtime, SingBoxProgram(), R"({"standIn":{"echo":false}})",
                                context_, error));
  const pid_t first = runtime.process->Pid();
  ASSERT_TRUE(StartChildRuntime(runtime, SingBoxProgram(), R"({"standIn":{"echo":false}})",
                                context_, error));
  EXPECT_NE(runtime.process->Pid(), first);
  // Signal 0 delivers nothing and only probes for the process. It would still succeed on an exited
  // child that was not reaped, so this also requires the runtime to have waited for it.
  EXPECT_NE(::kill(first, 0), 0) << "the first child is gone";
  const pid_t second = runtime.process->Pid();
  StopChildRuntime(runtime);
  EXPECT_NE(::kill(second, 0), 0);
}

TEST_F(ChildRuntimeTest, MissingProgramIsNamedAfterTheConfigurationIsWritten) {
  std::filesystem::remove(serviceFolder_ + "/xray.exe");
  ChildRuntimeState runtime;
  std::string error;
  EXPECT_FALSE(StartChildRuntime(runtime, XrayProgram(), "{}", context_, error));
  EXPECT_EQ(error, "The installed Xray runtime is missing.");
  // The document is written before the program is looked for, so it remains after the failed
  // start.
  EXPECT_EQ(Read(DataFolder("Xray") + "/xray.json"), "{}");
}

TEST_F(ChildRuntimeTest, LogTailIsTheLast8192BytesWithoutTrailingBlanks) {
  const std::string path = root_.Child("tail.log");
  struct Case {
    std::string contents;
    std::string tail;
  };
  const std::string big = std::string(100, 'a') + std::string(8192, 'b');
  // The third case fixes the order of steps: the last 8192 bytes are taken first and include the
  // CR and LF, whose trimming leaves 8190. Trimming first would give 8192.
  const Case cases[] = {
      {"short line\r\n \n", "short line"},
      {big, std::string(8192, 'b')},
      {big + "\r\n", std::string(8190, 'b')},
      {"", ""},
  };
  for (const auto &item : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << item.contents;
    EXPECT_EQ(ReadFileTail(path), item.tail);
  }
  EXPECT_EQ(ReadFileTail(root_.Child("missing.log")), "");
}

// Gives the same assigned list on each poll, so an adapter that is absent at first stays absent
// until the wait gives up.
class FakeAdapters final : public native::AdapterTable {
 public:
  std::vector<native::AdapterEntry> ListAdapters() override { return list; }
  std::vector<native::AdapterEntry> list;
};

TEST_F(ChildRuntimeTest, XrayAdapterWaitSucceedsFailsOrReportsTheDeadEngine) {
  ChildRuntimeState runtime;
  std::string error;
  ASSERT_TRUE(
      StartChildRuntime(runtime, XrayProgram(), R"({"standIn":{"echo":false}})", context_, error));
  struct Case {
    const char *what;
    std::vector<native::AdapterEntry> adapters;
    bool found;
    int sleeps;
  };
  // A match needs the whole name, in any letter case, and a nonzero index. A match on the first
  // look costs no sleep, while a failed wait sleeps 30 times before it reports the missing
  // adapter.
  const Case cases[] = {
      {"present, any letter case", {{7, 7, "Corvane-Xray0", {}}}, true, 0},
      {"not numbered yet", {{7, 0, "corvane-xray0", {}}}, false, 30},
      {"other names", {{7, 7, "corvane-xray0 2", {}}, {8, 8, "CorvaneVPN", {}}}, false, 30},
  };
  for (const auto &item : cases) {
    FakeAdapters adapters;
    adapters.list = item.adapters;
    native::ManualClock clock;
    EXPECT_EQ(WaitForXrayAdapter(runtime, adapters, clock, error), item.found) << item.what;
    EXPECT_EQ(clock.SleepCount(), item.sleeps) << item.what;
    if (!item.found) {
      EXPECT_EQ(error, "Xray started but its corvane-xray0 adapter did not appear.");
    }
  }

  ::kill(runtime.process->Pid(), SIGKILL);
  // The death must be complete before the next wait begins. Otherwise that wait could still see a
  // live child and sleep, and the count of zero below would not hold.
  runtime.process->WaitForExit(5000);
  FakeAdapters none;
  native::ManualClock clock;
  EXPECT_FALSE(WaitForXrayAdapter(runtime, none, clock, error));
  // The status text becomes the error unchanged, with its leading "error" line.
  EXPECT_EQ(error, "error\nXray stopped unexpectedly with exit code 3221225481.");
  EXPECT_EQ(clock.SleepCount(), 0);
}

}  // namespace
}  // namespace corvane::service
