/*
 * Runs the asynchronous resolving of a split-tunnel rule step by step, without real time or real
 * name lookups. The fixture's resolve() starts the task inside a probe, and the test then either
 * completes the fake resolver's pending answer or advances the fake clock, and looks at whether
 * the probe is done. Whichever comes first, the answer or the eight-second limit, settles the
 * result. One last test uses the system resolver, with an address literal.
 */
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/async_completer.h"
#include "client/app/api/testing/fake_clock.h"
#include "client/app/api/testing/task_runner.h"
#include "client/app/home/stores/host_address_resolver.h"
#include "client/app/home/stores/split_tunnel_rule.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using api::testing::FakeClock;
using api::testing::TaskProbe;

// Answers a lookup only when the test says so, and records what it was asked.
class FakeResolver final : public HostAddressResolver {
 public:
  QCoro::Task<std::vector<std::string>> lookupIpv4(std::string hostName) override {
    // Recorded before the coroutine suspends, so a test can see the request while it is still
    // unanswered.
    asked.push_back(hostName);
    // Indexing creates the completer on first use, under the same name the test later completes. A
    // std::map keeps its elements in place when others are added, so a suspended lookup is not
    // left waiting on a moved one.
    co_return co_await pending[hostName];
  }

  std::vector<std::string> asked;
  std::map<std::string, api::AsyncCompleter<std::vector<std::string>>> pending;
};

class SplitTunnelResolveTest : public ::testing::Test {
 protected:
  TaskProbe<SplitTunnelRule> resolve(const std::string &label) {
    return TaskProbe<SplitTunnelRule>(
        SplitTunnelRule::resolve(SplitTunnelRule{label, {"1.1.1.1/32"}}, resolver, clock));
  }

  // Returns a marker text when no error was thrown, so a comparison fails with a readable message.
  // Exceptions of other types pass through and fail the test.
  static std::string failure(const TaskProbe<SplitTunnelRule> &probe) {
    try {
      probe.result();
    } catch (const SplitTunnelResolveError &error) {
      return error.what();
    }
    return "<no SplitTunnelResolveError>";
  }

  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(SplitTunnelResolveTest, TheLabelIsLookedUpAfreshAndItsAddressesBecomeTheRoutes) {
  TaskProbe<SplitTunnelRule> probe = resolve("example.com");
  EXPECT_FALSE(probe.done());
  // One millisecond short of the limit, so the task must still be waiting.
  clock->advance(7999ms);
  EXPECT_FALSE(probe.done());
  // The answer is unsorted and repeats .35; the rule must hold each address once, in sorted order,
  // as a /32 route.
  resolver->pending["example.com"].complete({"93.184.216.35", "93.184.216.34", "93.184.216.35"});
  ASSERT_TRUE(probe.done());
  EXPECT_EQ(probe.result(),
            (SplitTunnelRule{"example.com", {"93.184.216.34/32", "93.184.216.35/32"}}));
  EXPECT_EQ(resolver->asked, (std::vector<std::string>{"example.com"}));
  EXPECT_EQ(clock->pendingTimers(), 0u) << "the time limit is dropped with the answer";
}

TEST_F(SplitTunnelResolveTest, ALookupThatTakesEightSecondsFails) {
  TaskProbe<SplitTunnelRule> probe = resolve("slow.example");
  clock->advance(8s);
  ASSERT_TRUE(probe.done());
  EXPECT_EQ(failure(probe), "Looking up slow.example took longer than 8 seconds.");
  // A late answer changes nothing.
  resolver->pending["slow.example"].complete({"1.2.3.4"});
  EXPECT_EQ(failure(probe), "Looking up slow.example took longer than 8 seconds.");
}

TEST_F(SplitTunnelResolveTest, AFailedLookupFailsWithItsReason) {
  TaskProbe<SplitTunnelRule> probe = resolve("missing.example");
  resolver->pending["missing.example"].completeError(
      std::make_exception_ptr(HostLookupError("Host not found")));
  ASSERT_TRUE(probe.done());
  EXPECT_EQ(failure(probe), "Could not look up missing.example: Host not found");
}

TEST_F(SplitTunnelResolveTest, ANameWithoutIpv4AddressesGivesARuleWithoutRoutes) {
  TaskProbe<SplitTunnelRule> probe = resolve("v6only.example");
  // An empty answer counts as success and replaces the old route with none; only a failed or late
  // lookup is an error.
  resolver->pending["v6only.example"].complete({});
  ASSERT_TRUE(probe.done());
  EXPECT_EQ(probe.result(), (SplitTunnelRule{"v6only.example", {}}));
}

TEST_F(SplitTunnelResolveTest, AnInvalidLabelIsNeverSentToTheResolver) {
  TaskProbe<SplitTunnelRule> probe = resolve("localhost");
  // The name has no dot and is rejected before any lookup, so the task ends without the resolver
  // or the clock being touched.
  ASSERT_TRUE(probe.done());
  EXPECT_EQ(failure(probe), "localhost is not a valid host name.");
  EXPECT_TRUE(resolver->asked.empty());
}

TEST(SystemHostAddressResolverTest, AnAddressLiteralAnswersWithoutALookup) {
  const std::vector<std::string> addresses =
      api::testing::runTask(HostAddressResolver::system()->lookupIpv4("127.0.0.1"));
  EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.1"}));
}

}  // namespace
}  // namespace corvane::home
