/*
 * Exercises the local pipe between client and service over real Unix sockets. The fixture listens
 * in a scratch folder; a test connects first, then accepts, and moves bytes between the two ends.
 * Server calls take a time limit and the shared stop event, while the client waits without limit
 * unless one is set on it. Helper threads play the other side where one end has to wait. The tests
 * after the fixture's cover stale sockets, refused locations and where the pipe's path comes from.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <cstring>
#include <thread>

#include "native/files.h"
#include "native/paths.h"
#include "native/pipe.h"
#include "native/pipe_client.h"
#include "native/pipe_server.h"
#include "native/posix/unique_fd.h"
#include "native/posix/unix_socket.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"

namespace corvane::native {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down, from a clock that is not moved by changes to the system time.
long long MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Members are destroyed in reverse order, so the listener goes before the scratch folder that
// holds its socket.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.Child(kTunnelManagerPipeName);
    ErrorCode error = 0;
    // The backlog of 4 is kept small so that FullBacklogIsBusy can fill it with a few clients.
    listener_ = CreatePipeListener(path_, error, 4);
    ASSERT_NE(listener_, nullptr) << FormatWindowsError(error);
  }

  // Succeeds before the server accepts, because the kernel queues the connection; that lets one
  // thread do both in turn. A fatal assertion cannot be used in a function that returns a value,
  // so a failure can come back as null.
  std::unique_ptr<PipeClientConnection> Connect() {
    std::unique_ptr<PipeClientConnection> client;
    ErrorCode error = 0;
    EXPECT_EQ(connector_.Open(path_, client, error), PipeOpenResult::Opened)
        << FormatWindowsError(error);
    return client;
  }

  // Blocks until a client is queued or stop_ is set, so call Connect first.
  std::unique_ptr<PipeConnection> Accept() {
    std::unique_ptr<PipeConnection> server;
    ErrorCode error = 0;
    EXPECT_EQ(listener_->Accept(stop_, server, error), AcceptResult::Connected);
    return server;
  }

  TemporaryFolder root_;
  std::string path_;
  std::unique_ptr<PipeListener> listener_;
  SystemPipeConnector connector_;
  // Stays set once set: tests set it once and expect more than one later call to see it.
  Event stop_;
};

TEST_F(PipeTest, CarriesBytesBothWaysAndKnowsTheCaller) {
  auto client = Connect();
  auto server = Accept();
  ASSERT_TRUE(client && server);

  ErrorCode error = 0;
  ASSERT_TRUE(client->WriteAll("hello", 5, error));
  char buffer[5] = {};
  ASSERT_TRUE(server->ReadExact(buffer, 5, 1000, &stop_));
  EXPECT_EQ(std::string(buffer, 5), "hello");
  ASSERT_TRUE(server->WriteExact("world", 5, 1000, &stop_));
  ASSERT_TRUE(client->ReadExact(buffer, 5, error));
  EXPECT_EQ(std::string(buffer, 5), "world");

  // Both ends live in this process, so the caller the server sees is the test itself.
  EXPECT_EQ(server->ClientProcessId(), static_cast<std::uint32_t>(getpid()));
  std::string image;
  ASSERT_TRUE(server->ClientImagePath(image));
  EXPECT_EQ(image, GetModuleFilePath());
}

TEST_F(PipeTest, SocketIsOpenToEveryLocalUserAndRemovedWithTheListener) {
  struct stat info {};
  ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // On Linux, connecting needs write permission on the socket file. The umask usually strips that
  // from group and others at bind, so 0666 has to be set explicitly.
  EXPECT_EQ(info.st_mode & 0777, 0666u);
  listener_.reset();
  EXPECT_EQ(GetPathKind(path_), PathKind::Missing);
}

TEST_F(PipeTest, ReadWaitsAtMostTheLimitAndStopEndsItAtOnce) {
  auto client = Connect();
  auto server = Accept();
  char byte = 0;
  auto start = Clock::now();
  EXPECT_FALSE(server->ReadExact(&byte, 1, 100, &stop_));
  // Slightly below the limit of 100, to leave room for timer rounding.
  EXPECT_GE(MillisSince(start), 90);

  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop_.Set();
  });
  start = Clock::now();
  // The limit is a minute and the stop comes after about 30 ms, so returning within 5 seconds can
  // only be due to the stop.
  EXPECT_FALSE(server->ReadExact(&byte, 1, 60000, &stop_));
  EXPECT_LT(MillisSince(start), 5000);
  stopper.join();
}

TEST_F(PipeTest, LimitBoundsTheWholeTransferNotEachWait) {
  auto client = Connect();
  auto server = Accept();
  std::atomic<bool> dripping{true};
  std::thread dripper([&] {
    ErrorCode error = 0;
    // Twenty bytes at 50 ms apart take about a second. Each gap is well under the 200 ms limit, so
    // a limit restarted at every wait would let the read finish; a limit on the whole transfer
    // ends it after a few bytes.
    for (int i = 0; i < 20 && dripping; ++i) {
      client->WriteAll("x", 1, error);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  char buffer[20];
  EXPECT_FALSE(server->ReadExact(buffer, sizeof buffer, 200, &stop_));
  dripping = false;
  dripper.join();
}

// The kernel names the writer of every byte; a process the connection was
// handed to is not the one that connected.
TEST_F(PipeTest, KnowsWhetherTheConnectedProcessWroteWhatWasRead) {
  auto client = Connect();
  auto server = Accept();
  ErrorCode error = 0;
  ASSERT_TRUE(client->WriteAll("ab", 2, error));
  char buffer[2];
  ASSERT_TRUE(server->ReadExact(buffer, 2, 1000, &stop_));
  EXPECT_TRUE(server->ReadFromClientOnly());

  // The child inherits the connected socket. Its bytes arrive on the same connection but carry
  // another process ID than the one that connected.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips destructors and the test framework's shutdown, which in the child would clean up
  // the scratch folder and socket the parent still uses.
  if (child == 0) {
    ErrorCode ignored = 0;
    ::_exit(client->WriteAll("cd", 2, ignored) ? 0 : 1);
  }
  int status = 0;
  // Waiting here also ensures that the child's bytes are in the socket before the server reads.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(server->ReadExact(buffer, 2, 1000, &stop_));
  EXPECT_EQ(std::string(buffer, 2), "cd");
  EXPECT_FALSE(server->ReadFromClientOnly());
  // Once seen, it stays seen, whoever writes next.
  ASSERT_TRUE(client->WriteAll("e", 1, error));
  ASSERT_TRUE(server->ReadExact(buffer, 1, 1000, &stop_));
  EXPECT_FALSE(server->ReadFromClientOnly());
}

TEST_F(PipeTest, DataAlreadyThereIsReadEvenWhenStopping) {
  auto client = Connect();
  auto server = Accept();
  ErrorCode error = 0;
  ASSERT_TRUE(client->WriteAll("ab", 2, error));
  stop_.Set();
  char buffer[3] = {};
  EXPECT_TRUE(server->ReadExact(buffer, 2, 60000, &stop_));
  // The third byte never came, so this read would have to wait, and the stop ends it despite the
  // limit of a minute.
  EXPECT_FALSE(server->ReadExact(buffer, 1, 60000, &stop_));
  // Two bytes fit in the socket's buffer, so the write needs no wait and the stop does not prevent
  // it.
  EXPECT_TRUE(server->WriteExact("ok", 2, 60000, &stop_));
}

TEST_F(PipeTest, ReadFailsWhenTheClientClosesEarly) {
  auto client = Connect();
  auto server = Accept();
  ErrorCode error = 0;
  ASSERT_TRUE(client->WriteAll("abc", 3, error));
  client.reset();
  char buffer[8] = {};
  // Only 3 of 8 bytes arrive before the end of the stream, and a partial read counts as failure.
  EXPECT_FALSE(server->ReadExact(buffer, 8, 1000, &stop_));
}

TEST_F(PipeTest, FlushWaitsForTheClientToTakeTheReply) {
  auto client = Connect();
  auto server = Accept();
  ASSERT_TRUE(server->WriteExact("reply", 5, 1000, &stop_));
  // Nobody reads: the wait is bounded.
  auto start = Clock::now();
  EXPECT_FALSE(server->Flush(100, &stop_));
  EXPECT_GE(MillisSince(start), 90);

  // Takes exactly the 5 bytes still unread, after which the flush has nothing left to wait for.
  std::thread reader([&] {
    char buffer[5];
    ErrorCode error = 0;
    client->ReadExact(buffer, 5, error);
  });
  EXPECT_TRUE(server->Flush(5000, &stop_));
  reader.join();
}

TEST_F(PipeTest, FlushEndsWhenTheClientCloses) {
  auto client = Connect();
  auto server = Accept();
  ASSERT_TRUE(server->WriteExact("reply", 5, 1000, &stop_));
  client.reset();
  // True here means that there is nobody left to wait for, not that the reply was read.
  EXPECT_TRUE(server->Flush(5000, &stop_));
}

TEST_F(PipeTest, WriteToAClosedClientFailsWithoutKillingTheProcess) {
  auto client = Connect();
  auto server = Accept();
  client.reset();
  const std::string big(1 << 20, 'x');
  // Writing to a closed stream socket raises SIGPIPE by default, which would end the whole test
  // program; the write has to report failure instead.
  EXPECT_FALSE(server->WriteExact(big.data(), big.size(), 1000, &stop_));
}

TEST_F(PipeTest, ClientLimitBoundsAllTransfersTogether) {
  auto client = Connect();
  auto server = Accept();
  ASSERT_TRUE(client && server);
  // One limit for the transfers that follow together, counted from this call and not from each
  // read.
  client->LimitTransfers(150);

  // Bytes in time are read as usual.
  ErrorCode error = 0;
  ASSERT_TRUE(server->WriteExact("ab", 2, 1000, &stop_));
  char buffer[16] = {};
  ASSERT_TRUE(client->ReadExact(buffer, 2, error));

  // A server that keeps dripping never extends the limit.
  std::thread drip([&] {
    // Eight bytes at 40 ms apart need about 320 ms, so only about three can arrive within the 150
    // ms although no single gap reaches the limit.
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      if (!server->WriteExact("x", 1, 1000, &stop_)) return;
    }
  });
  const auto start = Clock::now();
  EXPECT_FALSE(client->ReadExact(buffer, 8, error));
  EXPECT_EQ(error, static_cast<ErrorCode>(ETIMEDOUT));
  // Less than 150, because the limit was already running during the first exchange, before start
  // was taken.
  EXPECT_GE(MillisSince(start), 100);
  drip.join();

  // A server that never reads cannot hold a large write past the limit either.
  client->LimitTransfers(100);
  const std::string big(8 << 20, 'y');
  // Cleared so that the timeout below cannot be left over from the read.
  error = 0;
  EXPECT_FALSE(client->WriteAll(big.data(), big.size(), error));
  EXPECT_EQ(error, static_cast<ErrorCode>(ETIMEDOUT));
}

TEST_F(PipeTest, ClientWithoutALimitWaitsForTheServer) {
  auto client = Connect();
  auto server = Accept();
  ASSERT_TRUE(client && server);

  // More than the socket holds: the write has to wait for the server to read,
  // and the answer only comes after that.
  const std::string big(8 << 20, 'y');
  // The server needs its own thread: the client stays in WriteAll until someone reads, so on a
  // single thread neither side would get further.
  std::thread serve([&] {
    std::string taken(big.size(), '\0');
    if (server->ReadExact(taken.data(), taken.size(), 10000, &stop_) && taken == big) {
      server->WriteExact("ok", 2, 1000, &stop_);
    }
  });
  ErrorCode error = 0;
  EXPECT_TRUE(client->WriteAll(big.data(), big.size(), error)) << FormatWindowsError(error);
  char answer[2] = {};
  EXPECT_TRUE(client->ReadExact(answer, 2, error)) << FormatWindowsError(error);
  serve.join();
  EXPECT_EQ(std::string(answer, 2), "ok");
}

TEST_F(PipeTest, AcceptReturnsWhenStopped) {
  stop_.Set();
  std::unique_ptr<PipeConnection> server;
  ErrorCode error = 0;
  EXPECT_EQ(listener_->Accept(stop_, server, error), AcceptResult::Stopped);
  // A client already queued does not keep a stopping server accepting.
  auto client = Connect();
  ASSERT_TRUE(client);
  EXPECT_EQ(listener_->Accept(stop_, server, error), AcceptResult::Stopped);
  EXPECT_FALSE(server);
}

TEST_F(PipeTest, FullBacklogIsBusy) {
  std::vector<std::unique_ptr<PipeClientConnection>> queued;
  PipeOpenResult result = PipeOpenResult::Opened;
  // At most 32 attempts, so a backlog that never fills fails the check below instead of looping
  // forever.
  for (int i = 0; i < 32 && result == PipeOpenResult::Opened; ++i) {
    std::unique_ptr<PipeClientConnection> client;
    ErrorCode error = 0;
    result = connector_.Open(path_, client, error);
    // Keeping the clients open holds their places in the queue, since nobody accepts them.
    if (client) queued.push_back(std::move(client));
  }
  EXPECT_EQ(result, PipeOpenResult::Busy);
  // A lower bound only, because Linux may queue one connection more than the backlog asks for.
  EXPECT_GE(queued.size(), 4u);
}

TEST_F(PipeTest, SecondListenerOnALivePipeIsRefused) {
  ErrorCode error = 0;
  // The fixture's listener is still alive here, which sets this apart from a stale socket file,
  // whose place may be taken.
  EXPECT_EQ(CreatePipeListener(path_, error), nullptr);
  EXPECT_EQ(error, static_cast<ErrorCode>(EADDRINUSE));
}

TEST(PipeOpenTest, MissingAndStalePipesAreNotFound) {
  TemporaryFolder root;
  SystemPipeConnector connector;
  std::unique_ptr<PipeClientConnection> client;
  ErrorCode error = 0;
  EXPECT_EQ(connector.Open(root.Child("none"), client, error), PipeOpenResult::NotFound);

  // A socket file whose server died.
  const std::string stale = root.Child("stale");
  {
    // Bound but never listening. Closing the descriptor at the end of the block leaves the socket
    // file behind, as a dead server would.
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    socklen_t length = 0;
    ASSERT_TRUE(detail::MakeSocketAddress(stale, address, length));
    ASSERT_EQ(::bind(socket.Get(), reinterpret_cast<sockaddr *>(&address), length), 0);
  }
  EXPECT_EQ(connector.Open(stale, client, error), PipeOpenResult::NotFound);

  // The listener takes the stale socket's place.
  auto listener = CreatePipeListener(stale, error);
  ASSERT_NE(listener, nullptr) << FormatWindowsError(error);
  EXPECT_EQ(connector.Open(stale, client, error), PipeOpenResult::Opened);
}

TEST(PipeListenerTest, RefusesFoldersOthersCanWriteAndFilesInTheWay) {
  TemporaryFolder root;
  ErrorCode error = 0;
  const std::string open = root.Child("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  // mkdir's mode is reduced by the umask, so the write permission for others has to be set again.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  EXPECT_EQ(CreatePipeListener(open + "/pipe", error), nullptr);
  EXPECT_EQ(error, static_cast<ErrorCode>(EPERM));

  const std::string file = root.Child("plain");
  std::error_code ignored;
  ASSERT_TRUE(WriteFileAtomically(file, "x", ignored));
  // Only a stale socket is replaced; a plain file at the path is refused.
  EXPECT_EQ(CreatePipeListener(file, error), nullptr);
  EXPECT_EQ(error, static_cast<ErrorCode>(EEXIST));

  // Missing parent folders are created on the way.
  EXPECT_NE(CreatePipeListener(root.Child("made/here/pipe"), error), nullptr);
}

TEST(PipePathTest, FolderComesFromTheEnvironment) {
  // An empty environment gives the default folder. The variables come from a map, so the test does
  // not depend on the process's own environment.
  EXPECT_EQ(PipePath(kTunnelManagerPipeName, MapEnvironment()),
            "/run/corvanevpn/CorvaneVPN.TunnelManager.v1");
  EXPECT_EQ(
      PipePath(kTunnelManagerPipeName,
               MapEnvironment(std::map<std::string, std::string>{{"CORVANE_PIPE_DIR", "/tmp/p"}})),
      "/tmp/p/CorvaneVPN.TunnelManager.v1");
}

}  // namespace
}  // namespace corvane::native
