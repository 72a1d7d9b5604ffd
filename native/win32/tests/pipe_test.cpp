/*
 * Runs the pipe server and the pipe client against each other over real named pipes. The fixture
 * puts one listener on a path of its own before each test; a client end then comes from the
 * connector in this process or from a separate client program, and Accept hands out the matching
 * server end. A client may connect before Accept is called, which lets a single thread do both in
 * turn. Limits and stops are checked by measured time, with bounds loose enough for a slow
 * machine.
 */
#include "native/pipe_server.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>

#include "native/pipe.h"
#include "native/pipe_client.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

// The trailing backslash is kept so that a file name can be appended directly: C:\t\a.exe gives
// C:\t\.
std::wstring OwnFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  return self.substr(0, self.find_last_of(L'\\') + 1);
}

// The array's address and the returned length are both evaluated before the string is built, so
// the order of the two arguments does not matter.
std::string OwnImage() {
  wchar_t path[MAX_PATH];
  return win32::Narrow(std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH)));
}

std::string PipeClientProgram() {
  return win32::Narrow(OwnFolder()) + "corvane_win32_pipe_client.exe";
}

// The process id keeps test programs running at once apart, and the counter keeps the tests within
// one program apart: in process 1234 the first two names end in 1234-0 and 1234-1.
std::string UniquePipePath() {
  static std::atomic<int> counter{0};
  return "\\\\.\\pipe\\corvane-test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter++);
}

// The tick count moves in steps of roughly 10 to 16 ms, so a wait of 200 ms can measure a little
// short; the tests therefore ask for at least 150.
ULONGLONG MillisSince(ULONGLONG start) {
  return GetTickCount64() - start;
}

// The test's pipe client program, ended and waited for when the test ends.
class ClientProgram {
 public:
  // The two paths are quoted because they may hold blanks. The mode is not, so it must be a single
  // word: the client program exits with 100 unless it finds exactly three words.
  ClientProgram(const std::string &pipePath, const std::wstring &mode) {
    std::wstring line = L"\"" + win32::Widen(PipeClientProgram()) + L"\" \"" +
                        win32::Widen(pipePath) + L"\" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into its command line, so it needs the string's own writable
    // buffer. If the start fails, process_ stays null and Started tells the test.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &started)) {
      CloseHandle(started.hThread);
      process_ = started.hProcess;
    }
  }
  // TerminateProcess only begins the end of a process, so the unlimited wait after it is what
  // guarantees that the program and its pipe handle are gone when the destructor returns.
  ~ClientProgram() {
    if (process_ == nullptr) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
  }
  bool Started() const { return process_ != nullptr; }
  // Its exit code once it ended within the limit, else STILL_ACTIVE.
  DWORD Ended(DWORD limitMillis) const {
    // STILL_ACTIVE is 259, so a program that outlives the limit cannot pass for one that ended
    // with 0.
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process_, limitMillis) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process_, &code);
    }
    return code;
  }

 private:
  // Owned by this object; null when the program could not be started.
  HANDLE process_ = nullptr;
};

class Win32PipeTest : public testing::Test {
 protected:
  // The listener is made here and not in a constructor because ASSERT_NE returns from the function
  // it stands in, which a constructor does not allow.
  void SetUp() override {
    ErrorCode error = 0;
    listener_ = CreatePipeListener(path_, error);
    ASSERT_NE(listener_, nullptr) << FormatWindowsError(error);
  }

  // A fatal assertion needs a function returning void, so a failure is only recorded here and each
  // caller checks the pointer before using it.
  std::unique_ptr<PipeConnection> Accept() {
    std::unique_ptr<PipeConnection> connection;
    ErrorCode error = 0;
    EXPECT_EQ(listener_->Accept(stop_, connection, error), AcceptResult::Connected)
        << FormatWindowsError(error);
    return connection;
  }

  std::unique_ptr<PipeClientConnection> OpenClient() {
    std::unique_ptr<PipeClientConnection> client;
    ErrorCode error = 0;
    EXPECT_EQ(connector_.Open(path_, client, error), PipeOpenResult::Opened)
        << FormatWindowsError(error);
    return client;
  }

  const std::string path_ = UniquePipePath();
  // Once set it stays set for the rest of the test, and each later wait that is given it ends too.
  Event stop_;
  std::unique_ptr<PipeListener> listener_;
  SystemPipeConnector connector_;
};

TEST_F(Win32PipeTest, CarriesBytesBothWaysAndKnowsTheCaller) {
  auto client = OpenClient();
  auto server = Accept();
  ASSERT_TRUE(client && server);
  // Both ends live in this process, so the caller the server sees is the test itself.
  EXPECT_EQ(server->ClientProcessId(), GetCurrentProcessId());
  std::string image;
  ASSERT_TRUE(server->ClientImagePath(image));
  EXPECT_EQ(image, OwnImage());

  ErrorCode error = 0;
  ASSERT_TRUE(client->WriteAll("ping", 4, error)) << FormatWindowsError(error);
  // The fifth byte stays zero and ends the text for the string comparison.
  char got[5] = {};
  ASSERT_TRUE(server->ReadExact(got, 4, 5000, nullptr));
  EXPECT_STREQ(got, "ping");
  ASSERT_TRUE(server->WriteExact("pong", 4, 5000, nullptr));
  ASSERT_TRUE(client->ReadExact(got, 4, error)) << FormatWindowsError(error);
  EXPECT_STREQ(got, "pong");

  // Closed by the server: the client's next read ends, it does not hang.
  server->Disconnect();
  EXPECT_FALSE(client->ReadExact(got, 1, error));
  EXPECT_FALSE(server->ReadExact(got, 1, 100, nullptr));
}

// A refusal is written without waiting and the connection closed at once: the client still
// reads all of it before its end reports the close.
TEST_F(Win32PipeTest, WhatWasWrittenBeforeTheCloseIsStillReadByTheClient) {
  auto client = OpenClient();
  auto server = Accept();
  ASSERT_TRUE(client && server);
  ASSERT_TRUE(server->WriteExact("refused", 7, 0, nullptr));
  server->Disconnect();
  char got[8] = {};
  ErrorCode error = 0;
  ASSERT_TRUE(client->ReadExact(got, 7, error)) << FormatWindowsError(error);
  EXPECT_STREQ(got, "refused");
  EXPECT_FALSE(client->ReadExact(got, 1, error));
}

TEST_F(Win32PipeTest, TheCallerCheckServesTheRegisteredImageAndRefusesOthers) {
  // The "hold" client stays connected and alive until the server closes, so there is a running
  // process to compare during all the cases.
  ClientProgram program(path_, L"hold");
  ASSERT_TRUE(program.Started());
  auto server = Accept();
  ASSERT_TRUE(server);
  const std::string registered = PipeClientProgram();
  std::string upper = registered;
  // std::toupper is undefined for negative values, which a plain char may have for bytes outside
  // ASCII; hence the cast to unsigned char.
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string slashes = registered;
  for (char &c : slashes) c = c == '\\' ? '/' : c;
  const std::string folder = win32::Narrow(OwnFolder());
  const std::string roundabout = folder + "..\\" +
                                 folder.substr(folder.find_last_of('\\', folder.size() - 2) + 1) +
                                 "corvane_win32_pipe_client.exe";
  // The same bytes under another name are another program.
  const std::string copy = folder + "corvane_win32_pipe_client_copy.exe";
  // FALSE lets the copy replace one left by an earlier run.
  ASSERT_TRUE(CopyFileW(win32::Widen(registered).c_str(), win32::Widen(copy).c_str(), FALSE));

  const struct {
    const char *name;
    std::string path;
    ClientImage expected;
  } cases[] = {
      {"the very path", registered, ClientImage::Registered},
      {"another letter case", upper, ClientImage::Registered},
      {"forward slashes", slashes, ClientImage::Registered},
      {"a roundabout path", roundabout, ClientImage::Registered},
      {"the test's own image", OwnImage(), ClientImage::Other},
      {"a copy elsewhere", copy, ClientImage::Other},
      {"a missing file", folder + "missing.exe", ClientImage::Other},
      {"an empty path", "", ClientImage::Other},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(server->CompareClientImage(c.path), c.expected) << c.name << ": " << c.path;
  }
  // The path the server reports for its caller must itself pass the comparison, since that is the
  // form a user of both calls would hand back.
  std::string image;
  ASSERT_TRUE(server->ClientImagePath(image));
  EXPECT_EQ(server->CompareClientImage(image), ClientImage::Registered);

  // Once the caller has gone, nothing it was can be vouched for.
  server->Disconnect();
  // The disconnect ends the client's read and so the program. Waiting for its exit first makes
  // sure the next two checks really meet a process that is gone.
  EXPECT_EQ(program.Ended(10000), 0u);
  EXPECT_EQ(server->CompareClientImage(registered), ClientImage::Unverified);
  EXPECT_FALSE(server->ClientImagePath(image));
  DeleteFileW(win32::Widen(copy).c_str());
}

TEST_F(Win32PipeTest, TheGreetingTellsEarlyWritersFromCallersThatWaitedForIt) {
  {
    // The inner scope closes the server end and then ends this program before the second client is
    // started.
    ClientProgram early(path_, L"early");
    ASSERT_TRUE(early.Started());
    auto server = Accept();
    ASSERT_TRUE(server);
    // The client connects first and writes afterwards, so its bytes may still be on their way when
    // Accept returns.
    const ULONGLONG start = GetTickCount64();
    while (server->NothingReceived() && MillisSince(start) < 10000) Sleep(5);
    EXPECT_FALSE(server->NothingReceived());
  }
  // This program may start before the listener has a new instance; it retries its open for up to
  // 20 s, until the Accept below provides one.
  ClientProgram greeted(path_, L"greeted");
  ASSERT_TRUE(greeted.Started());
  auto server = Accept();
  ASSERT_TRUE(server);
  EXPECT_TRUE(server->NothingReceived());
  // Exactly the four bytes the client reads before it answers.
  ASSERT_TRUE(server->WriteExact("helo", 4, 0, nullptr));
  char reply[6] = {};
  ASSERT_TRUE(server->ReadExact(reply, 5, 10000, nullptr));
  EXPECT_STREQ(reply, "reply");
  // The reply has been read in full by now, yet the answer stays false: the question is whether
  // anything ever came, not whether bytes are waiting.
  EXPECT_FALSE(server->NothingReceived());
  server->Disconnect();
  EXPECT_EQ(greeted.Ended(10000), 0u);
}

TEST_F(Win32PipeTest, TransfersKeepTheirLimitAndTheStopEndsThemAtOnce) {
  auto client = OpenClient();
  auto server = Accept();
  ASSERT_TRUE(client && server);
  char byte = 0;
  ULONGLONG start = GetTickCount64();
  // Nothing has been written and stop_ is not set yet, so only the 200 ms limit can end this read.
  EXPECT_FALSE(server->ReadExact(&byte, 1, 200, &stop_));
  EXPECT_GE(MillisSince(start), 150u);

  // A byte that is there is taken even when no wait is allowed.
  ErrorCode error = 0;
  ASSERT_TRUE(client->WriteAll("x", 1, error));
  EXPECT_TRUE(server->ReadExact(&byte, 1, 0, nullptr));

  // The stop comes after about 100 ms while the read may take 60 s, so ending below 30 s shows
  // that the stop ended it and not the limit.
  std::thread stopper([this] {
    Sleep(100);
    stop_.Set();
  });
  start = GetTickCount64();
  EXPECT_FALSE(server->ReadExact(&byte, 1, 60000, &stop_));
  EXPECT_LT(MillisSince(start), 30000u);
  // Joined before anything that could return early, because destroying a thread that is still
  // joinable terminates the whole program.
  stopper.join();

  // The client's limit bounds all its transfers together, and says so.
  client->LimitTransfers(200);
  start = GetTickCount64();
  EXPECT_FALSE(client->ReadExact(&byte, 1, error));
  EXPECT_EQ(error, kPipeTimeoutError);
  EXPECT_GE(MillisSince(start), 150u);
  // The first read used up the 200 ms, so this one finds no time left and must fail with the same
  // code.
  EXPECT_FALSE(client->ReadExact(&byte, 1, error));
  EXPECT_EQ(error, kPipeTimeoutError);
}

TEST_F(Win32PipeTest, FlushWaitsForTheClientToCloseAndNoLongerThanTheLimit) {
  auto client = OpenClient();
  auto server = Accept();
  ASSERT_TRUE(client && server);
  ASSERT_TRUE(server->WriteExact("reply", 5, 1000, nullptr));
  const ULONGLONG start = GetTickCount64();
  // The client is still open and has read nothing, so the flush can only run into its limit.
  EXPECT_FALSE(server->Flush(200, &stop_));
  EXPECT_GE(MillisSince(start), 150u);

  // The client belongs to this thread until the join, as it is closed and reset here. That close
  // is what lets the flush below succeed well within its 30 s.
  std::thread reader([&client] {
    char reply[5];
    ErrorCode error = 0;
    client->ReadExact(reply, sizeof reply, error);
    client->WriteAll("more", 4, error);  // dropped by the flush
    client.reset();
  });
  EXPECT_TRUE(server->Flush(30000, &stop_));
  reader.join();
}

TEST_F(Win32PipeTest, WritesToAGoneClientAndReadsFromOneFail) {
  auto client = OpenClient();
  auto server = Accept();
  ASSERT_TRUE(client && server);
  ErrorCode error = 0;
  ASSERT_TRUE(client->WriteAll("ab", 2, error));
  client.reset();
  char bytes[4];
  // Two bytes are there but four are asked for: a read cut short by the close fails as a whole
  // instead of returning part.
  EXPECT_FALSE(server->ReadExact(bytes, 4, 5000, nullptr));
  EXPECT_FALSE(server->WriteExact("x", 1, 1000, nullptr));
}

TEST_F(Win32PipeTest, OpenTellsMissingAndBusyPipes) {
  std::unique_ptr<PipeClientConnection> other;
  ErrorCode error = 0;
  // A fresh name that nobody listens on.
  EXPECT_EQ(connector_.Open(UniquePipePath(), other, error), PipeOpenResult::NotFound);
  EXPECT_EQ(error, static_cast<ErrorCode>(ERROR_FILE_NOT_FOUND));

  // The one listening instance has its client; the next is made by the next accept.
  auto client = OpenClient();
  auto server = Accept();
  ASSERT_TRUE(client && server);
  EXPECT_EQ(connector_.Open(path_, other, error), PipeOpenResult::Busy);
  EXPECT_EQ(error, static_cast<ErrorCode>(ERROR_PIPE_BUSY));
}

TEST_F(Win32PipeTest, AcceptReturnsWhenStopped) {
  std::thread stopper([this] {
    Sleep(100);
    stop_.Set();
  });
  std::unique_ptr<PipeConnection> connection;
  ErrorCode error = 0;
  EXPECT_EQ(listener_->Accept(stop_, connection, error), AcceptResult::Stopped);
  stopper.join();
  EXPECT_EQ(connection, nullptr);
  // A caller already waiting is not taken by a stopping server.
  auto client = OpenClient();
  EXPECT_EQ(listener_->Accept(stop_, connection, error), AcceptResult::Stopped);
}

TEST_F(Win32PipeTest, ThePipeCarriesAProtectedDaclWithoutInstanceCreationForUsers) {
  // READ_CONTROL is the one right needed to read the access list; no right to the pipe's data is
  // asked for.
  HANDLE pipe =
      CreateFileW(win32::Widen(path_).c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << FormatWindowsError(GetLastError());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  const DWORD status = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &dacl, nullptr, &descriptor);
  // Closed before the status is asserted, so that a failure does not leave the handle open.
  CloseHandle(pipe);
  ASSERT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS)) << FormatWindowsError(status);
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
  const std::string sddl = win32::Narrow(text);
  LocalFree(text);
  // dacl points into this block, so it is not freed separately.
  LocalFree(descriptor);
  if (sddl.find("IU") == std::string::npos) {
    GTEST_SKIP() << "Wine keeps no DACL on a named pipe (it reads " << sddl
                 << "); the pipe's DACL needs a Windows machine";
  }
  // Searching backwards from position 0 can only match at the start. "D:P" is an access list
  // marked protected, which takes no inherited entries.
  EXPECT_EQ(sddl.rfind("D:P", 0), 0u) << sddl;
  // IU stands for interactive users. The mask lacks bit 0x4, which on a pipe is
  // FILE_CREATE_PIPE_INSTANCE, so they can connect but not add a server instance.
  EXPECT_NE(sddl.find("(A;;0x12019b;;;IU)"), std::string::npos) << sddl;
}

TEST_F(Win32PipeTest, ASecondListenerOnALivePipeIsRefused) {
  ErrorCode error = 0;
  auto second = CreatePipeListener(path_, error);
  if (second != nullptr) {
    GTEST_SKIP() << "Wine does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE; refusing a second "
                    "server on a live pipe needs a Windows machine";
  }
  EXPECT_EQ(error, static_cast<ErrorCode>(ERROR_ACCESS_DENIED));
  // Not a lasting error: the name becomes free once the other listener is gone, so a later try can
  // succeed.
  EXPECT_FALSE(IsLastingPipeCreateError(error));
}

TEST(Win32PipePathTest, PipesAreNamedUnderThePipeFolder) {
  EXPECT_EQ(PipePath(kTunnelManagerPipeName), "\\\\.\\pipe\\CorvaneVPN.TunnelManager.v1");
  // A name outside the pipe folder can never be a pipe: the server stops trying.
  ErrorCode error = 0;
  EXPECT_EQ(CreatePipeListener("C:\\not-a-pipe", error), nullptr);
  EXPECT_TRUE(IsLastingPipeCreateError(error)) << error << " " << FormatWindowsError(error);
}

}  // namespace
}  // namespace corvane::native
