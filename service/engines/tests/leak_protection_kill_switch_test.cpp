/*
 * Checks the kill switch's rule set, its retries, its error texts and its handling of overtaken
 * arms, with a recording firewall, a scripted adapter table and a manual clock in place of the
 * machine's own. The fixture holds these shared objects, and Make() builds a switch on top of
 * them, so a test changes a fake and then reads the effect back from the recorded filters, counts
 * and packet verdicts. Arm() does its work on a background thread, so a test calls
 * WaitForArmThreads() before it looks at the result. Other tests call
 * InstallLeakProtectionFilters() directly with the current Generation(), which makes one attempt
 * and returns its error text.
 */
#include "service/engines/leak_protection_kill_switch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "native/recording/manual_clock.h"
#include "native/recording/recording_firewall_engine.h"
#include "native/temporary_folder.h"

namespace corvane::service {
namespace {

using native::FirewallAction;
using native::FirewallLayer;
using native::FirewallOperation;
using native::FirewallPacket;
using native::PacketDirection;

// Counts its listings so that a test can make an adapter appear at an exact attempt of the arm
// loop. The mutex covers the list and the counter, because arm threads list while the test's own
// thread may add.
class FakeAdapterTable final : public native::AdapterTable {
 public:
  std::vector<native::AdapterEntry> ListAdapters() override {
    std::lock_guard lock(mutex);
    // The counter is raised before the comparison, so the first listing is number 1 and the
    // default of 0 never matches. As the count only grows, the late adapter is added once.
    if (++lists == appearOnList) adapters.push_back(late);
    return adapters;
  }
  // The adapter that shows up at the given listing (0: never).
  int appearOnList = 0;
  int lists = 0;
  native::AdapterEntry late;
  void Add(std::uint64_t luid, const std::string &alias) {
    std::lock_guard lock(mutex);
    // One number serves as both the 64-bit identifier and the 32-bit field after it, so tests keep
    // to small values that survive the narrowing.
    adapters.push_back({luid, static_cast<std::uint32_t>(luid), alias, {}});
  }
  std::mutex mutex;
  std::vector<native::AdapterEntry> adapters;
};

class KillSwitchTest : public ::testing::Test {
 protected:
  // The two files must exist on disk: a program whose file is missing gets no filters. The members
  // are already initialised when this body runs, so both paths are set.
  KillSwitchTest() {
    std::ofstream(permitted_) << "engine";
    std::ofstream(other_) << "other";
    adapters_->Add(1, "Ethernet");
  }

  std::unique_ptr<LeakProtectionKillSwitch> Make() {
    // The callbacks capture the fixture, so the switch must not outlive it; tests hold it in a
    // local variable, which goes first. Switches made one after another share the same firewall,
    // adapters and clock.
    return std::make_unique<LeakProtectionKillSwitch>(
        KillSwitchDependencies{firewall_, adapters_, clock_,
                               [this] {
                                 // The hook runs inside the program listing, on whichever thread
                                 // asked for it, which lets a test act in the middle of an arm
                                 // attempt.
                                 if (onListExecutables_) onListExecutables_();
                                 return std::vector<std::string>{permitted_, folder_.Child("gone")};
                               },
                               [this] { return openVpnRunning_.load(); }});
  }

  FirewallPacket Outbound(std::uint64_t luid, std::string program = {}) {
    // Neither loopback nor the protocol and port of the DHCP permit, so the verdict hangs on the
    // adapter identifier and the program alone.
    return {PacketDirection::Outbound, false, false, 6, 443, luid, std::move(program)};
  }

  // Must stay above the two paths: members are initialised in declaration order, and both paths
  // are made from this folder.
  native::TemporaryFolder folder_;
  std::string permitted_ = folder_.Child("sing-box.exe");
  std::string other_ = folder_.Child("browser");
  std::shared_ptr<native::RecordingFirewallEngine> firewall_ =
      std::make_shared<native::RecordingFirewallEngine>();
  std::shared_ptr<FakeAdapterTable> adapters_ = std::make_shared<FakeAdapterTable>();
  std::shared_ptr<native::ManualClock> clock_ = std::make_shared<native::ManualClock>();
  std::function<void()> onListExecutables_;
  // Atomic because an arm thread may read it while the test writes it. It starts as true, so an
  // adapter named for OpenVPN counts unless a test says otherwise.
  std::atomic<bool> openVpnRunning_{true};
};

// The service holds its OpenVPN adapter for as long as it runs: alone it
// proves no tunnel, so it never lets a block go up over a machine without one.
TEST_F(KillSwitchTest, ServiceAdapterCountsOnlyWhileAnOpenVpnSessionRuns) {
  adapters_->Add(40, "CorvaneVPN OpenVPN");
  auto killSwitch = Make();
  openVpnRunning_ = false;
  std::string error;
  // A direct install succeeds further down on a switch that was never enabled: the enabled setting
  // holds back Arm(), not this call. Here it fails only because the sole matching adapter has no
  // session behind it.
  EXPECT_FALSE(killSwitch->InstallLeakProtectionFilters(ListTunnelAdapterNames(), {}, error,
                                                        killSwitch->Generation()));
  EXPECT_EQ(error, kNoTunnelAdapterText);
  EXPECT_TRUE(firewall_->Filters().empty());

  openVpnRunning_ = true;
  ASSERT_TRUE(killSwitch->InstallLeakProtectionFilters(ListTunnelAdapterNames(), {}, error,
                                                       killSwitch->Generation()));
  EXPECT_TRUE(firewall_->Permits(Outbound(40)));
  EXPECT_FALSE(firewall_->Permits(Outbound(1)));
}

TEST_F(KillSwitchTest, ArmInstallsTheWholeSetInOrderInOneDynamicSession) {
  adapters_->Add(40, "CorvaneVPN OpenVPN");
  auto killSwitch = Make();
  killSwitch->SetEnabled(true);
  killSwitch->Arm();
  // Without this wait the checks below would race with the arm thread.
  killSwitch->WaitForArmThreads();
  ASSERT_TRUE(killSwitch->AreLeakProtectionFiltersInstalled());

  EXPECT_EQ(firewall_->SessionNames(), std::vector<std::string>{"CorvaneVPN kill switch"});
  ASSERT_EQ(firewall_->Providers().size(), 1u);
  EXPECT_EQ(firewall_->Providers()[0].key, kLeakProtectionProviderKey);
  EXPECT_EQ(firewall_->Providers()[0].description, "CorvaneVPN leak protection");
  ASSERT_EQ(firewall_->Sublayers().size(), 1u);
  EXPECT_EQ(firewall_->Sublayers()[0].weight, 0xFFFF);
  EXPECT_EQ(firewall_->Sublayers()[0].providerKey, kLeakProtectionProviderKey);

  struct Expected {
    const char *name;
    FirewallLayer layer;
    FirewallAction action;
    int weight;
    size_t conditions;
  };
  const auto C4 = FirewallLayer::ConnectV4, C6 = FirewallLayer::ConnectV6,
             R4 = FirewallLayer::RecvAcceptV4, R6 = FirewallLayer::RecvAcceptV6;
  const auto B = FirewallAction::Block, P = FirewallAction::Permit;
  // Seventeen rows: four blocks, four loopback permits, one for DHCP, four for the tunnel and four
  // for the one program that exists. A second existing program would add four more. The blocks
  // have no condition and so match everything, which is why they carry the lowest weight and the
  // permits outrank them.
  const Expected expected[] = {
      {"CorvaneVPN block outbound", C4, B, 0, 0},
      {"CorvaneVPN block outbound", C6, B, 0, 0},
      {"CorvaneVPN block inbound", R4, B, 0, 0},
      {"CorvaneVPN block inbound", R6, B, 0, 0},
      {"CorvaneVPN permit loopback", C4, P, 8, 1},
      {"CorvaneVPN permit loopback", C6, P, 8, 1},
      {"CorvaneVPN permit loopback", R4, P, 8, 1},
      {"CorvaneVPN permit loopback", R6, P, 8, 1},
      {"CorvaneVPN permit DHCP", C4, P, 8, 2},
      {"CorvaneVPN permit tunnel interface", C4, P, 10, 1},
      {"CorvaneVPN permit tunnel interface", C6, P, 10, 1},
      {"CorvaneVPN permit tunnel interface", R4, P, 10, 1},
      {"CorvaneVPN permit tunnel interface", R6, P, 10, 1},
      {"CorvaneVPN permit engine", C4, P, 12, 1},
      {"CorvaneVPN permit engine", C6, P, 12, 1},
      {"CorvaneVPN permit engine", R4, P, 12, 1},
      {"CorvaneVPN permit engine", R6, P, 12, 1},
  };
  const auto filters = firewall_->Filters();
  // Fatal on purpose, as the loop below indexes the expected rows by the number of installed
  // filters.
  ASSERT_EQ(filters.size(), std::size(expected)) << "the missing program is left out";
  for (size_t i = 0; i < filters.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(filters[i].name, expected[i].name);
    EXPECT_EQ(filters[i].layer, expected[i].layer);
    EXPECT_EQ(filters[i].action, expected[i].action);
    EXPECT_EQ(filters[i].weight, expected[i].weight);
    EXPECT_EQ(filters[i].conditions.size(), expected[i].conditions);
    EXPECT_EQ(filters[i].sublayerKey, kLeakProtectionSublayerKey);
    EXPECT_EQ(filters[i].flags, 0u);
  }
  // One commit for the whole set means no moment at which the blocks stand without their permits.
  EXPECT_EQ(firewall_->GetCounts().transactionsCommitted, 1);

  struct Packet {
    const char *what;
    FirewallPacket packet;
    bool permitted;
  };
  // Each permit is shown apart from the others: the loopback and DHCP packets come from an
  // unlisted program on physical adapter 1, so neither the tunnel nor the engine permit can
  // explain their passing. The DHCPv6 packet is refused because the DHCP permit exists on the IPv4
  // connect layer only.
  const Packet packets[] = {
      {"other program on the physical adapter", Outbound(1, other_), false},
      {"tunnel adapter", Outbound(40, other_), true},
      {"permitted engine on the physical adapter", Outbound(1, permitted_), true},
      {"loopback", {PacketDirection::Outbound, true, true, 6, 80, 1, other_}, true},
      {"DHCP", {PacketDirection::Outbound, false, false, 17, 67, 1, other_}, true},
      {"DHCPv6 is not permitted",
       {PacketDirection::Outbound, true, false, 17, 547, 1, other_},
       false},
      {"inbound on the physical adapter",
       {PacketDirection::Inbound, false, false, 6, 0, 1, other_},
       false},
      {"inbound on the tunnel", {PacketDirection::Inbound, true, false, 6, 0, 40, other_}, true},
  };
  for (const auto &item : packets)
    EXPECT_EQ(firewall_->Permits(item.packet), item.permitted) << item.what;
}

TEST_F(KillSwitchTest, AdapterAliasesMatchByNameOrNameAndBlank) {
  struct Case {
    const char *alias;
    bool counted;
  };
  // A name counts when it is the whole alias or is followed by a blank, with case observed.
  // "CorvaneVPN 2" passes, "CorvaneVPN2" has a digit where the blank must be, and "My CorvaneVPN"
  // does not start with the name. The lookup is given no session state, so the OpenVPN alias
  // counts here.
  const Case cases[] = {
      {"CorvaneVPN", true},     {"CorvaneVPN 2", true},    {"CorvaneVPN OpenVPN", true},
      {"corvane-xray0", true},  {"CorvaneVPN2", false},    {"corvanevpn", false},
      {"CORVANE-XRAY0", false}, {"corvane-xray01", false}, {"My CorvaneVPN", false},
  };
  for (const auto &item : cases) {
    FakeAdapterTable table;
    table.Add(9, item.alias);
    table.Add(9, "CorvaneVPN OpenVPN 3");  // same identifier: listed once
    const auto luids = FindAdapterLuids(table, ListTunnelAdapterNames());
    // One result in either case: a counted alias and the second entry share identifier 9 and
    // merge, while for an uncounted alias the second entry is the only match.
    EXPECT_EQ(luids.size(), 1u) << item.alias;
    FakeAdapterTable alone;
    alone.Add(9, item.alias);
    // The first table always holds a match, so only a table with the alias by itself can tell the
    // two outcomes apart.
    EXPECT_EQ(FindAdapterLuids(alone, ListTunnelAdapterNames()).size(), item.counted ? 1u : 0u)
        << item.alias;
  }
}

TEST_F(KillSwitchTest, WithoutATunnelAdapterArmingRetriesFor20SecondsThenGivesUp) {
  auto killSwitch = Make();
  killSwitch->SetEnabled(true);
  killSwitch->Arm();
  killSwitch->WaitForArmThreads();
  EXPECT_FALSE(killSwitch->AreLeakProtectionFiltersInstalled());
  EXPECT_TRUE(firewall_->Filters().empty());
  // 40 sleeps of 500 ms make the 20 seconds. The first attempt comes before any sleep, hence 41
  // attempts, and each one aborts the transaction it had begun.
  EXPECT_EQ(clock_->SleepCount(), 40);
  EXPECT_EQ(firewall_->GetCounts().transactionsAborted, 41);

  std::string error;
  EXPECT_FALSE(killSwitch->InstallLeakProtectionFilters(ListTunnelAdapterNames(), {}, error,
                                                        killSwitch->Generation()));
  EXPECT_EQ(error, kNoTunnelAdapterText);
}

TEST_F(KillSwitchTest, ArmingRetriesEvery500MillisecondsUntilAnAdapterAppears) {
  adapters_->late = {40, 40, "corvane-xray0", {}};
  // Set before Arm(), since the arm thread reads it. Each attempt lists the adapters once, so
  // attempts 1 to 3 fail with a sleep after each, and attempt 4 finds the adapter and commits.
  adapters_->appearOnList = 4;
  auto killSwitch = Make();
  killSwitch->SetEnabled(true);
  killSwitch->Arm();
  killSwitch->WaitForArmThreads();
  EXPECT_TRUE(killSwitch->AreLeakProtectionFiltersInstalled());
  EXPECT_EQ(clock_->SleepCount(), 3);
  EXPECT_EQ(firewall_->GetCounts().transactionsAborted, 3);
  EXPECT_EQ(firewall_->GetCounts().transactionsCommitted, 1);
  EXPECT_TRUE(firewall_->Permits(Outbound(40, other_)));
  EXPECT_FALSE(firewall_->Permits(Outbound(1, other_)));
}

TEST_F(KillSwitchTest, FailedAttemptKeepsThePreviousFiltersAndNamesTheCause) {
  adapters_->Add(40, "CorvaneVPN");
  auto killSwitch = Make();
  std::string error;
  ASSERT_TRUE(killSwitch->InstallLeakProtectionFilters(ListTunnelAdapterNames(), {permitted_},
                                                       error, killSwitch->Generation()));
  const auto installed = firewall_->Filters();

  struct Case {
    FirewallOperation operation;
    int skip;
    const char *error;
  };
  const Case cases[] = {
      {FirewallOperation::BeginTransaction, 0,
       "Could not begin a filtering transaction (0x80320001)"},
      {FirewallOperation::AddFilter, 3, "Could not add a leak protection filter (0x80320001)"},
      {FirewallOperation::CommitTransaction, 0,
       "Could not commit the leak protection rules (0x80320001)"},
  };
  for (const auto &item : cases) {
    // The skip of three lets some filters into the transaction before the failure, so the attempt
    // has a partly built set to undo.
    firewall_->InjectFailure(item.operation, 0x80320001, item.skip);
    EXPECT_FALSE(killSwitch->InstallLeakProtectionFilters(ListTunnelAdapterNames(), {permitted_},
                                                          error, killSwitch->Generation()));
    EXPECT_EQ(error, item.error);
    ASSERT_EQ(firewall_->Filters().size(), installed.size());
    // The identifier shows that the old filters were never touched; a set that was removed and
    // added again would have the same size but new identifiers, as the successful install below
    // shows.
    EXPECT_EQ(firewall_->Filters().front().id, installed.front().id);
    EXPECT_TRUE(killSwitch->AreLeakProtectionFiltersInstalled());
  }

  // A later success swaps the whole set in one transaction.
  const int committed = firewall_->GetCounts().transactionsCommitted;
  ASSERT_TRUE(killSwitch->InstallLeakProtectionFilters(ListTunnelAdapterNames(), {permitted_},
                                                       error, killSwitch->Generation()));
  EXPECT_EQ(firewall_->GetCounts().transactionsCommitted, committed + 1);
  ASSERT_EQ(firewall_->Filters().size(), installed.size());
  EXPECT_NE(firewall_->Filters().front().id, installed.front().id);
  EXPECT_EQ(firewall_->OpenSessionCount(), 1);
}

TEST_F(KillSwitchTest, EngineSetupFailuresAreReportedWithTheirCode) {
  adapters_->Add(40, "CorvaneVPN");
  struct Case {
    FirewallOperation operation;
    const char *error;
  };
  const Case cases[] = {
      {FirewallOperation::OpenSession,
       "Could not open the Windows Filtering Platform (0x00000005)"},
      {FirewallOperation::AddProvider, "Could not register the filtering provider (0x00000005)"},
      {FirewallOperation::AddSublayer, "Could not register the filtering sublayer (0x00000005)"},
  };
  for (const auto &item : cases) {
    // A fresh switch per row, because the session, provider and sublayer are set up on the first
    // install; a switch that already had them would not reach these calls.
    auto killSwitch = Make();
    firewall_->InjectFailure(item.operation, 5);
    std::string error;
    EXPECT_FALSE(killSwitch->InstallLeakProtectionFilters(ListTunnelAdapterNames(), {}, error,
                                                          killSwitch->Generation()));
    // The code is printed as eight hexadecimal digits, so 5 appears as 0x00000005.
    EXPECT_EQ(error, item.error);
    EXPECT_FALSE(killSwitch->AreLeakProtectionFiltersInstalled());
    EXPECT_EQ(firewall_->OpenSessionCount(), 0) << "a half-set-up session is closed";
  }
}

TEST_F(KillSwitchTest, DisarmRemovesEverythingAndKeepsTheSwitchEnabled) {
  adapters_->Add(40, "CorvaneVPN");
  auto killSwitch = Make();
  killSwitch->Disarm();  // nothing open: harmless
  killSwitch->SetEnabled(true);
  killSwitch->Arm();
  killSwitch->WaitForArmThreads();
  ASSERT_TRUE(killSwitch->AreLeakProtectionFiltersInstalled());

  killSwitch->Disarm();
  EXPECT_FALSE(killSwitch->AreLeakProtectionFiltersInstalled());
  EXPECT_TRUE(firewall_->Filters().empty());
  EXPECT_EQ(firewall_->OpenSessionCount(), 0);
  // The provider goes along with the filters because the objects of a dynamic session live only as
  // long as the session.
  EXPECT_TRUE(firewall_->Providers().empty());
  EXPECT_TRUE(firewall_->Permits(Outbound(1, other_)));
  EXPECT_TRUE(killSwitch->IsEnabled());

  // The next start arms again.
  killSwitch->Arm();
  killSwitch->WaitForArmThreads();
  EXPECT_TRUE(killSwitch->AreLeakProtectionFiltersInstalled());
}

TEST_F(KillSwitchTest, ArmWhileDisabledDoesNothing) {
  adapters_->Add(40, "CorvaneVPN");
  auto killSwitch = Make();
  const auto generation = killSwitch->Generation();
  killSwitch->Arm();
  killSwitch->WaitForArmThreads();
  // An unchanged generation shows that Arm() returned before it marked a new attempt, so it could
  // not have made an attempt already under way stale.
  EXPECT_EQ(killSwitch->Generation(), generation);
  EXPECT_EQ(firewall_->GetCounts().sessionsOpened, 0);
}

TEST_F(KillSwitchTest, ArmOvertakenByADisarmInstallsNothing) {
  adapters_->Add(40, "CorvaneVPN");
  auto killSwitch = Make();
  killSwitch->SetEnabled(true);
  // The disarm lands after the arm loop's generation check, before it installs.
  bool once = true;
  onListExecutables_ = [&] {
    // The exchange lets only the first listing disarm. Disarm() runs on the arm thread here, so it
    // must not wait for arm threads: it would be waiting for itself.
    if (std::exchange(once, false)) killSwitch->Disarm();
  };
  killSwitch->Arm();
  killSwitch->WaitForArmThreads();
  EXPECT_FALSE(killSwitch->AreLeakProtectionFiltersInstalled());
  EXPECT_TRUE(firewall_->Filters().empty());
  // The stale generation is noticed before a transaction begins, so there is nothing to abort
  // either.
  EXPECT_EQ(firewall_->GetCounts().transactionsBegun, 0);
}

}  // namespace
}  // namespace corvane::service
