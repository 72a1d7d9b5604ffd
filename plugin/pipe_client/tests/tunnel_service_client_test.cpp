/*
 * Tests how TunnelServiceClient opens the pipe, waits for a greeting, sends a framed request and
 * judges the reply. TunnelServiceClientTest talks to a real service process; the other client
 * tests use a ScriptedServer that sends fixed bytes, so that broken, refused and silent exchanges
 * can be produced at will. Outside the flood test, the deadline for opening runs on a ManualClock
 * and costs no real time, while the limit on an exchange is real time. The last tests check error
 * texts and need no pipe.
 */
#include "plugin/pipe_client/tunnel_service_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "native/pipe.h"
#include "native/pipe_client.h"
#include "native/pipe_server.h"
#include "native/recording/manual_clock.h"
#include "native/temporary_folder.h"
#include "service/client_authorization.h"
#include "service/testing/service_process.h"

namespace corvane::plugin {
namespace {

using manager_pipe::ManagerCommand;

// Counts opens and can stand in for errors the real pipe cannot show here.
class CountingConnector final : public native::PipeConnector {
 public:
  // Counted before anything else, so failed attempts show up in `opens` too. With `failWith` set,
  // the real pipe is not touched.
  native::PipeOpenResult Open(const std::string &path,
                              std::unique_ptr<native::PipeClientConnection> &connection,
                              native::ErrorCode &error) override {
    ++opens;
    if (failWith != 0) {
      error = failWith;
      return native::PipeOpenResult::Failed;
    }
    return real.Open(path, connection, error);
  }
  native::SystemPipeConnector real;
  std::atomic<int> opens{0};
  native::ErrorCode failWith = 0;
};

// Against the real service binary.
class TunnelServiceClientTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a service
  // that did not start.
  void SetUp() override { ASSERT_TRUE(service_.Start()); }

  service::testing::ServiceProcess service_;
  CountingConnector connector_;
  native::ManualClock clock_;
  // Declared last because it is built from the three members above. The path is taken here, before
  // SetUp starts the service.
  TunnelServiceClient client_{connector_, clock_, service_.PipePath()};
};

TEST_F(TunnelServiceClientTest, PingsAndReportsTheReplyTexts) {
  std::string error;
  EXPECT_TRUE(client_.PingTunnelService(error, kStatusOpenDeadlineMillis)) << error;
  EXPECT_TRUE(client_.EnsureTunnelServiceReady(error)) << error;

  std::string reply;
  // On success the service's text lands in `reply`: the state for a status request, "armed" once
  // the kill switch is set with the payload "1".
  EXPECT_TRUE(client_.SendTunnelServiceRequest(ManagerCommand::OpenVpnStatus, "", &reply, error,
                                               kStatusOpenDeadlineMillis));
  EXPECT_EQ(reply, "disconnected");
  EXPECT_TRUE(client_.SendTunnelServiceRequest(ManagerCommand::KillSwitchSet, "1", &reply, error,
                                               kStartOpenDeadlineMillis));
  EXPECT_EQ(reply, "armed");
}

TEST_F(TunnelServiceClientTest, RejectedAndFailedRepliesCarryTheirText) {
  std::string reply;
  std::string error;
  bool answered = false;
  // The stop request takes no payload, so "x" is refused. The call returns false just as it does
  // for an unreachable service; `answered` tells the two apart.
  EXPECT_FALSE(client_.SendTunnelServiceRequest(ManagerCommand::OpenVpnStop, "x", &reply, error,
                                                kStopOpenDeadlineMillis, &answered));
  EXPECT_EQ(error, "OpenVPN stop request must not contain a payload.");
  EXPECT_TRUE(answered) << "a refusal is an answer";
  EXPECT_FALSE(client_.SendTunnelServiceRequest(ManagerCommand::WireGuardStart, "[Interface]",
                                                &reply, error, kStartOpenDeadlineMillis));
  EXPECT_EQ(error, "WireGuard configuration is missing PrivateKey.");
  // When the service answers with a failure, its text goes to both places.
  EXPECT_EQ(reply, error);
}

TEST_F(TunnelServiceClientTest, PayloadLimitIsCheckedBeforeOpening) {
  std::string error;
  // The limit is inclusive: 131072 bytes (128 * 1024) go through, one byte more is refused.
  EXPECT_TRUE(client_.SendTunnelServiceRequest(ManagerCommand::Ping, std::string(131072, 'a'),
                                               nullptr, error, kStatusOpenDeadlineMillis))
      << error;
  // Taken after the accepted request, which opened the pipe itself; an unchanged count then shows
  // that the size was checked first.
  const int opens = connector_.opens;
  EXPECT_FALSE(client_.SendTunnelServiceRequest(ManagerCommand::Ping, std::string(131073, 'a'),
                                                nullptr, error, kStatusOpenDeadlineMillis));
  EXPECT_EQ(error, "Tunnel service request exceeds the allowed size.");
  EXPECT_EQ(connector_.opens, opens);
}

TEST_F(TunnelServiceClientTest, RefusedCallerSeesTheRefusalEvenBeforeAStart) {
  // Registers another program as the caller to expect, which makes this test process the wrong
  // one.
  ASSERT_TRUE(service_.Register("/bin/sh"));
  std::string error;
  EXPECT_FALSE(client_.PingTunnelService(error, kStatusOpenDeadlineMillis));
  EXPECT_EQ(error, service::kCallerMismatchText);
  // The refusal's own text comes back and not kServiceRepairText: the service is there, it only
  // declines this caller.
  EXPECT_FALSE(client_.EnsureTunnelServiceReady(error));
  EXPECT_EQ(error, service::kCallerMismatchText);
}

// Unregistered programs that hold connections open and dial again as soon as
// they are refused must not slow the registered app down.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Instrumented builds refuse each of the 200 dialers several times slower;
// a starved app would still wait many times longer.
constexpr auto kAnsweredPromptly = std::chrono::seconds(3);
#else
constexpr auto kAnsweredPromptly = std::chrono::seconds(1);
#endif
TEST_F(TunnelServiceClientTest, RegisteredAppIsAnsweredPromptlyDuringAFlood) {
  // Carries the flooder's standard output, so the test can wait for its first line.
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t flooder = ::fork();
  ASSERT_GE(flooder, 0);
  if (flooder == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    // execl returns only on failure; _exit then ends the child without running the rest of the
    // test in the copied process.
    const std::string attacker = service::testing::PipeAttackerBinary();
    ::execl(attacker.c_str(), attacker.c_str(), "flood", service_.PipePath().c_str(), "200",
            nullptr);
    ::_exit(127);
  }
  ::close(output[1]);
  // The read blocks until the flooder reports. As the parent has closed its own write end, a
  // flooder that dies early gives 0 instead of a hang. Reading one byte less than the buffer holds
  // keeps the text NUL-terminated.
  char started[16] = {};
  ASSERT_GT(::read(output[0], started, sizeof started - 1), 0);
  ASSERT_STREQ(started, "flooding\n");

  // Uses the real connector and clock, because this test measures elapsed time; waits on a
  // ManualClock would not show up in it.
  TunnelServiceClient app(connector_.real, native::DefaultClock(), service_.PipePath());
  for (int round = 0; round < 5; ++round) {
    std::string reply, error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(app.PingTunnelService(error, kStatusOpenDeadlineMillis)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kAnsweredPromptly);
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(app.SendTunnelServiceRequest(ManagerCommand::OpenVpnStop, "", &reply, error,
                                             kStopOpenDeadlineMillis))
        << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kAnsweredPromptly);
    EXPECT_EQ(reply, "disconnected");
  }
  ::kill(flooder, SIGKILL);
  ::waitpid(flooder, nullptr, 0);
  ::close(output[0]);
}

TEST_F(TunnelServiceClientTest, StoppedServiceIsUnavailableAfterTheDeadline) {
  ASSERT_EQ(service_.Stop(), 0);
  std::string error;
  const auto start = clock_.TickMillis();
  // Starts as true, so the check below proves that the client resets it.
  bool answered = true;
  EXPECT_FALSE(client_.SendTunnelServiceRequest(ManagerCommand::OpenVpnStatus, "", nullptr, error,
                                                kStatusOpenDeadlineMillis, &answered));
  EXPECT_EQ(error, kServiceUnavailableText);
  EXPECT_FALSE(answered);
  // The manual clock makes the deadline exact: ten waits of 25 ms lie between the eleven attempts.
  EXPECT_EQ(clock_.TickMillis() - start, 250u);
  EXPECT_EQ(connector_.opens, 11);  // at 0, 25, ... 250 ms

  // Before a start the ping keeps trying for 12 seconds, then asks for a repair.
  EXPECT_FALSE(client_.EnsureTunnelServiceReady(error));
  EXPECT_EQ(error, kServiceRepairText);
  // `start` was not taken again, so both waits add up: 250 + 12000 = 12250 ms.
  EXPECT_EQ(clock_.TickMillis() - start, 250u + 12000u);
}

TEST_F(TunnelServiceClientTest, OtherOpenErrorsFailAtOnce) {
  // This error means neither a missing nor a busy pipe, so the client gives up after one attempt
  // without sleeping, whatever the deadline allows, and appends the system's text for the code.
  connector_.failWith = EACCES;
  std::string error;
  EXPECT_FALSE(client_.SendTunnelServiceRequest(ManagerCommand::Ping, "", nullptr, error,
                                                kStartOpenDeadlineMillis));
  EXPECT_EQ(error, "Unable to reach the tunnel service: Permission denied");
  EXPECT_EQ(connector_.opens, 1);
  EXPECT_EQ(clock_.SleepCount(), 0);
}

// A server that greets every connection, takes its request and answers with
// fixed bytes; a silent one then keeps the connection open without a word
// more. One that does not greet sends its bytes in the greeting's place, as
// the service sends a refusal.
class ScriptedServer {
 public:
  // Creates the listener only; no connection is accepted until Serve runs. A failed creation
  // leaves `listener_` null, which is why the tests assert Listening() first.
  explicit ScriptedServer(std::string reply, int backlog = 8, bool silentAfterReply = false,
                          bool greets = true)
      : reply_(std::move(reply)), silentAfterReply_(silentAfterReply), greets_(greets) {
    native::ErrorCode error = 0;
    listener_ = native::CreatePipeListener(Path(), error, backlog);
  }
  ~ScriptedServer() {
    // Set before the join, because a thread waiting in Accept or in the silent wait ends through
    // it. If Serve was not called, there is no thread to join.
    stop_.Set();
    if (thread_.joinable()) thread_.join();
  }
  std::string Path() const { return root_.Child("pipe"); }
  bool Listening() const { return listener_ != nullptr; }
  // Connections on which the client wrote without having been greeted.
  int UnpromptedWrites() const { return unprompted_; }

  void Serve() {
    // One thread takes the connections one after the other. It ends as soon as Accept reports
    // anything but a connection.
    thread_ = std::thread([this] {
      for (;;) {
        std::unique_ptr<native::PipeConnection> connection;
        native::ErrorCode error = 0;
        if (listener_->Accept(stop_, connection, error) != native::AcceptResult::Connected) return;
        if (greets_) {
          const auto greeting = manager_pipe::ManagerFrameHeader::Greeting().Encode();
          connection->WriteExact(greeting.data(), greeting.size(), 2000, &stop_);
          manager_pipe::ManagerFrameHeader::Bytes header{};
          // A client that leaves before sending a whole header is dropped, and the server goes on
          // to the next one.
          if (!connection->ReadExact(header.data(), header.size(), 2000, &stop_)) continue;
          std::string payload(manager_pipe::ManagerFrameHeader::Decode(header).length, '\0');
          connection->ReadExact(payload.data(), payload.size(), 2000, &stop_);
        }
        connection->WriteExact(reply_.data(), reply_.size(), 2000, &stop_);
        // Holds the connection open until the destructor sets `stop_`, so the client meets silence
        // and not a closed pipe.
        if (silentAfterReply_) stop_.Wait();
        connection->Flush(2000, &stop_);
        // A client that was not greeted should have sent nothing; one that did is counted.
        if (!greets_ && !connection->NothingReceived()) ++unprompted_;
      }
    });
  }

 private:
  native::TemporaryFolder root_;
  std::string reply_;
  bool silentAfterReply_;
  bool greets_;
  std::atomic<int> unprompted_{0};
  std::unique_ptr<native::PipeListener> listener_;
  native::Event stop_;
  std::thread thread_;
};

// `length` is given apart from `text`, so a frame can announce more than it carries, such as 10
// with "abc".
std::string Frame(std::uint32_t magic, std::uint32_t version, std::uint32_t status,
                  std::uint32_t length, const std::string &text = "") {
  const auto bytes = manager_pipe::ManagerFrameHeader{magic, version, status, length}.Encode();
  return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size()) + text;
}

struct ReplyCase {
  const char *name;
  std::string bytes;
  bool ok;
  const char *error;
};

class ReplyParsingTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyParsingTest, JudgesWhatTheServerSent) {
  ScriptedServer server(GetParam().bytes);
  ASSERT_TRUE(server.Listening());
  server.Serve();
  native::SystemPipeConnector connector;
  native::ManualClock clock;
  TunnelServiceClient client(connector, clock, server.Path());
  std::string reply;
  std::string error;
  EXPECT_EQ(client.SendTunnelServiceRequest(ManagerCommand::OpenVpnStatus, "", &reply, error,
                                            kStatusOpenDeadlineMillis),
            GetParam().ok);
  EXPECT_EQ(error, GetParam().error);
}

constexpr std::uint32_t kMagic = manager_pipe::kManagerFrameMagic;

// Status 0 is success; 1 and 2 fail with the sent text as the error or, when there is none, with a
// fixed sentence. 131073 is one above the payload limit. In the two cut-off cases the server
// closes after its bytes, so the client sees a broken pipe and need not wait for the rest.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyParsingTest,
    ::testing::Values(ReplyCase{"Ok", Frame(kMagic, 1, 0, 9, "connected"), true, ""},
                      ReplyCase{"WrongMagic", Frame(0x43564E55, 1, 0, 0), false,
                                "Tunnel service returned an invalid response."},
                      ReplyCase{"WrongVersion", Frame(kMagic, 2, 0, 0), false,
                                "Tunnel service returned an invalid response."},
                      // Judged on the header alone: the announced text is never read.
                      ReplyCase{"LengthAboveLimit", Frame(kMagic, 1, 0, 131073), false,
                                "Tunnel service returned an invalid response."},
                      ReplyCase{"FailedWithoutText", Frame(kMagic, 1, 2, 0), false,
                                "Tunnel service rejected the request."},
                      ReplyCase{"RejectedWithText", Frame(kMagic, 1, 1, 4, "nope"), false, "nope"},
                      ReplyCase{"HalfAHeader", Frame(kMagic, 1, 0, 0).substr(0, 10), false,
                                "Unable to read from the tunnel service: Broken pipe"},
                      ReplyCase{"TextCutShort", Frame(kMagic, 1, 0, 10, "abc"), false,
                                "Unable to read from the tunnel service: Broken pipe"}),
    [](const auto &info) { return std::string(info.param.name); });

// A refusal comes in the greeting's place: the client takes it as the reply
// and never writes its request.
TEST(GreetingTest, RefusalInTheGreetingsPlaceIsTheReply) {
  ScriptedServer server(Frame(kMagic, 1, 1, 4, "nope"), 8, false, false);
  ASSERT_TRUE(server.Listening());
  server.Serve();
  native::SystemPipeConnector connector;
  native::ManualClock clock;
  TunnelServiceClient client(connector, clock, server.Path());
  std::string reply;
  std::string error;
  EXPECT_FALSE(client.SendTunnelServiceRequest(ManagerCommand::WireGuardStart, "[Interface]",
                                               &reply, error, kStartOpenDeadlineMillis));
  EXPECT_EQ(error, "nope");
  EXPECT_EQ(server.UnpromptedWrites(), 0);
}

struct SilenceCase {
  const char *name;
  std::string sentBeforeSilence;
  bool greets = true;
};

class SilentServiceTest : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(SilentServiceTest, ExchangeEndsAtTheLimit) {
  ScriptedServer server(GetParam().sentBeforeSilence, 8, true, GetParam().greets);
  ASSERT_TRUE(server.Listening());
  server.Serve();
  native::SystemPipeConnector connector;
  native::ManualClock clock;
  // The last argument limits the exchange to 100 ms. That is real time, not the manual clock's, so
  // steady_clock measures it.
  TunnelServiceClient client(connector, clock, server.Path(), 100);
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.SendTunnelServiceRequest(ManagerCommand::WireGuardStart, "[Interface]",
                                               nullptr, error, kStartOpenDeadlineMillis));
  EXPECT_EQ(error, kServiceNoAnswerText);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// The silence falls at four stages: before the greeting, before the header, inside the header and
// inside the text (4 of 9 bytes). ReplyParsingTest cuts a header at ten bytes too, but there the
// server hangs up; here it stays, and the limit decides.
INSTANTIATE_TEST_SUITE_P(
    Silences, SilentServiceTest,
    ::testing::Values(SilenceCase{"NoGreeting", "", false}, SilenceCase{"NothingAtAll", ""},
                      SilenceCase{"HalfAHeader", Frame(kMagic, 1, 0, 9).substr(0, 10)},
                      SilenceCase{"TextNeverFollows", Frame(kMagic, 1, 0, 9, "conn")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PingReplyTest, AnythingButReadyIsNotReady) {
  ScriptedServer server(Frame(kMagic, 1, 0, 4, "busy"));
  ASSERT_TRUE(server.Listening());
  server.Serve();
  native::SystemPipeConnector connector;
  native::ManualClock clock;
  TunnelServiceClient client(connector, clock, server.Path());
  std::string error;
  // The exchange itself succeeds, so `error` is empty although the result is false.
  // EnsureTunnelServiceReady turns this into the request for a repair.
  EXPECT_FALSE(client.PingTunnelService(error, kStatusOpenDeadlineMillis));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(client.EnsureTunnelServiceReady(error));
  EXPECT_EQ(error, kServiceRepairText);
}

TEST(BusyPipeTest, FullQueueIsBusyAfterTheDeadline) {
  // A server that takes nobody: its queue fills up.
  ScriptedServer server("", 0);
  ASSERT_TRUE(server.Listening());
  native::SystemPipeConnector connector;
  std::vector<std::unique_ptr<native::PipeClientConnection>> queued;
  // Eight is just a ceiling: the loop ends at the first open that does not succeed. `queued` holds
  // the opened connections until the test ends.
  for (int i = 0; i < 8; ++i) {
    std::unique_ptr<native::PipeClientConnection> connection;
    native::ErrorCode error = 0;
    if (connector.Open(server.Path(), connection, error) != native::PipeOpenResult::Opened) break;
    queued.push_back(std::move(connection));
  }
  native::ManualClock clock;
  TunnelServiceClient client(connector, clock, server.Path());
  std::string error;
  EXPECT_FALSE(client.SendTunnelServiceRequest(ManagerCommand::Ping, "", nullptr, error,
                                               kStopOpenDeadlineMillis));
  EXPECT_EQ(error, kServiceBusyText);
  // A busy pipe keeps its own text here as well and is not reported as needing a repair.
  EXPECT_FALSE(client.EnsureTunnelServiceReady(error));
  EXPECT_EQ(error, kServiceBusyText);
}

struct ErrorTextCase {
  native::ErrorCode code;
  const char *text;
};

class PluginErrorTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(PluginErrorTextTest, RendersOneLine) {
  EXPECT_EQ(FormatPluginWindowsError(GetParam().code), GetParam().text);
}

// Code 0 and codes without a system message get texts of their own. The largest 32-bit value has
// to print as 4294967295, not as -1.
INSTANTIATE_TEST_SUITE_P(Codes, PluginErrorTextTest,
                         ::testing::Values(ErrorTextCase{0, "Unknown Windows error."},
                                           ErrorTextCase{EACCES, "Permission denied"},
                                           ErrorTextCase{9999, "Windows error 9999."},
                                           ErrorTextCase{4294967295u,
                                                         "Windows error 4294967295."}));

TEST(LastErrorTest, ReadsTheThreadsLastError) {
  // Set right before each call, as a library call in between could change errno. Zero gives the
  // same text as code 0 above.
  errno = 0;
  EXPECT_EQ(FormatLastWindowsError(), "Unknown Windows error.");
  errno = EPIPE;
  EXPECT_EQ(FormatLastWindowsError(), "Broken pipe");
}

}  // namespace
}  // namespace corvane::plugin
