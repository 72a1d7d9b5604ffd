/*
 * Drives the latency probe component with a fake runner that records started runs and lets a test
 * deliver their results by hand, in an order it picks. The fixture plays the host: it hands over
 * the current list and the permission flag, takes back updated lists and counts them. A test calls
 * start(), then finishes runs by their index in the runner. Results that must be dropped are
 * recognised by an update count that stands still.
 */
#include "client/app/home/servers/server_latency_probes.h"

#include <gtest/gtest.h>

#include "client/app/home/servers/tests/fake_probe_runner.h"

namespace corvane::home {
namespace {

using testing::FakeProbeRunner;

// An empty endpoint leaves rawConfig without an Endpoint line, so such a server has no host to
// probe. The "catalogue" entries rely on this.
VpnServer wireGuardServer(std::string id, std::string endpoint,
                          ServerHealthStatus health = ServerHealthStatus::checking) {
  domain::VpnProfile profile;
  profile.id = std::move(id);
  profile.protocol = domain::VpnProtocol::wireGuard;
  if (!endpoint.empty()) profile.rawConfig = "[Peer]\nEndpoint = " + endpoint + "\n";
  profile.tags = {"backend"};
  return VpnServer{std::move(profile), std::nullopt, health};
}

// Public: the stale-result cases change the fixture from outside.
class ServerLatencyProbesTest : public ::testing::Test {
 public:
  // The entry without a host sits between the others on purpose: run 0 belongs to "a" and run 1 to
  // "b", so run indexes are not list indexes.
  std::vector<VpnServer> list = {
      wireGuardServer("a", "192.0.2.1:51820"),
      wireGuardServer("catalogue", "", ServerHealthStatus::ready),
      wireGuardServer("b", "[2001:db8::1]:51820"),
  };
  bool allowed = true;
  int updates = 0;
  // Shared with the component, so a run can still be finished after probes has been reset.
  std::shared_ptr<FakeProbeRunner> runner = std::make_shared<FakeProbeRunner>();
  // The lambdas capture the fixture and the component is declared after the members they use, so
  // it is destroyed before them. The clock stands still at its epoch.
  std::unique_ptr<ServerLatencyProbes> probes = std::make_unique<ServerLatencyProbes>(
      LatencyProbeHost{[this] { return allowed; }, [this] { return ServerList(list); },
                       [this](std::vector<VpnServer> servers) {
                         // The whole vector is replaced, so a reference obtained from server()
                         // must not be kept across a start() or finish().
                         list = std::move(servers);
                         ++updates;
                       }},
      runner, [] { return std::chrono::steady_clock::time_point{}; });

  const VpnServer &server(const std::string &id) {
    for (const VpnServer &entry : list) {
      if (entry.profile.id == id) return entry;
    }
    throw std::logic_error("no server " + id);
  }
  static ProbeProcessResult reply(int ms) {
    return {0, "64 bytes from x: icmp_seq=1 ttl=64 time=" + std::to_string(ms) + " ms", ""};
  }
};

TEST_F(ServerLatencyProbesTest, ProbesEveryServerWithAHostAndAppliesEachResult) {
  // A leftover value, which shows that start() clears the old latency while the new probe is under
  // way.
  list[0].latencyMs = 99;
  probes->start();
  EXPECT_EQ(probes->generation(), 1);
  ASSERT_EQ(runner->runs.size(), 2u);
  EXPECT_EQ(runner->hostOf(0), "192.0.2.1");
  EXPECT_EQ(runner->hostOf(1), "2001:db8::1");
  // One update marks the probed servers; the one without a host keeps its health.
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(server("a").health, ServerHealthStatus::checking);
  EXPECT_EQ(server("a").latencyMs, std::nullopt);
  EXPECT_EQ(server("catalogue").health, ServerHealthStatus::ready);

  // Finishing run 1 before run 0 shows that results apply independently of the order of starting.
  runner->finish(1, reply(42));
  EXPECT_EQ(server("b").health, ServerHealthStatus::online);
  EXPECT_EQ(server("b").latencyMs, 42);
  EXPECT_EQ(server("a").health, ServerHealthStatus::checking);

  runner->finish(0, {1, "Destination Host Unreachable", ""});
  EXPECT_EQ(server("a").health, ServerHealthStatus::pingUnavailable);
  EXPECT_EQ(server("a").latencyMs, std::nullopt);
  // One update came from start() and one from each of the two finished runs.
  EXPECT_EQ(updates, 3);
}

TEST_F(ServerLatencyProbesTest, StartsNothingWhileATunnelIsWantedOrWithoutHosts) {
  allowed = false;
  probes->start();
  // The generation moves even when no probe may run.
  EXPECT_EQ(probes->generation(), 1);
  EXPECT_TRUE(runner->runs.empty());
  EXPECT_EQ(updates, 0);

  allowed = true;
  list = {wireGuardServer("catalogue", "", ServerHealthStatus::ready)};
  probes->start();
  EXPECT_TRUE(runner->runs.empty());
  EXPECT_EQ(updates, 0);
}

TEST_F(ServerLatencyProbesTest, StaleResultsAreDropped) {
  struct Case {
    const char *name;
    std::function<void(ServerLatencyProbesTest &)> afterStart;
  };
  const std::vector<Case> cases = {
      {"a newer batch started", [](ServerLatencyProbesTest &t) { t.probes->start(); }},
      {"the state became connecting",
       [](ServerLatencyProbesTest &t) {
         t.allowed = false;
         t.probes->invalidate();
       }},
      {"probes no longer allowed", [](ServerLatencyProbesTest &t) { t.allowed = false; }},
  };
  for (const Case &c : cases) {
    // The component is reused for all cases, so old runs are cleared to make index 0 the first run
    // of this case.
    runner->runs.clear();
    allowed = true;
    list = {wireGuardServer("a", "192.0.2.1:51820")};
    probes->start();
    c.afterStart(*this);
    // Taken after the change, because a second start() publishes an update of its own that must
    // not be counted.
    const int updatesBefore = updates;
    runner->finish(0, reply(10));
    EXPECT_EQ(updates, updatesBefore) << c.name;
    EXPECT_EQ(server("a").latencyMs, std::nullopt) << c.name;
  }
}

TEST_F(ServerLatencyProbesTest, TheNewestBatchStillApplies) {
  probes->start();
  probes->start();
  // Two probed servers in two batches: runs 0 and 1 are the older batch, 2 and 3 the newer. The 10
  // ms from run 0 is dropped and the 20 ms from run 2 stays.
  ASSERT_EQ(runner->runs.size(), 4u);
  runner->finish(0, reply(10));
  runner->finish(2, reply(20));
  EXPECT_EQ(server("a").latencyMs, 20);
}

TEST_F(ServerLatencyProbesTest, ALateResultGoesToTheCurrentListByProfileId) {
  probes->start();
  // A catalogue refresh rebuilt the list meanwhile, without server "b".
  list = {wireGuardServer("catalogue", "", ServerHealthStatus::ready),
          wireGuardServer("a", "192.0.2.9:51820")};
  const int updatesBefore = updates;
  // Run 0 was started for "a", which has since moved to index 1 and changed its endpoint. The
  // profile id alone decides where the 30 ms goes.
  runner->finish(0, reply(30));
  EXPECT_EQ(server("a").latencyMs, 30);
  // Run 1 was for "b", which is no longer listed, so the count stays at the one update made for
  // "a".
  runner->finish(1, reply(40));
  EXPECT_EQ(updates, updatesBefore + 1);
}

TEST_F(ServerLatencyProbesTest, ResultsAfterTheComponentIsGoneAreDropped) {
  probes->start();
  probes.reset();
  const int updatesBefore = updates;
  runner->finish(0, reply(10));
  EXPECT_EQ(updates, updatesBefore);
}

}  // namespace
}  // namespace corvane::home
