/*
 * Tests how a latency is obtained from ping: reading the time from its output, building the
 * command line, refusing unusable hosts, and the whole measurement. The measurement tests replace
 * both the process runner and the clock, so a test starts a measurement, moves the clock by hand
 * if elapsed time matters, and then ends the recorded run to get the result.
 */
#include "client/app/home/servers/ping_latency.h"

#include <gtest/gtest.h>

#include "client/app/api/testing/task_runner.h"
#include "client/app/home/servers/tests/fake_probe_runner.h"

namespace corvane::home {
namespace {

using api::testing::TaskProbe;
using testing::FakeProbeRunner;

TEST(PingLatencyTest, ParsesTheEchoTime) {
  struct Case {
    const char *name;
    std::string output;
    std::optional<int> expected;
  };
  // Fractions round to the nearest millisecond, so 12.5 gives 13 and 38.6 gives 39. An echo time
  // never gives less than 1: 0.4 and "<1ms" both read as 1. The average of an English summary is
  // taken as it stands, which is why 0 stays 0 there.
  const std::vector<Case> cases = {
      {"windows below one millisecond", "Reply from 192.0.2.1: bytes=32 time<1ms TTL=128", 1},
      {"windows reply", "Reply from 192.0.2.1: bytes=32 time=23ms TTL=56", 23},
      {"decimal with a blank before ms", "time=12.5 ms", 13},
      {"below half a millisecond", "time=0.4ms", 1},
      {"decimal comma", "Antwort von 192.0.2.1: Zeit=12,5 ms time=12,5 ms", 13},
      {"iputils reply",
       "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
       "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms\n\n"
       "--- 127.0.0.1 ping statistics ---\n"
       "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
       "rtt min/avg/max/mdev = 0.045/0.045/0.045/0.000 ms\n",
       1},
      {"iputils reply over the network",
       "64 bytes from 2001:db8::1: icmp_seq=1 ttl=53 time=38.6 ms", 39},
      {"iputils time-out: the summary's 'time 2000ms' is no echo time",
       "PING 192.0.2.1 (192.0.2.1) 56(84) bytes of data.\n\n"
       "--- 192.0.2.1 ping statistics ---\n"
       "1 packets transmitted, 0 received, 100% packet loss, time 2000ms\n",
       std::nullopt},
      {"iputils unreachable",
       "From 192.0.2.254 icmp_seq=1 Destination Host Unreachable\n\n"
       "1 packets transmitted, 0 received, +1 errors, 100% packet loss, time 0ms\n",
       std::nullopt},
      {"iputils unknown host", "\nping: nosuch.invalid: Name or service not known\n", std::nullopt},
      {"windows time-out",
       "Request timed out.\n\nPing statistics for 192.0.2.1:\n"
       "    Packets: Sent = 1, Received = 0, Lost = 1 (100% loss),",
       std::nullopt},
      {"english summary only", "Minimum = 38ms, Maximum = 42ms, Average = 40ms", 40},
      {"summary average of zero", "Average = 0ms", 0},
      {"any letter case", "TIME=7MS", 7},
      {"another display language", "Ortalama = 40ms", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(parsePingLatency(c.output), c.expected) << c.name;
}

TEST(PingLatencyTest, CommandLines) {
  // The same two-second wait is written in milliseconds for Windows and in seconds for iputils.
  // The switch -n also differs: it is the echo count on Windows, but numeric output on iputils,
  // where -c holds the count.
  EXPECT_EQ(pingCommand("192.0.2.1", PingFlavor::windows),
            (PingCommand{"ping", {"-n", "1", "-w", "2000", "192.0.2.1"}}));
  EXPECT_EQ(pingCommand("192.0.2.1", PingFlavor::iputils),
            (PingCommand{"ping", {"-n", "-c", "1", "-W", "2", "192.0.2.1"}}));
}

TEST(PingLatencyTest, PingableHosts) {
  for (const char *host : {"vpn.example.test", "192.0.2.1", "2001:db8::1"}) {
    EXPECT_TRUE(isPingableHost(host)) << host;
  }
  // Windows ping also reads "/t", "/n 5" ... as switches.
  for (const char *host : {"", "-f", "--help", "/t", "/?", "a b", "host\n-c", "tab\thost"}) {
    EXPECT_FALSE(isPingableHost(host)) << host;
  }
}

class MeasurePingLatencyTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeProbeRunner> runner = std::make_shared<FakeProbeRunner>();
  std::chrono::steady_clock::time_point clock{};
  // Reads the fixture's clock at each call, so a change to the clock while a measurement is under
  // way shows up in its elapsed time.
  MonotonicNow now = [this] { return clock; };

  TaskProbe<std::optional<int>> measure(std::string host) {
    return TaskProbe<std::optional<int>>(measurePingLatency(runner, now, std::move(host)));
  }
};

TEST_F(MeasurePingLatencyTest, RunsOnePingWithTheLimitAndReadsBothStreams) {
  auto probe = measure(" [2001:db8::1] ");
  // The run is already recorded here, so the measurement starts its ping without waiting for
  // anything else first.
  ASSERT_EQ(runner->runs.size(), 1u);
  EXPECT_EQ(runner->runs[0]->program, "ping");
  EXPECT_EQ(runner->hostOf(0), "2001:db8::1");
  // Longer than the 2000 ms ping itself waits for a reply, so that ping can normally report its
  // own time-out before it is killed.
  EXPECT_EQ(runner->runs[0]->timeLimit, std::chrono::milliseconds(2800));

  // A time in standard error counts, even from a failing run.
  runner->finish(0, {1, "no time here", "time=17ms"});
  ASSERT_TRUE(probe.done());
  EXPECT_EQ(probe.result(), 17);
}

TEST_F(MeasurePingLatencyTest, WithoutATimeTheExitCodeDecides) {
  struct Case {
    const char *name;
    int exitCode;
    std::chrono::milliseconds elapsed;
    std::optional<int> expected;
  };
  const std::vector<Case> cases = {
      {"success: the elapsed time", 0, std::chrono::milliseconds(137), 137},
      {"success in no time: at least 1", 0, std::chrono::milliseconds(0), 1},
      {"failure", 1, std::chrono::milliseconds(137), std::nullopt},
      {"killed at the limit", -1, std::chrono::milliseconds(2800), std::nullopt},
  };
  for (const Case &c : cases) {
    // Drops the run of the case before, so that position 0 is the run of this one.
    runner->runs.clear();
    auto probe = measure("192.0.2.1");
    // The clock has to move between the start and the end of the run: the first case then measures
    // 137 ms. It is not set back between cases, since only the difference counts.
    clock += c.elapsed;
    // The parser finds no time in this text, so the 40 must not turn up as a result and the exit
    // code is left to decide.
    runner->finish(0, {c.exitCode, "Ortalama = 40ms", ""});
    ASSERT_TRUE(probe.done()) << c.name;
    EXPECT_EQ(probe.result(), c.expected) << c.name;
  }
}

TEST_F(MeasurePingLatencyTest, NoProcessForUnusableHostsAndNoResultWhenPingCannotStart) {
  for (const char *host : {"", "  ", "[]", "-oProxyCommand=x", "two words"}) {
    auto probe = measure(host);
    ASSERT_TRUE(probe.done()) << host;
    EXPECT_EQ(probe.result(), std::nullopt) << host;
  }
  // Checked before the valid host below, whose measurement adds a run.
  EXPECT_TRUE(runner->runs.empty());

  auto probe = measure("192.0.2.1");
  // The runner's exception must end as an empty result and not reach the caller.
  runner->failToStart(0);
  ASSERT_TRUE(probe.done());
  EXPECT_EQ(probe.result(), std::nullopt);
}

}  // namespace
}  // namespace corvane::home
