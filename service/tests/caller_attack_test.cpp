// A local user ("nobody", in a child of this root process) who can run the
// registered program tries to be served as it without running it as it is,
// against the real service binary. The registered program here is a copy of
// the pipe attacker installed like the app: its "ping" mode is a
// well-behaved client.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/client_authorization.h"
#include "service/testing/service_process.h"
#include "service/tests/pipe_test_client.h"

namespace corvane::service {
namespace {

namespace fs = std::filesystem;
using testing::ParsedReply;
using testing::ParseReply;

constexpr uid_t kNobody = 65534;
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kRejected = 1;

struct Outcome {
  int exitCode = -1;
  std::string output;
};

// Runs the program as nobody and collects what it prints.
Outcome RunAsNobody(const std::vector<std::string> &arguments) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return {};
  std::vector<std::string> words = arguments;
  std::vector<char *> argv;
  for (auto &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::dup2(output[1], STDOUT_FILENO) < 0 || ::setgroups(0, nullptr) != 0 ||
        ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(120);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(output[1]);
  Outcome run;
  char buffer[4096];
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) == child) {
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return run;
}

class CallerAttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Every user reaches the pipe and may run the app, as on a desktop.
    ASSERT_EQ(::chmod(service_.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(service_.PipeFolder().c_str(), 0755), 0);
    app_ = service_.Root() + "/ProgramFiles/CorvaneVPN/CorvaneVPN";
    fs::copy_file(testing::PipeAttackerBinary(), app_);
    ASSERT_EQ(::chmod(app_.c_str(), 0755), 0);
    ASSERT_TRUE(service_.Register(app_));
    // A folder of nobody's own, for programs of theirs.
    home_ = service_.Root() + "/home";
    ASSERT_EQ(::mkdir(home_.c_str(), 0755), 0);
    ASSERT_EQ(::chown(home_.c_str(), kNobody, kNobody), 0);
  }

  void Start() { ASSERT_TRUE(service_.Start()); }

  // A copy of the attacker in nobody's folder, theirs to change.
  std::string OwnCopy(const std::string &name) {
    const std::string copy = home_ + "/" + name;
    fs::copy_file(testing::PipeAttackerBinary(), copy);
    EXPECT_EQ(::chown(copy.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(::chmod(copy.c_str(), 0755), 0);
    return copy;
  }

  static ParsedReply ReplyOf(const Outcome &run) { return ParseReply(run.output); }

  testing::ServiceProcess service_;
  std::string app_;
  std::string home_;
};

// The check is by program, not by user: another user running the app itself
// is served.
TEST_F(CallerAttackTest, RegisteredProgramRunByAnotherUserIsServed) {
  Start();
  const auto reply = ReplyOf(RunAsNobody({app_, "ping", service_.PipePath()}));
  EXPECT_EQ(reply.status, kOk);
  EXPECT_EQ(reply.text, "ready");
}

// "<file> (deleted)" is what the kernel shows for a program whose file is
// gone; a link of that name to the app must not make the caller the app.
TEST_F(CallerAttackTest, DeletedProgramWithALinkInItsNameIsRefused) {
  Start();
  const std::string copy = OwnCopy("app");
  const Outcome run = RunAsNobody({copy, "deleted-link", service_.PipePath(), app_});
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_TRUE(fs::is_symlink(copy + " (deleted)"));
  const auto reply = ReplyOf(run);
  EXPECT_EQ(reply.status, kRejected);
  EXPECT_EQ(reply.text, kCallerMismatchText);
}

struct NamespaceCase {
  const char *name;
  const char *mode;
};

class ForeignNamespaceTest : public CallerAttackTest,
                             public ::testing::WithParamInterface<NamespaceCase> {};

// In namespaces of its own a caller can put its program under the app's name
// (a bind mount) or name the app as its image (PR_SET_MM_MAP, which leaves a
// process in its own user namespace whose image is the app's file: the state
// the second case sets up by running the app there).
TEST_P(ForeignNamespaceTest, IsRefused) {
  Start();
  const Outcome run =
      RunAsNobody({testing::PipeAttackerBinary(), GetParam().mode, service_.PipePath(), app_});
  if (run.exitCode == 7 || run.exitCode == 8) {
    GTEST_SKIP() << "user or mount namespaces cannot be made here (exit " << run.exitCode << ")";
  }
  ASSERT_EQ(run.exitCode, 0);
  const auto reply = ReplyOf(run);
  EXPECT_EQ(reply.status, kRejected);
  EXPECT_EQ(reply.text, kCallerUnresolvedText);
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, ForeignNamespaceTest,
    ::testing::Values(NamespaceCase{"OwnProgramMountedOverTheApp", "bind-exec"},
                      NamespaceCase{"AppInItsOwnUserNamespace", "userns-exec"}),
    [](const auto &info) { return std::string(info.param.name); });

// The request is written by the attacker's program, which then turns into
// the app: the pid is the same, the image the app's. Only bytes written after
// the service greeted a checked caller count. Timing decides when the check
// runs, so the attack is tried again and again.
TEST_F(CallerAttackTest, RequestWrittenBeforeTurningIntoTheAppIsNeverServed) {
  Start();
  int refused = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    const Outcome run =
        RunAsNobody({testing::PipeAttackerBinary(), "write-then-exec", service_.PipePath(), app_});
    ASSERT_EQ(run.exitCode, 0);
    const auto reply = ReplyOf(run);
    EXPECT_NE(reply.text, "ready") << "served on attempt " << attempt;
    refused += reply.status == kRejected ? 1 : 0;
  }
  EXPECT_EQ(refused, 12);
  // The app itself is served as before.
  EXPECT_EQ(ReplyOf(RunAsNobody({app_, "ping", service_.PipePath()})).text, "ready");
}

// The app is greeted and then turns into another program, which writes the
// request on the same connection: the same process wrote it, but not the
// program that was checked.
TEST_F(CallerAttackTest, AppTurnedIntoAnotherProgramAfterTheGreetingIsRefused) {
  Start();
  const Outcome run =
      RunAsNobody({app_, "greeted-then-exec", service_.PipePath(), OwnCopy("other")});
  ASSERT_EQ(run.exitCode, 0);
  const auto reply = ReplyOf(run);
  EXPECT_EQ(reply.status, kRejected);
  EXPECT_EQ(reply.text, kCallerMismatchText);
}

// A caller's path goes into the service's diagnostic output; a line break in
// it must not plant a line there, and a flood of refused callers must not
// fill it.
TEST_F(CallerAttackTest, RefusalsWriteOnePrintableLineEachAndABoundedNumber) {
  const std::string errors = service_.Root() + "/service-errors.log";
  service_.SendErrorOutputTo(errors);
  Start();
  const std::string forged = "CorvaneVPN WireGuard client authorization failed: forged";
  const std::string copy = OwnCopy("app\n" + forged);
  const auto beforeTheFirstRefusal = std::chrono::steady_clock::now();
  ASSERT_EQ(ReplyOf(RunAsNobody({copy, "ping", service_.PipePath()})).text, kCallerMismatchText);

  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const pid_t flood = ::fork();
  if (flood == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(120);
    }
    const std::string attacker = testing::PipeAttackerBinary();
    ::execl(attacker.c_str(), attacker.c_str(), "flood", service_.PipePath().c_str(), "64",
            nullptr);
    ::_exit(127);
  }
  ::close(output[1]);
  char line[16] = {};
  ASSERT_GT(::read(output[0], line, sizeof line), 0);  // "flooding"
  ::close(output[0]);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ::kill(flood, SIGKILL);
  ::waitpid(flood, nullptr, 0);
  ASSERT_EQ(service_.Stop(), 0);

  std::ifstream file(errors, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string text; std::getline(file, text);) lines.push_back(text);
  ASSERT_FALSE(lines.empty());
  bool escapedCaller = false;
  for (const auto &text : lines) {
    EXPECT_NE(text.rfind(forged, 0), 0u) << "a planted line: " << text;
    escapedCaller = escapedCaller || text.find("/home/app\\n" + forged) != std::string::npos;
  }
  EXPECT_TRUE(escapedCaller);
  // Thousands of refused connections in those seconds, a handful of lines: one window's worth,
  // or more only where a loaded machine stretched the flood into the service's next window.
  const std::size_t windows =
      1 + static_cast<std::size_t>((std::chrono::steady_clock::now() - beforeTheFirstRefusal) /
                                   std::chrono::milliseconds(RefusalReport::kWindowMillis));
  EXPECT_LE(lines.size(), windows * (RefusalReport::kLinesPerWindow + 1));
}

}  // namespace
}  // namespace corvane::service
