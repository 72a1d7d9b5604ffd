/*
 * Checks the in-memory filtering engine, the function that judges a packet against a filter list,
 * and the state files by which standing filters and virtual adapters are found. A session adds a
 * sublayer, then filters in it, directly or inside a transaction; the engine shows the result once
 * it is applied. The last two tests read the state back from a folder, where entries count only
 * while the process that wrote them lives.
 */
#include "native/firewall_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "native/adapter_table.h"
#include "native/files.h"
#include "native/recording/recording_firewall_engine.h"
#include "native/recording/virtual_adapter.h"
#include "native/temporary_folder.h"

namespace corvane::native {
namespace {

constexpr char kSublayer[] = "{sublayer}";

// Builds a filter in the shared sublayer; with no conditions it matches all traffic of its layer.
FirewallFilter Filter(FirewallLayer layer, FirewallAction action, std::uint8_t weight,
                      std::vector<FirewallCondition> conditions = {}) {
  FirewallFilter filter;
  filter.name = "test";
  filter.sublayerKey = kSublayer;
  filter.layer = layer;
  filter.action = action;
  filter.weight = weight;
  filter.conditions = std::move(conditions);
  return filter;
}

// Opens a session and adds the sublayer that the filters name, which has to exist before any
// filter is added. A dynamic session takes its objects with it when it closes.
std::unique_ptr<FirewallSession> OpenWithSublayer(RecordingFirewallEngine &engine,
                                                  bool dynamic = true) {
  std::unique_ptr<FirewallSession> session;
  EXPECT_EQ(engine.OpenSession("test session", dynamic, session), kFirewallOk);
  EXPECT_EQ(session->AddSublayer({kSublayer, "layer", "", "", 0xFFFF, false}), kFirewallOk);
  return session;
}

TEST(RecordingFirewallEngineTest, TransactionsApplyOnCommitOnlyAndAbortRestores) {
  RecordingFirewallEngine engine;
  auto session = OpenWithSublayer(engine);
  std::uint64_t kept = 0;
  ASSERT_EQ(session->AddFilter(Filter(FirewallLayer::ConnectV4, FirewallAction::Block, 0), kept),
            kFirewallOk);
  EXPECT_EQ(engine.Filters().size(), 1u) << "outside a transaction a change applies at once";

  ASSERT_EQ(session->BeginTransaction(), kFirewallOk);
  // A second begin is refused and leaves the first transaction open, so the changes below still
  // belong to it.
  EXPECT_EQ(session->BeginTransaction(), kFirewallTransactionInProgress);
  std::uint64_t added = 0;
  ASSERT_EQ(session->AddFilter(Filter(FirewallLayer::ConnectV6, FirewallAction::Block, 0), added),
            kFirewallOk);
  ASSERT_EQ(session->DeleteFilterById(kept), kFirewallOk);
  // The pending delete would have removed this filter and the pending add would have put another
  // in its place, so finding its id shows that neither is visible.
  EXPECT_EQ(engine.Filters().front().id, kept) << "pending changes stay invisible";
  ASSERT_EQ(session->AbortTransaction(), kFirewallOk);
  ASSERT_EQ(engine.Filters().size(), 1u);
  EXPECT_EQ(engine.Filters().front().id, kept);

  ASSERT_EQ(session->BeginTransaction(), kFirewallOk);
  ASSERT_EQ(session->DeleteFilterById(kept), kFirewallOk);
  // Inside the transaction its own changes do count: the filter deleted a line earlier is no
  // longer found.
  EXPECT_EQ(session->DeleteFilterById(kept), kFirewallFilterNotFound);
  ASSERT_EQ(session->CommitTransaction(), kFirewallOk);
  EXPECT_TRUE(engine.Filters().empty());
  EXPECT_EQ(session->CommitTransaction(), kFirewallNoTransaction);

  const auto counts = engine.GetCounts();
  // The refused begin and the commit without a transaction are not counted, which leaves two
  // begins, one commit and one abort.
  EXPECT_EQ(counts.transactionsBegun, 2);
  EXPECT_EQ(counts.transactionsCommitted, 1);
  EXPECT_EQ(counts.transactionsAborted, 1);
}

TEST(RecordingFirewallEngineTest, ClosingDynamicSessionRemovesItsObjectsOnly) {
  RecordingFirewallEngine engine;
  // A lasting session owns the sublayer here, so it is still there for the dynamic session to use
  // and after that one closes.
  auto lasting = OpenWithSublayer(engine, false);
  std::uint64_t id = 0;
  ASSERT_EQ(lasting->AddFilter(Filter(FirewallLayer::ConnectV4, FirewallAction::Block, 0), id),
            kFirewallOk);
  {
    std::unique_ptr<FirewallSession> dynamic;
    ASSERT_EQ(engine.OpenSession("dynamic", true, dynamic), kFirewallOk);
    // Sublayer keys are shared by all sessions of the engine, so adding the same key from another
    // session fails.
    EXPECT_EQ(dynamic->AddSublayer({kSublayer, "again", "", "", 1, false}), kFirewallAlreadyExists);
    ASSERT_EQ(dynamic->AddProvider({"{provider}", "p", "", false}), kFirewallOk);
    // The filter goes into the sublayer the other session added; a filter's session and its
    // sublayer's session may differ.
    ASSERT_EQ(dynamic->AddFilter(Filter(FirewallLayer::ConnectV6, FirewallAction::Block, 0), id),
              kFirewallOk);
    EXPECT_EQ(engine.OpenSessionCount(), 2);
    EXPECT_EQ(engine.Filters().size(), 2u);
  }
  // The inner session closed at the end of its scope and took its provider and its IPv6 filter
  // with it.
  EXPECT_EQ(engine.OpenSessionCount(), 1);
  EXPECT_TRUE(engine.Providers().empty());
  ASSERT_EQ(engine.Filters().size(), 1u);
  EXPECT_EQ(engine.Filters().front().layer, FirewallLayer::ConnectV4);
}

TEST(RecordingFirewallEngineTest, InjectedFailureSkipsThenAnswersTheCode) {
  RecordingFirewallEngine engine;
  auto session = OpenWithSublayer(engine);
  // Skips two calls, so the third add answers the code. The failure is then spent and the fourth
  // add works.
  engine.InjectFailure(FirewallOperation::AddFilter, 0x80320001, 2);
  std::uint64_t id = 0;
  const auto block = Filter(FirewallLayer::ConnectV4, FirewallAction::Block, 0);
  EXPECT_EQ(session->AddFilter(block, id), kFirewallOk);
  EXPECT_EQ(session->AddFilter(block, id), kFirewallOk);
  EXPECT_EQ(session->AddFilter(block, id), 0x80320001u);
  EXPECT_EQ(session->AddFilter(block, id), kFirewallOk);
  auto unknownSublayer = block;
  unknownSublayer.sublayerKey = "{other}";
  // An unknown sublayer is answered with the not-found code for filters.
  EXPECT_EQ(session->AddFilter(unknownSublayer, id), kFirewallFilterNotFound);
}

TEST(WouldPermitTest, HighestWeightDecidesWithinASublayer) {
  TemporaryFolder folder;
  const std::string program = folder.Child("engine");
  // The file is written first, so the identifier is taken from a program that exists.
  std::ofstream(program) << "x";
  const std::string appId = FirewallAppIdFor(program);
  ASSERT_FALSE(appId.empty());

  // Blocks of weight 0 act as the default for both IPv4 layers, and permits of higher weight make
  // exceptions to them. Conditions on different fields must all hold, so the second permit needs
  // both protocol 17 and remote port 67.
  const std::vector<FirewallFilter> filters = {
      Filter(FirewallLayer::ConnectV4, FirewallAction::Block, 0),
      Filter(FirewallLayer::RecvAcceptV4, FirewallAction::Block, 0),
      Filter(FirewallLayer::ConnectV4, FirewallAction::Permit, 8,
             {{FirewallField::Flags, FirewallMatch::FlagsAllSet, kFirewallFlagIsLoopback, {}}}),
      Filter(FirewallLayer::ConnectV4, FirewallAction::Permit, 8,
             {{FirewallField::IpProtocol, FirewallMatch::Equal, 17, {}},
              {FirewallField::RemotePort, FirewallMatch::Equal, 67, {}}}),
      Filter(FirewallLayer::ConnectV4, FirewallAction::Permit, 12,
             {{FirewallField::AppId, FirewallMatch::Equal, 0, appId}}),
      // An equal-weight block beats a permit.
      Filter(FirewallLayer::RecvAcceptV4, FirewallAction::Permit, 5,
             {{FirewallField::LocalInterface, FirewallMatch::Equal, 7, {}}}),
      Filter(FirewallLayer::RecvAcceptV4, FirewallAction::Block, 5,
             {{FirewallField::LocalInterface, FirewallMatch::Equal, 7, {}}}),
  };
  struct Case {
    const char *what;
    FirewallPacket packet;
    bool permitted;
  };
  // Port 67 over protocol 17 meets both conditions, so weight 8 beats the block of weight 0. With
  // port 68 one condition fails and only the block is left. The inbound packet on interface 7
  // meets a permit and a block, both of weight 5, and is blocked.
  const Case cases[] = {
      {"plain outbound", {PacketDirection::Outbound, false, false, 6, 443, 1, ""}, false},
      {"loopback", {PacketDirection::Outbound, false, true, 6, 443, 1, ""}, true},
      {"DHCP", {PacketDirection::Outbound, false, false, 17, 67, 1, ""}, true},
      {"UDP to another port", {PacketDirection::Outbound, false, false, 17, 68, 1, ""}, false},
      {"permitted program", {PacketDirection::Outbound, false, false, 6, 443, 1, program}, true},
      {"program missing",
       {PacketDirection::Outbound, false, false, 6, 443, 1, program + "x"},
       false},
      {"IPv6 has no filters", {PacketDirection::Outbound, true, false, 6, 443, 1, ""}, true},
      {"tie goes to block", {PacketDirection::Inbound, false, false, 6, 443, 7, ""}, false},
  };
  for (const auto &item : cases) {
    EXPECT_EQ(WouldPermit(filters, item.packet), item.permitted) << item.what;
  }
  // The loopback packet is permitted in the first sublayer by weight 8 over 0. The added block
  // also has weight 0 but is judged in its own sublayer, where nothing outweighs it, and one
  // blocking sublayer is enough.
  auto otherSublayer = Filter(FirewallLayer::ConnectV4, FirewallAction::Block, 0);
  otherSublayer.sublayerKey = "{other}";
  auto withOther = filters;
  withOther.push_back(otherSublayer);
  EXPECT_FALSE(WouldPermit(withOther, cases[1].packet)) << "a block in another sublayer wins";
}

TEST(FirewallStateFileTest, StandingFiltersFollowCommitsAndTheOwningProcess) {
  TemporaryFolder root;
  const std::string folder = FirewallStateFolder(root.Path());
  std::error_code error;
  ASSERT_TRUE(EnsureFolderTree(folder, error));
  {
    // The engine writes its state to a file named after this process, which is alive while the
    // test reads the folder.
    RecordingFirewallEngine engine(folder + "/" + std::to_string(::getpid()) + ".json");
    auto session = OpenWithSublayer(engine);
    ASSERT_EQ(session->BeginTransaction(), kFirewallOk);
    std::uint64_t id = 0;
    ASSERT_EQ(session->AddFilter(Filter(FirewallLayer::ConnectV4, FirewallAction::Block, 0), id),
              kFirewallOk);
    // The state file follows commits, so a reader never sees a filter from an open transaction.
    EXPECT_TRUE(ReadStandingFirewallFilters(folder).empty()) << "not committed yet";
    ASSERT_EQ(session->CommitTransaction(), kFirewallOk);
    const auto standing = ReadStandingFirewallFilters(folder);
    ASSERT_EQ(standing.size(), 1u);
    EXPECT_EQ(standing.front().id, id);
    EXPECT_EQ(standing.front().action, FirewallAction::Block);
    // Closing the session removes its filters from the file as well, while the engine itself still
    // exists.
    session.reset();
    EXPECT_TRUE(ReadStandingFirewallFilters(folder).empty()) << "dynamic session closed";
  }
  // A state left by a process that is gone counts for nothing.
  std::ofstream(folder + "/1.json")
      << R"({"pid":999999999,"start":1,"sessions":1,"filters":[{"id":1,"name":"x",)"
      << R"("provider":"","sublayer":"s","layer":0,"action":0,"weight":0,"flags":0,"conditions":[]}]})";
  // The file holds a complete filter, but its process id lies above the highest Linux allows, so
  // no live process can own it.
  EXPECT_TRUE(ReadStandingFirewallFilters(folder).empty());
}

TEST(VirtualAdapterTest, AdaptersAreListedWhileHeldAndGoneWithTheirOwner) {
  TemporaryFolder root;
  const std::string folder = VirtualAdapterFolder(root.Path());
  std::error_code error;
  // Asks for an index to be chosen, which must come out nonzero; the adapter below passes 0 and
  // keeps it.
  auto xray = CreateVirtualAdapter(folder, "corvane-xray0", {"10.7.0.2"}, kAssignIndex, error);
  ASSERT_TRUE(xray) << error.message();
  auto unnumbered = CreateVirtualAdapter(folder, "CorvaneVPN 2", {}, 0, error);
  ASSERT_TRUE(unnumbered);
  auto listed = ListVirtualAdapters(folder);
  // Asserted, because the checks below index both entries. The adapter created second is listed
  // first, so the order is not that of creation.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].alias, "CorvaneVPN 2");
  EXPECT_EQ(listed[0].index, 0u);
  EXPECT_EQ(listed[1].alias, "corvane-xray0");
  EXPECT_NE(listed[1].index, 0u);
  EXPECT_EQ(listed[1].ipv4Addresses, std::vector<std::string>{"10.7.0.2"});
  EXPECT_NE(listed[0].luid, listed[1].luid);

  // The returned object holds the adapter, and releasing it takes the adapter off the list.
  xray.reset();
  listed = ListVirtualAdapters(folder);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].alias, "CorvaneVPN 2");

  std::ofstream(folder + "/stale.adapter")
      << R"({"alias":"stale","index":5,"luid":5,"ipv4":[],"pid":999999999,"start":1})";
  // Still one: the stale entry names a process that cannot exist, so it is left out.
  EXPECT_EQ(ListVirtualAdapters(folder).size(), 1u);
}

}  // namespace
}  // namespace corvane::native
