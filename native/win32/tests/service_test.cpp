/*
 * Drives the service control against the system's real service manager, using a small service
 * program that stands beside the test's own. A TestService prepares a configuration and cleans up
 * afterwards, but the test itself must call CreateService before the manager knows the service.
 * The service runs in another process and reports through a marker file whose text the tests read.
 * Starting and stopping take time after the call returns, so the tests poll for the state they
 * need.
 */
#include "native/service_control.h"

#include <windows.h>
// After windows.h.
#include "native/win32/service_macros.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "native/pipe_client.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

std::string Beside(const char *program) {
  wchar_t path[MAX_PATH];
  std::wstring self(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
  return win32::Narrow(self.substr(0, self.find_last_of(L'\\') + 1)) + program;
}

std::string UniqueName(const char *prefix) {
  static std::atomic<int> counter{0};
  return std::string(prefix) + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter++);
}

// Only builds the path and creates nothing. GetTempPathW ends its result with a backslash, so the
// name can follow directly.
std::string TempFile(const std::string &name) {
  wchar_t folder[MAX_PATH];
  return win32::Narrow(std::wstring(folder, GetTempPathW(MAX_PATH, folder))) + name;
}

// A file that is missing or cannot be opened reads as empty text, so a caller polling for a word
// simply tries again.
std::string ReadText(const std::string &path) {
  std::string text;
  FILE *file = _wfopen(win32::Widen(path).c_str(), L"rb");
  if (file == nullptr) return text;
  char buffer[256];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

// Runs a command line to its end, at most 50 s (Wine is slow to tell a program started by
// hand that it is no service); its exit code, else 1000.
DWORD RunToEnd(std::wstring line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // The line is taken by value because CreateProcessW may write into the buffer it is given.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return 1000;
  }
  CloseHandle(started.hThread);
  DWORD code = 1000;
  if (WaitForSingleObject(started.hProcess, 50000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(started.hProcess, &code);
  } else {
    // code keeps its 1000 here, so a program that ran out of time looks the same to the caller as
    // one that never started.
    TerminateProcess(started.hProcess, 1000);
    WaitForSingleObject(started.hProcess, INFINITE);
  }
  CloseHandle(started.hProcess);
  return code;
}

// Leaves no service behind, whatever the test did.
class TestService {
 public:
  // marker_ is declared before config_ and is set before this body runs, so it can go into the
  // arguments. The service is told its own name and where to leave its marker.
  TestService() : services_(CreateServiceControl()) {
    config_.name = UniqueName("CorvaneTestService-");
    // Display names are unique too, among tests running at once.
    config_.displayName = "CorvaneVPN test service " + config_.name;
    config_.description = "Started and stopped by the Win32 service tests.";
    config_.binaryPath = Beside("corvane_win32_test_service.exe");
    config_.arguments = {config_.name, marker_};
    config_.restartDelaysMillis = {5000, 30000};
  }
  // A running service that is deleted is only marked and stays until it ends, so it is stopped and
  // waited for first. If the test has already deleted it, or never created it, the calls fail and
  // their errors are ignored. The marker goes last because the service may still write to it while
  // stopping.
  ~TestService() {
    ErrorCode error = 0;
    ServiceStatus status;
    if (services_->QueryServiceStatus(config_.name, status, error) &&
        status.state != ServiceState::Stopped) {
      services_->StopService(config_.name, error);
      WaitFor(ServiceState::Stopped);
    }
    services_->DeleteService(config_.name, error);
    DeleteFileW(win32::Widen(marker_).c_str());
  }

  // The state reached within 30 s, or the last one read.
  ServiceStatus WaitFor(ServiceState state) {
    ServiceStatus status;
    const ULONGLONG giveUp = GetTickCount64() + 30000;
    ErrorCode error = 0;
    // A failed query ends the wait as well, so callers must check the returned state and not
    // assume it was reached.
    while (services_->QueryServiceStatus(config_.name, status, error) && status.state != state &&
           GetTickCount64() < giveUp) {
      Sleep(20);
    }
    return status;
  }

  ServiceControl &Services() { return *services_; }
  const ServiceConfig &Config() const { return config_; }
  const std::string &Marker() const { return marker_; }

 private:
  std::unique_ptr<ServiceControl> services_;
  // Must stay above config_, as members are set in the order they are declared.
  const std::string marker_ = TempFile(UniqueName("corvane-service-") + ".txt");
  ServiceConfig config_;
};

TEST(Win32ServiceTest, TheServiceManagerInstallsStartsStopsAndDeletesTheService) {
  TestService test;
  ServiceControl &services = test.Services();
  const ServiceConfig &config = test.Config();
  ErrorCode error = 0;
  ASSERT_TRUE(services.CreateService(config, error)) << FormatWindowsError(error);
  // The name is taken now. Checking both the number and the constant ties the project's constant
  // to the system's code; the start and the missing service below are checked the same way.
  EXPECT_FALSE(services.CreateService(config, error));
  EXPECT_EQ(error, 1073u);
  EXPECT_EQ(error, kServiceExists);

  ServiceConfig read;
  ASSERT_TRUE(services.QueryServiceConfig(config.name, read, error)) << FormatWindowsError(error);
  EXPECT_EQ(read.binaryPath, config.binaryPath);
  EXPECT_EQ(read.arguments, config.arguments);
  EXPECT_EQ(read.displayName, config.displayName);
  EXPECT_EQ(read.description, config.description);
  // The test's configuration names no start type, so this is the default: the service starts only
  // when asked.
  EXPECT_EQ(read.startType, ServiceStartType::Demand);

  ServiceStatus status;
  ASSERT_TRUE(services.QueryServiceStatus(config.name, status, error));
  EXPECT_EQ(status.state, ServiceState::Stopped);
  // A service that is not running has nothing to receive the control, and the manager answers
  // 1062.
  EXPECT_FALSE(services.StopService(config.name, error));
  EXPECT_EQ(error, 1062u);

  ASSERT_TRUE(services.StartService(config.name, error)) << FormatWindowsError(error);
  status = test.WaitFor(ServiceState::Running);
  ASSERT_EQ(status.state, ServiceState::Running);
  EXPECT_EQ(status.controlsAccepted, kServiceAcceptStop);
  EXPECT_NE(status.processId, 0u);
  EXPECT_FALSE(services.StartService(config.name, error));
  EXPECT_EQ(error, 1056u);
  EXPECT_EQ(error, kServiceAlreadyRunning);

  // The stop control reaches the service's handler, which ends it.
  ASSERT_TRUE(services.StopService(config.name, error)) << FormatWindowsError(error);
  status = test.WaitFor(ServiceState::Stopped);
  EXPECT_EQ(status.state, ServiceState::Stopped);
  EXPECT_EQ(status.exitCode, 0u);
  // Written by the service itself, which shows that it ended through its own code and was not just
  // reported as stopped.
  EXPECT_EQ(ReadText(test.Marker()), "stopped");

  ASSERT_TRUE(services.DeleteService(config.name, error)) << FormatWindowsError(error);
  // The service had already stopped, so the deletion takes effect at once and the name is unknown
  // again.
  EXPECT_FALSE(services.QueryServiceStatus(config.name, status, error));
  EXPECT_EQ(error, 1060u);
  EXPECT_EQ(error, kServiceDoesNotExist);
}

TEST(Win32ServiceTest, TheStartedServiceServesTheRegisteredProgramOnItsPipe) {
  TestService test;
  ServiceConfig config = test.Config();
  const std::string pipe = "\\\\.\\pipe\\" + config.name;
  const std::string registered = Beside("corvane_win32_pipe_client.exe");
  // These follow the service's name and marker path: the mode, the pipe to serve and the full path
  // of the one program it should accept.
  config.arguments.insert(config.arguments.end(), {"serve", pipe, registered});
  ErrorCode error = 0;
  ASSERT_TRUE(test.Services().CreateService(config, error)) << FormatWindowsError(error);
  ASSERT_TRUE(test.Services().StartService(config.name, error)) << FormatWindowsError(error);
  ASSERT_EQ(test.WaitFor(ServiceState::Running).state, ServiceState::Running);
  // The Running state alone does not say that the pipe is up, so the test also waits for the
  // service's own word in the marker file. The same deadline bounds the opening below.
  const ULONGLONG giveUp = GetTickCount64() + 30000;
  while (ReadText(test.Marker()) != "running" && GetTickCount64() < giveUp) Sleep(20);
  ASSERT_EQ(ReadText(test.Marker()), "running");

  // This test's own program is not the registered one.
  SystemPipeConnector connector;
  std::unique_ptr<PipeClientConnection> client;
  // Only a busy pipe is tried again. Any other failure leaves the loop at once with client still
  // null, which the assertion then reports.
  while (connector.Open(pipe, client, error) == PipeOpenResult::Busy && GetTickCount64() < giveUp) {
    Sleep(10);
  }
  ASSERT_NE(client, nullptr) << FormatWindowsError(error);
  char answer[7] = {};
  ASSERT_TRUE(client->ReadExact(answer, 6, error)) << FormatWindowsError(error);
  EXPECT_STREQ(answer, "refuse");
  // Closes this connection so the service can turn to the next caller; the program started below
  // retries its open until the pipe has room.
  client.reset();

  // The registered program is served.
  EXPECT_EQ(
      RunToEnd(L"\"" + win32::Widen(registered) + L"\" \"" + win32::Widen(pipe) + L"\" served"),
      0u);

  ASSERT_TRUE(test.Services().StopService(config.name, error)) << FormatWindowsError(error);
  EXPECT_EQ(test.WaitFor(ServiceState::Stopped).state, ServiceState::Stopped);
  EXPECT_EQ(ReadText(test.Marker()), "stopped");
}

TEST(Win32ServiceTest, AChangedConfigurationIsWhatTheManagerKeeps) {
  TestService test;
  ErrorCode error = 0;
  ASSERT_TRUE(test.Services().CreateService(test.Config(), error)) << FormatWindowsError(error);
  ServiceConfig changed = test.Config();
  // The manager keeps program and arguments as one command line, so the blanks and quotes must
  // survive being joined and split again.
  changed.arguments.push_back("a word with blanks and \"quotes\"");
  changed.startType = ServiceStartType::Disabled;
  changed.description = "changed";
  // An empty list must remove the restarts set at creation, not leave them as they were.
  changed.restartDelaysMillis.clear();
  ASSERT_TRUE(test.Services().ChangeServiceConfig(changed, error)) << FormatWindowsError(error);
  ServiceConfig read;
  ASSERT_TRUE(test.Services().QueryServiceConfig(changed.name, read, error));
  EXPECT_EQ(read.arguments, changed.arguments);
  EXPECT_EQ(read.startType, ServiceStartType::Disabled);
  EXPECT_EQ(read.description, "changed");
  EXPECT_TRUE(read.restartDelaysMillis.empty());
}

TEST(Win32ServiceTest, RestartsAfterACrashAreKeptWithTheService) {
  TestService test;
  ErrorCode error = 0;
  ASSERT_TRUE(test.Services().CreateService(test.Config(), error)) << FormatWindowsError(error);
  ServiceConfig read;
  ASSERT_TRUE(test.Services().QueryServiceConfig(test.Config().name, read, error));
  // Wine's ntdll exports this function and Windows' does not, so an empty list is excused under
  // Wine only and still fails the test on Windows.
  if (read.restartDelaysMillis.empty() &&
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    GTEST_SKIP() << "Wine's service manager keeps no failure actions; the restarts after a "
                    "crash need a Windows machine";
  }
  EXPECT_EQ(read.restartDelaysMillis, test.Config().restartDelaysMillis);
}

TEST(Win32ServiceTest, EveryCallOnAnUnknownServiceSaysItDoesNotExist) {
  auto services = CreateServiceControl();
  const std::string name = UniqueName("CorvaneMissing-");
  ServiceConfig config;
  config.name = name;
  config.binaryPath = "C:\\missing.exe";
  ServiceStatus status;
  ErrorCode error = 0;
  // The calls run while this list is filled, in the order written, and are checked afterwards, so
  // one unexpected success does not keep the others from being tried.
  const struct {
    const char *what;
    bool done;
  } calls[] = {
      {"query status", services->QueryServiceStatus(name, status, error)},
      {"start", services->StartService(name, error)},
      {"stop", services->StopService(name, error)},
      {"delete", services->DeleteService(name, error)},
      {"change", services->ChangeServiceConfig(config, error)},
      {"query config", services->QueryServiceConfig(name, config, error)},
  };
  for (const auto &call : calls) EXPECT_FALSE(call.done) << call.what;
  EXPECT_EQ(error, kServiceDoesNotExist);
}

TEST(Win32ServiceHostTest, StartedByHandTheServiceRunsInTheConsole) {
  const std::string marker = TempFile(UniqueName("corvane-console-") + ".txt");
  // The last word asks for the console run. An exit code of 1000 would mean that the program did
  // not start or had not ended after 50 s.
  EXPECT_EQ(RunToEnd(L"\"" + win32::Widen(Beside("corvane_win32_test_service.exe")) +
                     L"\" CorvaneConsole \"" + win32::Widen(marker) + L"\" console"),
            0u);
  EXPECT_EQ(ReadText(marker), "console");
  DeleteFileW(win32::Widen(marker).c_str());
}

}  // namespace
}  // namespace corvane::native
