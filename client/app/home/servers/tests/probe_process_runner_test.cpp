/*
 * Runs real processes through the Qt runner, but gives it a fake clock for the time limit, so a
 * test decides when the limit passes. Covers collected output, killing at the limit and a program
 * that cannot start. The tests need /bin/sh.
 */
#include "client/app/home/servers/probe_process_runner.h"

#include <gtest/gtest.h>

#include "client/app/api/testing/fake_clock.h"
#include "client/app/api/testing/task_runner.h"

namespace corvane::home {
namespace {

using api::testing::FakeClock;
using api::testing::runTask;
using api::testing::TaskProbe;
using namespace std::chrono_literals;

class ProbeProcessRunnerTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  QProcessProbeRunner runner{clock};
};

TEST_F(ProbeProcessRunnerTest, CollectsBothStreamsAndTheExitCode) {
  const ProbeProcessResult result = runTask(runner.run(
      "/bin/sh", {"-c", "printf 'time=5 ms\\n'; printf 'w\\303\\244rn' >&2; exit 3"}, 2800ms));
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.standardOutput, "time=5 ms\n");
  EXPECT_EQ(result.standardError, "w\xC3\xA4rn");
}

TEST_F(ProbeProcessRunnerTest, KillsAtTheLimitAndKeepsTheOutputSoFar) {
  // With exec the sleep takes the place of the shell, so the kill hits it directly and no child is
  // left holding the output pipes open.
  TaskProbe<ProbeProcessResult> probe(
      runner.run("/bin/sh", {"-c", "echo started; exec sleep 30"}, 2800ms));
  // Let the process start and write before the limit passes.
  probe.runFor(300ms);
  ASSERT_FALSE(probe.done());
  clock->advance(2800ms);
  // Real time, unlike the limit: the longest wait for the killed process to be reported.
  ASSERT_TRUE(probe.runFor(10s));
  const ProbeProcessResult result = probe.result();
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_EQ(result.standardOutput, "started\n");
}

TEST_F(ProbeProcessRunnerTest, AMissingProgramFailsToStart) {
  EXPECT_THROW(runTask(runner.run("/nonexistent/ping", {"-c", "1", "127.0.0.1"}, 2800ms)),
               std::runtime_error);
  // A failed start must not leave its time limit pending on the clock.
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

}  // namespace
}  // namespace corvane::home
