// The service binary from the outside: started as the manager service in a
// private root and spoken to with raw bytes on its pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "native/environment.h"
#include "native/files.h"
#include "native/network_adapter_class.h"
#include "native/paths.h"
#include "native/recording/map_environment.h"
#include "native/service_control.h"
#include "service/client_authorization.h"
#include "service/manager_service.h"
#include "service/testing/service_process.h"
#include "service/tests/pipe_test_client.h"
#include "service/utf16.h"

namespace corvane::service {
namespace {

using testing::Exchange;
using testing::HeaderOnly;
using testing::ParseReply;
using testing::RawPipeClient;
using testing::RequestBytes;
using SteadyClock = std::chrono::steady_clock;

// Status codes as they stand in a reply header. A rejection is about the request's form or its
// caller; a failure is a command that was accepted but could not be carried out, such as a
// WireGuard start without a key.
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kRejected = 1;
constexpr std::uint32_t kFailed = 2;

// Gives each test a service process of its own, so state left by one case, such as an armed kill
// switch, cannot reach the next. The ASSERT in SetUp keeps the test body from running when the
// service does not start.
class ServiceBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.Start()); }

  testing::ServiceProcess service_;
};

// A frame header is four little-endian 32-bit fields: magic, version, code and payload length. The
// ping carries code 1 and length 0; the reply carries code 0 and length 5, so it is 16 + 5 = 21
// bytes. The explicit lengths are needed because the literals contain NUL bytes.
TEST_F(ServiceBinaryTest, GreetsAndRepliesToAPingWithTheExactBytes) {
  RawPipeClient client(service_.PipePath());
  // Reads the greeting alone and marks the client as greeted, so ReceiveAll below returns the
  // reply bytes untouched.
  EXPECT_EQ(client.Receive(16),
            std::string("\x54\x4E\x56\x43\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16));
  client.SendUnprompted(
      std::string("\x54\x4E\x56\x43\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00", 16));
  // ReceiveAll goes on until the service closes the connection, so the comparison also shows that
  // nothing follows the reply.
  EXPECT_EQ(client.ReceiveAll(),
            std::string("\x54\x4E\x56\x43\x01\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00"
                        "ready",
                        21));
}

TEST_F(ServiceBinaryTest, LargestPayloadPassesAndOneMoreIsRefusedUnread) {
  EXPECT_EQ(Exchange(service_.PipePath(), RequestBytes(1, std::string(131072, 'p'))).text, "ready");

  // Only the header goes out; the refusal must not wait for the payload (the
  // service would otherwise wait its 15-second read limit).
  RawPipeClient client(service_.PipePath());
  // Announces 131073 bytes, one over the 128 KiB limit, and sends none of them.
  client.Send(HeaderOnly(1, 131073));
  const auto start = SteadyClock::now();
  const auto reply = ParseReply(client.ReceiveAll());
  // Five seconds lies well below both the service's 15-second read limit and the client's own
  // 10-second receive limit, so a service that waited for the payload fails here.
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(reply.status, kRejected);
  EXPECT_EQ(reply.text, "Invalid manager request.");
}

// One request and the exact reply it must get. The name becomes part of the test's name, so it has
// to be unique and made of letters, digits or underscores.
struct CommandCase {
  const char *name;
  std::uint32_t command;
  std::string payload;
  std::uint32_t status;
  std::string text;
};

class ServiceCommandTest : public ServiceBinaryTest,
                           public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ServiceCommandTest, FollowsThePayloadRules) {
  const auto reply =
      Exchange(service_.PipePath(), RequestBytes(GetParam().command, GetParam().payload));
  // A reply shorter than a header leaves valid false, so this stops the test before default fields
  // are compared.
  ASSERT_TRUE(reply.valid);
  EXPECT_EQ(reply.status, GetParam().status);
  EXPECT_EQ(reply.text, GetParam().text);
  // ParseReply cuts the text at the announced length, so extra bytes would show up here and not in
  // the text comparison.
  EXPECT_EQ(reply.trailing, 0u);
}

// The payload rules differ by command: ping and WireGuard status ignore a payload, while the stop
// requests and the other status requests refuse one. Command 14 takes exactly one character, so
// even "1" with a line feed is refused. Codes 0 and 16 lie on either side of the codes used here.
INSTANTIATE_TEST_SUITE_P(
    Commands, ServiceCommandTest,
    ::testing::Values(CommandCase{"UnknownZero", 0, "", kRejected, "Unknown manager command."},
                      CommandCase{"UnknownSixteen", 16, "", kRejected, "Unknown manager command."},
                      CommandCase{"PingWithPayload", 1, "ignored", kOk, "ready"},
                      CommandCase{"WireGuardStartIncomplete", 2, "[Interface]", kFailed,
                                  "WireGuard configuration is missing PrivateKey."},
                      CommandCase{"WireGuardStop", 3, "", kOk, "stopped"},
                      CommandCase{"WireGuardStopWithPayload", 3, "x", kRejected,
                                  "Stop request must not contain a payload."},
                      CommandCase{"WireGuardStatusWithPayload", 4, "x", kOk, "stopped"},
                      CommandCase{"OpenVpnStopWithPayload", 6, "x", kRejected,
                                  "OpenVPN stop request must not contain a payload."},
                      CommandCase{"OpenVpnStatus", 7, "", kOk, "disconnected"},
                      CommandCase{"OpenVpnStatusWithPayload", 7, "x", kRejected,
                                  "OpenVPN status request must not contain a payload."},
                      CommandCase{"SingBoxStopWithPayload", 9, "x", kRejected,
                                  "Sing-box stop request must not contain a payload."},
                      CommandCase{"SingBoxStatusWithPayload", 10, "x", kRejected,
                                  "Sing-box status request must not contain a payload."},
                      CommandCase{"XrayStopWithPayload", 12, "x", kRejected,
                                  "Xray stop request must not contain a payload."},
                      CommandCase{"XrayStatusWithPayload", 13, "x", kRejected,
                                  "Xray status request must not contain a payload."},
                      CommandCase{"KillSwitchOn", 14, "1", kOk, "armed"},
                      CommandCase{"KillSwitchOff", 14, "0", kOk, "disarmed"},
                      CommandCase{"KillSwitchLineFeed", 14, "1\n", kRejected,
                                  "Kill switch request must be \"1\" or \"0\"."},
                      CommandCase{"KillSwitchTrue", 14, "true", kRejected,
                                  "Kill switch request must be \"1\" or \"0\"."},
                      CommandCase{"KillSwitchEmpty", 14, "", kRejected,
                                  "Kill switch request must be \"1\" or \"0\"."},
                      CommandCase{"KillSwitchStatus", 15, "", kOk, "absent"},
                      CommandCase{"KillSwitchStatusWithPayload", 15, "x", kRejected,
                                  "Kill switch status request must not contain a payload."}),
    [](const auto &info) { return std::string(info.param.name); });

// Registering another program while the service runs makes this test process the wrong caller.
// ReceiveAll is called without a Send before it, so the refusal cannot depend on any request
// bytes.
TEST_F(ServiceBinaryTest, UnregisteredCallerIsRefusedWithoutWritingAnything) {
  ASSERT_TRUE(service_.Register("/bin/sh"));
  RawPipeClient client(service_.PipePath());
  const auto reply = ParseReply(client.ReceiveAll());
  EXPECT_EQ(reply.status, kRejected);
  EXPECT_EQ(reply.text, kCallerMismatchText);
}

// The registered app opens the connection and hands it on; whoever writes
// the request on it is not the process that was checked.
struct HandOverCase {
  // The forked copy runs the same program file as the registered app, so a check of the program's
  // path alone would let it through. The other case replaces the child with a different program
  // that inherits the connection.
  const char *name;
  bool execsAnotherProgram;
};

class HandedOverConnectionTest : public ServiceBinaryTest,
                                 public ::testing::WithParamInterface<HandOverCase> {};

// The parent opens the connection, the child writes on it, and what the child receives comes back
// to the parent through an ordinary pipe to be parsed there.
TEST_P(HandedOverConnectionTest, IsRefused) {
  RawPipeClient connection(service_.PipePath());
  ASSERT_TRUE(connection.Connected());
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on both paths, so it never returns into the test framework or
  // runs the destructors of objects it shares with the parent by copy.
  if (child == 0) {
    ::close(output[0]);
    // The client's socket is opened close-on-exec, so that flag is cleared first or the new
    // program would find the descriptor closed. Its standard output becomes the pipe to the
    // parent. If the exec fails, exit code 127 reaches the parent's status check.
    if (GetParam().execsAnotherProgram) {
      ::dup2(output[1], STDOUT_FILENO);
      ::fcntl(connection.Fd(), F_SETFD, 0);
      const std::string attacker = testing::PipeAttackerBinary();
      const std::string fd = std::to_string(connection.Fd());
      ::execl(attacker.c_str(), attacker.c_str(), "write-fd", fd.c_str(), nullptr);
      ::_exit(127);
    }
    // Send's result can be ignored: when a refusal arrives in place of the greeting, the client
    // keeps those bytes and ReceiveAll returns them.
    connection.Send(RequestBytes(1, ""));
    const std::string reply = connection.ReceiveAll();
    ::write(output[1], reply.data(), reply.size());
    ::_exit(0);
  }
  ::close(output[1]);
  std::string bytes;
  char buffer[4096];
  // Ends at end of file, which comes only when every write end is closed; the parent therefore
  // closes its own copy first. Reading before waitpid also keeps the child from blocking on a full
  // pipe.
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The other program may have written before or after the greeting.
  if (bytes.starts_with(RawPipeClient::GreetingBytes())) bytes.erase(0, 16);
  const auto reply = ParseReply(bytes);
  EXPECT_EQ(reply.status, kRejected);
  // A different text from the one an unregistered program gets: here the connection was opened by
  // the registered app, but the writer is another process.
  EXPECT_EQ(reply.text, kCallerUnresolvedText);
  // The app's own connections are served as before.
  EXPECT_EQ(Exchange(service_.PipePath(), RequestBytes(1, "")).text, "ready");
}

INSTANTIATE_TEST_SUITE_P(Writers, HandedOverConnectionTest,
                         ::testing::Values(HandOverCase{"AnotherProgram", true},
                                           HandOverCase{"ForkedCopyOfTheApp", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The bytes function receives the resolved path of this test program and returns the whole content
// of the registration file.
struct RegistrationCase {
  const char *name;
  std::string (*bytes)(const std::string &self);
  const char *text;
};

class ServiceRegistrationTest : public ServiceBinaryTest,
                                public ::testing::WithParamInterface<RegistrationCase> {};

// The file is replaced after the service has started and without a restart, so the reply can
// follow the new content only if the service reads it again.
TEST_P(ServiceRegistrationTest, IsReadOnEveryConnection) {
  const std::string file = native::CombinePath(service_.ServiceFolder(), kRegistrationFileName);
  std::string self;
  // The path is resolved to its final form because the Exact case must match what the service
  // finds for its caller.
  ASSERT_TRUE(native::ResolveFinalPath(native::GetModuleFilePath(), self));
  std::error_code error;
  ASSERT_TRUE(native::WriteFileAtomically(file, GetParam().bytes(self), error));
  const auto reply = Exchange(service_.PipePath(), RequestBytes(1, ""));
  EXPECT_EQ(reply.text, GetParam().text);
}

// The content is compared whole, so a trailing line break makes it a different path. An odd size
// cannot be UTF-16, whose units are two bytes. The UTF-8 case avoids that branch by padding: a
// path of 35 bytes gets a "/" and becomes 36 bytes, or 18 units, which decode to some other text.
INSTANTIATE_TEST_SUITE_P(
    Files, ServiceRegistrationTest,
    ::testing::Values(
        RegistrationCase{"Exact", [](const std::string &s) { return *EncodeUtf16Le(s); }, "ready"},
        RegistrationCase{"TrailingCrLf",
                         [](const std::string &s) { return *EncodeUtf16Le(s + "\r\n"); },
                         kCallerMismatchText},
        // An even count of ASCII bytes reads as UTF-16 text, just not this path.
        RegistrationCase{"Utf8InsteadOfUtf16",
                         [](const std::string &s) { return s.size() % 2 == 0 ? s : s + "/"; },
                         kCallerMismatchText},
        RegistrationCase{"OddSize", [](const std::string &s) { return *EncodeUtf16Le(s) + "x"; },
                         kRegistrationInvalidText},
        RegistrationCase{"Empty", [](const std::string &) { return std::string(); },
                         kRegistrationInvalidText}),
    [](const auto &info) { return std::string(info.param.name); });

// A missing file gets the same refusal as an empty or odd-sized one; the lack of a registration
// never lets a caller in.
TEST_F(ServiceBinaryTest, MissingRegistrationRefuses) {
  std::error_code error;
  ASSERT_TRUE(native::RemoveFile(
      native::CombinePath(service_.ServiceFolder(), kRegistrationFileName), error));
  EXPECT_EQ(Exchange(service_.PipePath(), RequestBytes(1, "")).text, kRegistrationInvalidText);
}

// Holds three connections at different stages of a request: nothing sent, 6 of the 16 header bytes
// sent, and a full header whose one announced payload byte never comes.
TEST_F(ServiceBinaryTest, TermStopsPromptlyAndAnswersRequestsInFlight) {
  RawPipeClient silent(service_.PipePath());
  RawPipeClient halfHeader(service_.PipePath());
  halfHeader.Send(HeaderOnly(1, 0).substr(0, 6));
  RawPipeClient halfPayload(service_.PipePath());
  halfPayload.Send(HeaderOnly(14, 1));
  // One exchange after them, so all three are being served.
  ASSERT_EQ(Exchange(service_.PipePath(), RequestBytes(1, "")).text, "ready");

  const auto start = SteadyClock::now();
  service_.Signal(SIGTERM);
  // This client never called Send, so the greeting is still unread and ReceiveAll strips it before
  // the refusal is parsed.
  EXPECT_EQ(ParseReply(silent.ReceiveAll()).text, "Invalid manager request.");
  EXPECT_EQ(ParseReply(halfHeader.ReceiveAll()).text, "Invalid manager request.");
  // The header was complete here, so the answer names an incomplete request instead of an invalid
  // one.
  EXPECT_EQ(ParseReply(halfPayload.ReceiveAll()).text, "Incomplete manager request.");
  EXPECT_EQ(service_.WaitForExit(std::chrono::seconds(10)), 0);
  // Less than the 15-second read limit, so the stop signal must have cut the pending reads short
  // instead of letting them run out.
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(5));
  // The service also removes its socket file on the way out.
  EXPECT_EQ(native::GetPathKind(service_.PipePath()), native::PathKind::Missing);
}

TEST_F(ServiceBinaryTest, SecondServiceLeavesTheRunningOneAlone) {
  testing::ServiceProcess other;
  // Not the same root: a second instance on another pipe runs side by side.
  ASSERT_TRUE(other.Start());
  // Stopping one instance must not take away the other's pipe, which the ping below confirms.
  EXPECT_EQ(other.Stop(), 0);
  EXPECT_EQ(Exchange(service_.PipePath(), RequestBytes(1, "")).text, "ready");
}

// The adapter the service holds is the driver's, seen machine-wide: another
// process's adapter list has it while the service runs and not once it ends.
TEST(ServiceWintunTest, AdapterIsListedByOtherProcessesWhileTheServiceRuns) {
  testing::ServiceProcess service;
  std::error_code error;
  // Written before Start, so the library's file name is already in the service's folder when the
  // service comes up.
  ASSERT_TRUE(native::WriteFileAtomically(
      native::CombinePath(service.ServiceFolder(), native::kWintunLibraryFileName), "", error));
  // Points this process's adapter class at the program data folder under the service's root, so
  // that both work from the same place.
  const native::MapEnvironment environment(
      {{"CORVANE_PROGRAM_DATA_DIR", native::CombinePath(service.Root(), "ProgramData")}});
  auto adapters = native::CreateSystemNetworkAdapterClass(environment);
  // Joins name and GUID of each Wintun entry, so one comparison checks that there is exactly one
  // adapter and that both values are right.
  auto wintuns = [&] {
    std::vector<std::string> found;
    for (const auto &entry : adapters->ListEntries()) {
      if (entry.componentId == native::kWintunComponentId) found.push_back(entry.name + entry.guid);
    }
    return found;
  };
  // The baseline before the start: without it, an adapter already listed could pass for the
  // service's.
  EXPECT_TRUE(wintuns().empty());
  ASSERT_TRUE(service.Start());
  EXPECT_EQ(wintuns(),
            std::vector<std::string>{std::string(kWintunAdapterName) + kWintunAdapterGuid});
  EXPECT_EQ(service.Stop(), 0);
  EXPECT_TRUE(wintuns().empty());
}

// The service manager starts the binary detached; the binary's service host
// reports to it and takes its stop control.
TEST(ServiceManagerTest, StartsReportsAndStopsTheManagerService) {
  // Supplies only paths and environment here; its Start is not called, because the service manager
  // has to launch the binary.
  testing::ServiceProcess layout;
  // Each entry has the form NAME=value and is split at the first equals sign, so a value may
  // contain others. The variables are set before the service control is created, so that it and
  // what it starts can see them.
  for (const auto &variable : layout.Environment()) {
    const auto equals = variable.find('=');
    ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
  }
  auto services = native::CreateServiceControl();
  native::ServiceConfig config;
  config.name = "CorvaneVPNService";
  config.binaryPath = layout.Binary();
  config.arguments = {"/manager-service"};
  native::ErrorCode error = 0;
  ASSERT_TRUE(services->CreateService(config, error)) << error;
  ASSERT_TRUE(services->StartService("CorvaneVPNService", error)) << error;

  // Polls every 5 ms for up to 10 seconds, since a start or stop request can return before the
  // state is reached. A failed query counts as not there yet. On timeout it records a failure and
  // returns the last status, because a fatal ASSERT cannot be used in a lambda that returns a
  // value.
  auto waitFor = [&](native::ServiceState state) {
    const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
    native::ServiceStatus status;
    while (SteadyClock::now() < deadline) {
      if (services->QueryServiceStatus("CorvaneVPNService", status, error) &&
          status.state == state) {
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "state " << static_cast<int>(state) << " not reached";
    return status;
  };
  const auto running = waitFor(native::ServiceState::Running);
  // Equality, not a bit test: the service must accept the stop control and no other.
  EXPECT_EQ(running.controlsAccepted, native::kServiceAcceptStop);
  EXPECT_GT(running.processId, 0u);
  // The Running state alone does not show that the pipe is served, so a ping goes through it as
  // well.
  EXPECT_EQ(Exchange(layout.PipePath(), RequestBytes(1, "")).text, "ready");

  ASSERT_TRUE(services->StopService("CorvaneVPNService", error)) << error;
  const auto stopped = waitFor(native::ServiceState::Stopped);
  // Zero means the service reported a clean end to the manager, not just that its process went
  // away.
  EXPECT_EQ(stopped.exitCode, 0u);
  // Takes the variables out again so that later tests in this process do not inherit them.
  for (const auto &variable : layout.Environment()) {
    ::unsetenv(variable.substr(0, variable.find('=')).c_str());
  }
}

}  // namespace
}  // namespace corvane::service
