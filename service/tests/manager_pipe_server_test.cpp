/*
 * Runs a pipe server against clients in the same process, with fake engines behind it, and checks
 * the replies to well-formed, malformed, slow, refused and surplus requests. The fixture runs the
 * accept loop on its own thread while the tests act as the callers. Both sides share the runtime,
 * which gives the count of active clients and takes the stop request, and the fakes, whose gate
 * holds a start in place and whose log shows what reached an engine. A test calls Start first, as
 * the path and the server are set up there; TearDown then releases, stops and waits for the
 * threads.
 */
#include "service/manager_pipe_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "native/files.h"
#include "native/paths.h"
#include "native/pipe.h"
#include "native/pipe_client.h"
#include "native/temporary_folder.h"
#include "service/client_authorization.h"
#include "service/tests/fake_engines.h"
#include "service/tests/pipe_test_client.h"

namespace corvane::service {
namespace {

using manager_pipe::ManagerReplyStatus;
using testing::Exchange;
using testing::HeaderOnly;
using testing::ParseReply;
using testing::RawPipeClient;
using testing::RequestBytes;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kRejected = 1;

// Uses the steady clock, so a change of the system time cannot upset the limits measured here.
// Fractions of a millisecond are dropped.
long long MillisSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

class ManagerPipeServerTest : public ::testing::Test {
 protected:
  // This program is registered as the authorized client before the server runs, because a caller
  // that doesn't match the registration is refused, and that would include the first exchange
  // below. A fatal assertion in here ends only Start: the test body carries on, possibly with
  // server_ still null.
  void Start(std::uint32_t transferLimitMillis = 300, std::uint32_t maxClients = 8) {
    serviceFolder_ = root_.Child("Service");
    std::error_code error;
    ASSERT_TRUE(native::EnsureFolder(serviceFolder_, native::FolderAccess::Protected, error));
    ASSERT_TRUE(RegisterAuthorizedClient(serviceFolder_, native::GetModuleFilePath()));
    PipeServerOptions options;
    options.pipePath = root_.Child("pipe/" + std::string(native::kTunnelManagerPipeName));
    options.serviceFolder = serviceFolder_;
    options.transferLimitMillis = transferLimitMillis;
    options.maxConcurrentClients = maxClients;
    path_ = options.pipePath;
    auto dispatcher = std::make_shared<ManagerDispatcher>(fakes_.Engines(), nullptr);
    server_ = ManagerPipeServer::Create(options, runtime_, dispatcher);
    thread_ = std::thread([this] { server_->RunPipeServer(); });
    // A full exchange, so the server is listening and has finished with it.
    ASSERT_EQ(Exchange(path_, RequestBytes(1, "")).text, "ready");
    WaitForActiveClients(0);
  }

  // The order matters: a start held at the gate cannot finish, so the gate opens before the stop
  // and before the wait for idle. A test may have joined thread_ itself, and server_ is null if
  // Start failed early, hence both checks.
  void TearDown() override {
    fakes_.wireGuard->gate.Open();
    runtime_->RequestStop();
    if (thread_.joinable()) thread_.join();
    EXPECT_TRUE(runtime_->idleEvent.WaitFor(10000));
    // Threads kept for later connections end with the accept loop and let
    // the server go.
    const auto start = SteadyClock::now();
    while (server_ && server_.use_count() > 1 && MillisSince(start) < 5000) {
      std::this_thread::yield();
    }
    if (server_) {
      EXPECT_EQ(server_.use_count(), 1);
    }
  }

  // Polls for up to five seconds, because the server lowers its count on its own threads, possibly
  // after the client already has its reply. The assertion reads the count again, so it must still
  // hold then.
  void WaitForActiveClients(std::uint32_t count) {
    const auto start = SteadyClock::now();
    while (runtime_->ActiveClientCount() != count && MillisSince(start) < 5000) {
      std::this_thread::yield();
    }
    ASSERT_EQ(runtime_->ActiveClientCount(), count);
  }

  native::TemporaryFolder root_;
  std::string serviceFolder_;
  std::string path_;
  testing::FakeEngines fakes_;
  std::shared_ptr<ServiceRuntime> runtime_ = std::make_shared<ServiceRuntime>();
  std::shared_ptr<ManagerPipeServer> server_;
  std::thread thread_;
};

// The expected text also tells how far the server got: a missing, short or bad header gives
// "Invalid manager request.", while a good header with too little payload gives "Incomplete
// manager request."
struct MalformedCase {
  const char *name;
  std::string bytes;
  const char *text;
};

class MalformedRequestTest : public ManagerPipeServerTest,
                             public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedRequestTest, GetsItsRejection) {
  Start();
  RawPipeClient client(path_);
  ASSERT_TRUE(client.Connected());
  client.Send(GetParam().bytes);
  // The client keeps its end open: the server must end the exchange itself.
  const auto reply = ParseReply(client.ReceiveAll());
  ASSERT_TRUE(reply.valid);
  EXPECT_EQ(reply.status, kRejected);
  EXPECT_EQ(reply.text, GetParam().text);
  EXPECT_EQ(reply.trailing, 0u);
}

// A length of 131073 is one above the largest payload of 131072 and is refused on the header
// alone, as no payload follows it. HalfAPayload announces ten bytes but sends three, so its header
// passes and only the payload falls short. GoogleTest builds test names from the case names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Frames, MalformedRequestTest,
    ::testing::Values(
        MalformedCase{"NothingSent", "", "Invalid manager request."},
        MalformedCase{"HalfAHeader", HeaderOnly(1, 0).substr(0, 8), "Invalid manager request."},
        MalformedCase{"WrongMagic", RequestBytes(1, "", 0x43564E55), "Invalid manager request."},
        MalformedCase{"WrongVersion", RequestBytes(1, "", manager_pipe::kManagerFrameMagic, 2),
                      "Invalid manager request."},
        MalformedCase{"LengthAboveLimit", HeaderOnly(1, 131073), "Invalid manager request."},
        MalformedCase{"HalfAPayload", HeaderOnly(2, 10) + "abc", "Incomplete manager request."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ManagerPipeServerTest, SilentClientCostsAtMostTheTransferLimit) {
  Start(300);
  RawPipeClient client(path_);
  const auto start = SteadyClock::now();
  const auto reply = ParseReply(client.ReceiveAll());
  EXPECT_EQ(reply.text, "Invalid manager request.");
  // The clock starts after the connection is made, when the server may already be counting its 300
  // ms, so the lower bound leaves 50 ms of slack.
  EXPECT_GE(MillisSince(start), 250);
  EXPECT_LT(MillisSince(start), 5000);
}

// The limit holds for the whole request: a byte now and then within each
// wait does not keep the connection served.
TEST_F(ManagerPipeServerTest, DrippingWriterIsCutOffAtTheLimitOfTheWholeRequest) {
  Start(400);
  RawPipeClient client(path_);
  const std::string request = RequestBytes(1, "");
  // The bytes come about 100 ms apart, well within 400 ms, so a limit that began anew with each
  // byte would let the request through and the reply would be "ready". Counted over the whole
  // request, the time is up after about four bytes. From then on a send may fail, which ends the
  // loop early.
  for (char byte : request) {
    if (!client.Send(std::string(1, byte))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto reply = ParseReply(client.ReceiveAll());
  EXPECT_EQ(reply.status, kRejected);
  EXPECT_EQ(reply.text, "Invalid manager request.");
}

// A refusal is written without waiting and the connection closed at once, so
// refused callers that never read hold no serving slot.
TEST_F(ManagerPipeServerTest, RefusedCallersThatNeverReadHoldNoSlot) {
  // With two slots and a limit of 60 seconds, two refused callers held until they read would keep
  // the others waiting far longer than the 10 seconds that the poll below allows.
  Start(60000, 2);
  ASSERT_TRUE(RegisterAuthorizedClient(serviceFolder_, "/bin/sh"));
  std::vector<std::unique_ptr<RawPipeClient>> refused;
  for (int i = 0; i < 20; ++i) {
    refused.push_back(std::make_unique<RawPipeClient>(path_));
    refused.back()->Send(RequestBytes(3, ""));
  }
  // Every one of them is closed by the server while its refusal lies unread.
  for (auto &client : refused) {
    // POLLRDHUP reports that the other end has closed even while data is still unread, so this
    // check leaves the refusal in place for the read further down.
    pollfd closed{client->Fd(), POLLRDHUP, 0};
    ASSERT_EQ(::poll(&closed, 1, 10000), 1);
  }
  WaitForActiveClients(0);
  ASSERT_TRUE(RegisterAuthorizedClient(serviceFolder_, native::GetModuleFilePath()));
  EXPECT_EQ(Exchange(path_, RequestBytes(1, "")).text, "ready");
  // Each still finds its refusal when it gets round to reading.
  EXPECT_EQ(ParseReply(refused.front()->ReceiveAll()).text, kCallerMismatchText);
  EXPECT_TRUE(fakes_.log.Calls().empty());
}

// Random and mutated frames, from a fixed seed: every one gets exactly one
// well-formed reply, and the server keeps serving.
TEST_F(ManagerPipeServerTest, RandomFramesEachGetOneWellFormedReply) {
  // A cut frame can keep the server waiting until the transfer limit, so a short limit keeps 200
  // rounds quick.
  Start(150, 4);
  std::mt19937 random(20261227);
  // Gives a number from 0 to bound - 1. The fixed seed yields the same sequence on each run, so
  // the round number in the trace is enough to find a failing frame again.
  auto pick = [&](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    std::string payload(pick(64), '\0');
    for (char &c : payload) c = static_cast<char>(pick(256));
    // About a quarter of the rounds swap the random bytes for a single character: 1, 0 or x.
    if (pick(4) == 0) payload = std::string(1, "10x"[pick(3)]);
    const std::uint32_t magic = pick(8) == 0 ? random() : manager_pipe::kManagerFrameMagic;
    const std::uint32_t version = pick(8) == 0 ? pick(4) : manager_pipe::kManagerFrameVersion;
    // Commands that never reach a long wait: all but the starts, plus unknown ones.
    const std::uint32_t commands[] = {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 14, 15, 16, 0xFFFFFFFF};
    std::string bytes = RequestBytes(commands[pick(std::size(commands))], payload, magic, version);
    switch (pick(10)) {
      // The header still announces the full payload: with 10 bytes announced, 5 are sent. An empty
      // payload leaves nothing to cut, so that frame goes out whole.
      case 0:  // announce more than is sent
        bytes = bytes.substr(0, manager_pipe::kManagerFrameHeaderBytes + payload.size() / 2);
        break;
      case 1:  // cut inside the header
        // The cut may fall at 0, in which case nothing is sent at all.
        bytes = bytes.substr(0, pick(manager_pipe::kManagerFrameHeaderBytes));
        break;
      case 2:  // announce more than the limit
        // The announced length runs from 1 to 1000 bytes above the limit.
        bytes = HeaderOnly(1, manager_pipe::kManagerMaxPayloadBytes + 1 + pick(1000));
        break;
      default:
        break;
    }
    const auto reply = Exchange(path_, bytes);
    ASSERT_TRUE(reply.valid);
    ASSERT_LE(reply.status, 2u);
    ASSERT_EQ(reply.text.size(), reply.length);
    ASSERT_EQ(reply.trailing, 0u);
    ASSERT_FALSE(reply.text.empty());
  }
  EXPECT_EQ(Exchange(path_, RequestBytes(1, "")).text, "ready");
}

TEST_F(ManagerPipeServerTest, LargestPayloadIsAcceptedAndRepliesAreCut) {
  Start();
  // Exactly the largest length allowed; one byte more is refused in the malformed cases.
  auto reply = Exchange(path_, RequestBytes(2, std::string(131072, 'w')));
  EXPECT_EQ(reply.status, kOk);
  EXPECT_EQ(reply.text, "running");

  // The reply keeps the first 131072 characters and drops the other 68928. The status stays kOk,
  // so a caller can't tell from it that text was cut.
  fakes_.openVpn->status = std::string(200000, 's');
  reply = Exchange(path_, RequestBytes(7, ""));
  EXPECT_EQ(reply.status, kOk);
  EXPECT_EQ(reply.length, 131072u);
  EXPECT_EQ(reply.text, std::string(131072, 's'));
}

TEST_F(ManagerPipeServerTest, RefusedCallerIsAnsweredWithoutSendingAnything) {
  Start();
  std::error_code error;
  // Registered: a different program.
  ASSERT_TRUE(RegisterAuthorizedClient(serviceFolder_, "/bin/sh"));
  // This client sends no request, so the refusal can only come from the check of the caller
  // itself.
  RawPipeClient client(path_);
  const auto reply = ParseReply(client.ReceiveAll());
  EXPECT_EQ(reply.status, kRejected);
  EXPECT_EQ(reply.text, kCallerMismatchText);
  EXPECT_TRUE(fakes_.log.Calls().empty());

  // The registration is read afresh: re-registering this program helps at once.
  ASSERT_TRUE(RegisterAuthorizedClient(serviceFolder_, native::GetModuleFilePath()));
  EXPECT_EQ(Exchange(path_, RequestBytes(1, "")).text, "ready");
}

TEST_F(ManagerPipeServerTest, StatusIsAnsweredWhileAStartRunsAndStartsTakeTurns) {
  Start(5000);
  // With the gate closed, the first start stays inside the engine, and the three requests below
  // must be answered meanwhile.
  fakes_.wireGuard->gate.Close();
  std::thread first([&] { EXPECT_EQ(Exchange(path_, RequestBytes(2, "A")).text, "running"); });
  fakes_.wireGuard->gate.WaitForWaiters(1);

  EXPECT_EQ(Exchange(path_, RequestBytes(7, "")).text, "disconnected");
  EXPECT_EQ(Exchange(path_, RequestBytes(1, "")).text, "ready");
  EXPECT_EQ(Exchange(path_, RequestBytes(15, "")).text, "absent");

  std::thread second([&] { EXPECT_EQ(Exchange(path_, RequestBytes(2, "B")).text, "running"); });
  WaitForActiveClients(2);
  // The second start waits for the first instead of reaching the engine.
  EXPECT_FALSE(fakes_.wireGuard->gate.WaitForWaiters(2, std::chrono::milliseconds(200)));
  fakes_.wireGuard->gate.Open();
  first.join();
  second.join();

  // Each start ran whole before the other began.
  std::vector<std::string> calls;
  // The status request made during the first start logs a call of its own, which would shift the
  // positions checked below.
  for (const auto &call : fakes_.log.Calls()) {
    if (call != "openvpn.status") calls.push_back(call);
  }
  // Each start logs five calls, the engine start being the fourth and the arming the fifth. The
  // first start thus fills positions 0 to 4 and the second 5 to 9; interleaved starts would break
  // this pattern.
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[3].substr(0, 16), "wireguard.start:");
  EXPECT_EQ(calls[4], "kill.arm");
  EXPECT_EQ(calls[8].substr(0, 16), "wireguard.start:");
  EXPECT_NE(calls[3], calls[8]);
}

TEST_F(ManagerPipeServerTest, FloodOfConnectionsStaysBounded) {
  // The held start takes one of the two slots for as long as the gate is closed, which leaves a
  // single slot for the flood.
  Start(5000, 2);
  fakes_.wireGuard->gate.Close();
  std::atomic<std::uint32_t> highest{0};
  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    while (watching) {
      const auto now = runtime_->ActiveClientCount();
      // Only this thread writes highest, so the separate compare and store cannot lose a larger
      // value.
      if (now > highest) highest = now;
      std::this_thread::yield();
    }
  });
  std::thread holder([&] { Exchange(path_, RequestBytes(2, "hold")); });
  fakes_.wireGuard->gate.WaitForWaiters(1);

  native::SystemPipeConnector connector;
  std::vector<std::unique_ptr<native::PipeClientConnection>> queued;
  int busy = 0;
  // Connections are opened until the first one is turned away as busy, and those that got in are
  // kept open. If 300 were accepted without that, busy would stay 0 and the check below would
  // fail.
  for (int i = 0; i < 300 && busy == 0; ++i) {
    std::unique_ptr<native::PipeClientConnection> client;
    native::ErrorCode error = 0;
    switch (connector.Open(path_, client, error)) {
      case native::PipeOpenResult::Opened:
        queued.push_back(std::move(client));
        break;
      case native::PipeOpenResult::Busy:
        ++busy;
        break;
      default:
        FAIL() << native::FormatWindowsError(error);
    }
  }
  EXPECT_EQ(busy, 1);
  EXPECT_LE(runtime_->ActiveClientCount(), 2u);

  fakes_.wireGuard->gate.Open();
  holder.join();
  // Everyone who got in is served once there is room.
  const auto ping = RequestBytes(1, "");
  for (auto &client : queued) {
    native::ErrorCode error = 0;
    manager_pipe::ManagerFrameHeader::Bytes greeting{};
    // The server speaks first, so its greeting has to be read before the reply; otherwise its
    // bytes would be taken for the start of the reply.
    ASSERT_TRUE(client->ReadExact(greeting.data(), greeting.size(), error));
    ASSERT_TRUE(manager_pipe::ManagerFrameHeader::Decode(greeting).IsGreeting());
    ASSERT_TRUE(client->WriteAll(ping.data(), ping.size(), error));
    // A 16-byte header followed by the five characters of "ready".
    char reply[21];
    ASSERT_TRUE(client->ReadExact(reply, sizeof reply, error));
    EXPECT_EQ(std::string(reply + 16, 5), "ready");
    // Closing the connection frees its slot for the clients still queued behind it.
    client.reset();
  }
  watching = false;
  watcher.join();
  EXPECT_LE(highest.load(), 2u);
}

TEST_F(ManagerPipeServerTest, ClientThatNeverReadsIsReleasedAfterTheLimit) {
  Start(300);
  // The reply has the largest size allowed, and the client reads nothing until the count is back
  // at zero. A server that waited for the reader without a limit would never get there.
  fakes_.openVpn->status = std::string(131072, 'r');
  RawPipeClient client(path_);
  client.Send(RequestBytes(7, ""));
  WaitForActiveClients(0);
  EXPECT_EQ(ParseReply(client.ReceiveAll()).length, 131072u);
}

TEST_F(ManagerPipeServerTest, StopEndsWaitingReadsAtOnce) {
  // With a limit of 60 seconds, the bound of 5 seconds below can only be met if the stop itself
  // wakes both reads. One client is stuck in its header and the other in its payload, so they get
  // different texts.
  Start(60000);
  RawPipeClient halfHeader(path_);
  halfHeader.Send(HeaderOnly(1, 0).substr(0, 5));
  RawPipeClient halfPayload(path_);
  halfPayload.Send(HeaderOnly(2, 100) + "x");
  WaitForActiveClients(2);

  const auto start = SteadyClock::now();
  runtime_->RequestStop();
  // The accept loop is joined here, inside the measured time; TearDown then finds the thread no
  // longer joinable and skips it.
  thread_.join();
  EXPECT_EQ(ParseReply(halfHeader.ReceiveAll()).text, "Invalid manager request.");
  EXPECT_EQ(ParseReply(halfPayload.ReceiveAll()).text, "Incomplete manager request.");
  EXPECT_TRUE(runtime_->idleEvent.WaitFor(5000));
  EXPECT_LT(MillisSince(start), 5000);
  EXPECT_TRUE(fakes_.log.Calls().empty());
}

}  // namespace
}  // namespace corvane::service
