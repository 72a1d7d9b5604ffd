/*
 * Drives the leak protection kill switch and the WFP firewall engine against a recorded function
 * table and compares what reached that table with a filter set built by hand. Fixture tests feed
 * adapters through a fake adapter table, arm the switch on a manual clock and then read the
 * recorder under its lock. The recorder is shared by the whole process, so a case resets it once
 * the earlier kill switch is gone. The last two tests use the engine without the kill switch, the
 * final one on the machine's real filtering engine.
 */
#include "native/win32/wfp_firewall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "native/recording/manual_clock.h"
#include "native/system_firewall.h"
#include "native/win32/testing/recorded_wfp.h"
#include "native/win32/wide_text.h"
#include "service/engines/leak_protection_kill_switch.h"

namespace corvane::native::win32 {
namespace {

// Spelled out apart from the service's own key constants, so a changed key in the service makes
// the comparisons below fail.
constexpr GUID kProviderKey = {
    0x2f1c7b54, 0x6e1a, 0x4c1d, {0x9e, 0x3b, 0x0a, 0x8d, 0x6c, 0x4f, 0x51, 0xa2}};
constexpr GUID kSublayerKey = {
    0x8b4d1e90, 0x3f27, 0x4a66, {0xb0, 0xc5, 0x7d, 0x9e, 0x2a, 0x1f, 0x4c, 0x38}};

using recorded_wfp::AppIdOf;
using recorded_wfp::Condition;
using recorded_wfp::Filter;
using recorded_wfp::RecordedWfp;
using recorded_wfp::SessionRecord;

// The running test executable is a program file that surely exists, so an application id can be
// had for it. The length returned leaves out the terminating null, so the view covers the path
// alone.
std::string OwnProgram() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return Narrow(std::wstring_view(path, length));
}

// A LUID, not the adapter's name, is what an interface filter matches. Two tunnel values are
// needed to tell filters built for the old adapter from those built after it was recreated.
constexpr UINT64 kTunnelLuid = 0x0006'0000'0100'0000;
constexpr UINT64 kRecreatedTunnelLuid = 0x0006'0000'0200'0000;
constexpr UINT64 kEthernetLuid = 0x0006'0000'0000'0001;

// The connect layers judge outbound connections and the receive/accept layers inbound ones, each
// split by IP version. A rule for both directions therefore takes four filters.
const std::vector<GUID> kOutbound = {kWfpLayerConnectV4, kWfpLayerConnectV6};
const std::vector<GUID> kInbound = {kWfpLayerRecvAcceptV4, kWfpLayerRecvAcceptV6};
const std::vector<GUID> kBoth = {kWfpLayerConnectV4, kWfpLayerConnectV6, kWfpLayerRecvAcceptV4,
                                 kWfpLayerRecvAcceptV6};

// Adds one filter per layer, in the order of the layer list. The tests compare whole vectors, so
// the order of layers and of calls is part of the expectation.
void AddOn(std::vector<Filter> &set, const std::vector<GUID> &layers, const wchar_t *name,
           UINT32 action, UINT8 weight, const std::vector<Condition> &conditions) {
  for (const GUID &layer : layers) set.push_back({name, layer, action, weight, conditions});
}

// The whole set as it must reach the engine: blocks, loopback, DHCP, then each tunnel
// interface and each program.
std::vector<Filter> ExpectedSet(const std::vector<UINT64> &luids,
                                const std::vector<std::string> &appIds) {
  // With one LUID and one program the set has 2 + 2 block, 4 loopback, 1 DHCP, 4 tunnel and 4
  // program filters, 17 in all.
  std::vector<Filter> set;
  // Weight 0 keeps the blocks under the permits at 8, 10 and 12. Within a sublayer the heaviest
  // matching filter decides first, so only traffic that no permit matches falls through to a
  // block.
  AddOn(set, kOutbound, L"CorvaneVPN block outbound", FWP_ACTION_BLOCK, 0, {});
  AddOn(set, kInbound, L"CorvaneVPN block inbound", FWP_ACTION_BLOCK, 0, {});
  AddOn(set, kBoth, L"CorvaneVPN permit loopback", FWP_ACTION_PERMIT, 8,
        {{kWfpConditionFlags,
          FWP_MATCH_FLAGS_ALL_SET,
          FWP_UINT32,
          FWP_CONDITION_FLAG_IS_LOOPBACK,
          {}}});
  // Protocol 17 is UDP and port 67 the DHCP server's. The rule stands on the IPv4 connect layer
  // alone, hence one filter and not four.
  AddOn(set, {kWfpLayerConnectV4}, L"CorvaneVPN permit DHCP", FWP_ACTION_PERMIT, 8,
        {{kWfpConditionIpProtocol, FWP_MATCH_EQUAL, FWP_UINT8, 17, {}},
         {kWfpConditionIpRemotePort, FWP_MATCH_EQUAL, FWP_UINT16, 67, {}}});
  for (UINT64 luid : luids) {
    AddOn(set, kBoth, L"CorvaneVPN permit tunnel interface", FWP_ACTION_PERMIT, 10,
          {{kWfpConditionIpLocalInterface, FWP_MATCH_EQUAL, FWP_UINT64, luid, {}}});
  }
  // An application id is a byte blob, so the numeric value stays 0 and the id goes in the last
  // member.
  for (const std::string &appId : appIds) {
    AddOn(set, kBoth, L"CorvaneVPN permit engine", FWP_ACTION_PERMIT, 12,
          {{kWfpConditionAleAppId, FWP_MATCH_EQUAL, FWP_BYTE_BLOB_TYPE, 0, appId}});
  }
  return set;
}

// Stands in for the system's adapter list. Arming works on other threads, so the list is guarded,
// and ListAdapters returns a copy that stays whole when Set swaps the list afterwards.
class ListedAdapters final : public AdapterTable {
 public:
  std::vector<AdapterEntry> ListAdapters() override {
    std::lock_guard guard(lock);
    return adapters;
  }
  void Set(std::vector<AdapterEntry> list) {
    std::lock_guard guard(lock);
    adapters = std::move(list);
  }

 private:
  std::mutex lock;
  std::vector<AdapterEntry> adapters;
};

const AdapterEntry kEthernet{kEthernetLuid, 3, "Ethernet", {}};
const AdapterEntry kTunnel{kTunnelLuid, 7, "CorvaneVPN", {}};
// Has the name of kTunnel but another LUID, so a lookup by name still finds the tunnel while
// filters made for the old LUID no longer fit it.
const AdapterEntry kRecreatedTunnel{kRecreatedTunnelLuid, 9, "CorvaneVPN", {}};

class WfpKillSwitchTest : public ::testing::Test {
 protected:
  // Tests with several cases call this again for each case, so it has to rebuild the engine and
  // kill switch by itself. The adapter list and the clock carry over, which is why a case sets its
  // adapters after this call.
  void SetUp() override {
    // A kill switch of an earlier case closes its session first.
    killSwitch_.reset();
    RecordedWfp::Get().Reset();
    engine_ = std::make_shared<WfpFirewallEngine>(RecordedWfp::Table());
    killSwitch_ =
        std::make_unique<service::LeakProtectionKillSwitch>(service::KillSwitchDependencies{
            engine_, adapters_, clock_,
            [] {
              // A program that is not there is left out.
              return std::vector<std::string>{OwnProgram(), "C:\\missing\\sing-box.exe"};
            },
            [] { return false; }});
    killSwitch_->SetEnabled(true);
  }

  // Arming goes on in background threads. Waiting for them here means the recorder has settled
  // before a test reads it.
  void Arm() {
    killSwitch_->Arm();
    killSwitch_->WaitForArmThreads();
  }

  // A reference to the one recorder of the process: what a test leaves in it stays until the next
  // Reset.
  RecordedWfp &wfp_ = RecordedWfp::Get();
  std::shared_ptr<WfpFirewallEngine> engine_;
  std::shared_ptr<ListedAdapters> adapters_ = std::make_shared<ListedAdapters>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  // Declared last, so it is destroyed before the engine, adapter table and clock members above.
  std::unique_ptr<service::LeakProtectionKillSwitch> killSwitch_;
};

// RecreateTunnel only swaps the adapter list, so the case that uses it arms again afterwards to
// have the filters follow.
enum class Step { Arm, Disarm, RecreateTunnel };

struct StateCase {
  const char *name;
  std::vector<AdapterEntry> adapters;
  std::vector<Step> steps;
  std::vector<UINT64> permittedLuids;  // empty: no filters may stand
};

// Each state of the kill switch leaves exactly its filter set in the engine, and the
// status read back says whether filters stand.
TEST_F(WfpKillSwitchTest, EachStateLeavesItsFilterSet) {
  // In the network change case the first Arm installs filters for kTunnelLuid, the list then
  // changes, and the second Arm must leave filters for kRecreatedTunnelLuid with none for the old
  // LUID. Ethernet alone gives an empty set: without a tunnel adapter not even the blocks may
  // stand.
  const std::vector<StateCase> cases = {
      {"armed with a tunnel", {kEthernet, kTunnel}, {Step::Arm}, {kTunnelLuid}},
      {"armed without one", {kEthernet}, {Step::Arm}, {}},
      {"lifted", {kEthernet, kTunnel}, {Step::Arm, Step::Disarm}, {}},
      {"re-armed on a network change",
       {kEthernet, kTunnel},
       {Step::Arm, Step::RecreateTunnel, Step::Arm},
       {kRecreatedTunnelLuid}},
      {"armed again after a lift",
       {kEthernet, kTunnel},
       {Step::Arm, Step::Disarm, Step::Arm},
       {kTunnelLuid}},
  };
  for (const StateCase &state : cases) {
    SCOPED_TRACE(state.name);
    SetUp();
    adapters_->Set(state.adapters);
    for (Step step : state.steps) {
      if (step == Step::Arm) Arm();
      if (step == Step::Disarm) {
        killSwitch_->Disarm();
        std::lock_guard guard(wfp_.lock);
        // A commit made while lifting may rightly leave zero filters. Dropping the counts here
        // keeps it out of the check at the end, which is about replacements only.
        wfp_.committedCounts.clear();
      }
      if (step == Step::RecreateTunnel) adapters_->Set({kEthernet, kRecreatedTunnel});
    }
    const bool armed = !state.permittedLuids.empty();
    EXPECT_EQ(killSwitch_->AreLeakProtectionFiltersInstalled(), armed);
    if (armed) {
      // SetUp also names a missing program, yet only one application id is expected: a path with
      // no file must add no filter and must not stop the rest.
      EXPECT_EQ(wfp_.Filters(), ExpectedSet(state.permittedLuids, {AppIdOf(OwnProgram())}));
    } else {
      EXPECT_EQ(wfp_.Filters(), std::vector<Filter>{});
    }
    std::lock_guard guard(wfp_.lock);
    for (const auto &[id, stored] : wfp_.filters) {
      // ExpectedSet does not fill in these fields, so they are checked on the stored entries
      // themselves.
      EXPECT_FALSE(stored.hasDescription);
      EXPECT_EQ(stored.flags, 0u);
      EXPECT_EQ(stored.provider, std::optional<GUID>(kProviderKey));
      EXPECT_EQ(stored.sublayer, kSublayerKey);
      // Given as FWP_UINT8, a weight is a range from 0 to 15 in which the engine places the
      // filter. Another type would change what 0, 8, 10 and 12 mean.
      EXPECT_EQ(stored.weightType, FWP_UINT8);
    }
    // Replacing the set is one transaction: no commit since the last lift leaves the machine
    // without filters.
    for (std::size_t count : wfp_.committedCounts) EXPECT_NE(count, 0u);
    EXPECT_EQ(wfp_.blobsOut, 0) << "every application id is released";
  }
}

// The session, provider and sublayer reach the engine as the service names them, in a
// dynamic session that takes them along when the kill switch is lifted.
TEST_F(WfpKillSwitchTest, OpensOneDynamicSessionAndLeavesNothingAfterRemoval) {
  adapters_->Set({kEthernet, kTunnel});
  Arm();
  {
    std::lock_guard guard(wfp_.lock);
    // An ASSERT, because the next line dereferences begin(), which an empty map does not allow.
    ASSERT_EQ(wfp_.sessions.size(), 1u);
    const SessionRecord &session = wfp_.sessions.begin()->second;
    EXPECT_EQ(session.name, L"CorvaneVPN kill switch");
    // The engine deletes the objects of a dynamic session when the session ends, also when the
    // process dies, so a crash does not leave the machine blocked.
    EXPECT_EQ(session.flags, kWfpSessionFlagDynamic);
    EXPECT_EQ(session.authn, static_cast<UINT32>(RPC_C_AUTHN_DEFAULT));
    EXPECT_TRUE(session.plainLocal);
    ASSERT_EQ(wfp_.providers.size(), 1u);
    EXPECT_EQ(wfp_.providers[0].key, kProviderKey);
    EXPECT_EQ(wfp_.providers[0].name, L"CorvaneVPN");
    EXPECT_EQ(wfp_.providers[0].description, L"CorvaneVPN leak protection");
    EXPECT_EQ(wfp_.providers[0].flags, 0u);
    ASSERT_EQ(wfp_.sublayers.size(), 1u);
    EXPECT_EQ(wfp_.sublayers[0].key, kSublayerKey);
    EXPECT_EQ(wfp_.sublayers[0].name, L"CorvaneVPN kill switch");
    EXPECT_FALSE(wfp_.sublayers[0].hasDescription);
    EXPECT_EQ(wfp_.sublayers[0].provider, std::optional<GUID>(kProviderKey));
    // The highest value of a 16-bit weight, which puts this sublayer ahead of lighter ones.
    EXPECT_EQ(wfp_.sublayers[0].weight, 0xFFFF);
    EXPECT_EQ(wfp_.sublayers[0].flags, 0u);
  }
  // Even when the removing transaction fails, closing the session takes everything along.
  wfp_.FailCall("FwpmTransactionCommit0", ERROR_NOT_ENOUGH_MEMORY);
  killSwitch_->Disarm();
  EXPECT_FALSE(killSwitch_->AreLeakProtectionFiltersInstalled());
  std::lock_guard guard(wfp_.lock);
  EXPECT_TRUE(wfp_.sessions.empty());
  EXPECT_TRUE(wfp_.filters.empty());
  EXPECT_TRUE(wfp_.providers.empty());
  EXPECT_TRUE(wfp_.sublayers.empty());
  ASSERT_EQ(wfp_.closed.size(), 1u);
  // A refused commit must not leave its transaction open: it has to be ended before the session is
  // closed.
  EXPECT_FALSE(wfp_.closed[0].inTransaction);
}

// skip is the number of calls of that name let through before the refused one: with 2, the third
// call fails.
struct FailureCase {
  const char *call;
  int skip;
  const char *killSwitchText;
};

// A call the engine refuses in the middle of a replacement aborts its transaction: the
// filters that stood before stand on, the status says so, and the engine keeps the refusal
// with the system's own text.
TEST_F(WfpKillSwitchTest, ARefusalMidTransactionAbortsAndKeepsTheStandingFilters) {
  // In the order of ExpectedSet, skip 2 refuses the first inbound block and skip 8 the ninth
  // filter, the DHCP permit. The refusal thus comes once early and once with most kinds of filter
  // already added.
  const std::vector<FailureCase> cases = {
      {"FwpmTransactionBegin0", 0, "Could not begin a filtering transaction (0x00000008)"},
      {"FwpmFilterAdd0", 2, "Could not add a leak protection filter (0x00000008)"},
      {"FwpmFilterAdd0", 8, "Could not add a leak protection filter (0x00000008)"},
      {"FwpmTransactionCommit0", 0, "Could not commit the leak protection rules (0x00000008)"},
  };
  for (const FailureCase &failure : cases) {
    SCOPED_TRACE(std::string(failure.call) + " after " + std::to_string(failure.skip));
    SetUp();
    adapters_->Set({kEthernet, kTunnel});
    Arm();
    // This set carries kTunnelLuid while the replacement is built for kRecreatedTunnelLuid, so
    // even a partly applied replacement would show as a difference.
    const std::vector<Filter> standing = wfp_.Filters();
    ASSERT_FALSE(standing.empty());

    adapters_->Set({kEthernet, kRecreatedTunnel});
    wfp_.FailCall(failure.call, ERROR_NOT_ENOUGH_MEMORY, failure.skip);
    {
      std::lock_guard guard(wfp_.lock);
      // Forgets the calls made while arming, so the aborts counted below belong to the replacement
      // alone.
      wfp_.calls.clear();
    }
    std::string error;
    // Called directly and not through Arm, which retries and hands back no error text. This way
    // there is one attempt and its own message to compare.
    EXPECT_FALSE(killSwitch_->InstallLeakProtectionFilters(
        service::ListTunnelAdapterNames(), {OwnProgram()}, error, killSwitch_->Generation()));
    EXPECT_EQ(error, failure.killSwitchText);
    EXPECT_EQ(wfp_.Filters(), standing);
    EXPECT_TRUE(killSwitch_->AreLeakProtectionFiltersInstalled());
    {
      std::lock_guard guard(wfp_.lock);
      // A refused begin opens no transaction, so there is nothing to abort. The other refusals, a
      // failed commit among them, need exactly one abort.
      const bool begun = std::string(failure.call) != "FwpmTransactionBegin0";
      EXPECT_EQ(std::count(wfp_.calls.begin(), wfp_.calls.end(), "FwpmTransactionAbort0"),
                begun ? 1 : 0);
      EXPECT_FALSE(wfp_.sessions.begin()->second.inTransaction);
    }
    const std::string text = FormatWindowsError(ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_NE(text, "Windows error 8") << "the system has a text for the code";
    // The system's text depends on its language, so the expected string is put together at run
    // time: the call's name, the text, then the code as eight hex digits.
    EXPECT_EQ(engine_->LastError(), std::string(failure.call) + ": " + text + " (0x00000008)");

    // The stale ids were put back: lifting removes every filter.
    killSwitch_->Disarm();
    EXPECT_EQ(wfp_.Filters(), std::vector<Filter>{});
  }
}

struct OpenCase {
  const char *call;  // null: none refused
  DWORD code;
  const char *killSwitchText;  // empty: the filters are installed
};

// A provider and sublayer the engine already has (another session's) are taken as they are;
// a refusal while the session is set up closes that session again.
TEST_F(WfpKillSwitchTest, SettingUpTheSessionClosesItOnARefusal) {
  // The last row refuses nothing. It shows that meeting a provider and sublayer already held by
  // another session does not count as a failure.
  const std::vector<OpenCase> cases = {
      {"FwpmEngineOpen0", ERROR_ACCESS_DENIED,
       "Could not open the Windows Filtering Platform (0x00000005)"},
      {"FwpmProviderAdd0", ERROR_ACCESS_DENIED,
       "Could not register the filtering provider (0x00000005)"},
      {"FwpmSubLayerAdd0", ERROR_ACCESS_DENIED,
       "Could not register the filtering sublayer (0x00000005)"},
      {nullptr, 0, ""},
  };
  for (const OpenCase &open : cases) {
    SCOPED_TRACE(std::string(open.call ? open.call : "none") + " " + std::to_string(open.code));
    SetUp();
    adapters_->Set({kEthernet, kTunnel});
    // The provider and sublayer stand already, from a session that is not dynamic.
    std::unique_ptr<FirewallSession> other;
    ASSERT_EQ(engine_->OpenSession("other", false, other), kFirewallOk);
    ASSERT_EQ(other->AddProvider({service::kLeakProtectionProviderKey, "p", "", true}),
              kFirewallOk);
    ASSERT_EQ(other->AddSublayer({service::kLeakProtectionSublayerKey, "s", "",
                                  service::kLeakProtectionProviderKey, 1, true}),
              kFirewallOk);
    // Set only after the other session is complete, so the refusal falls on the kill switch's own
    // calls.
    if (open.call != nullptr) wfp_.FailCall(open.call, open.code);
    std::string error;
    // The program list is empty here, which is allowed: the last row must still install its
    // filters.
    const bool installed = killSwitch_->InstallLeakProtectionFilters(
        service::ListTunnelAdapterNames(), {}, error, killSwitch_->Generation());
    EXPECT_EQ(error, open.killSwitchText);
    EXPECT_EQ(installed, error.empty());
    EXPECT_EQ(killSwitch_->AreLeakProtectionFiltersInstalled(), installed);
    std::lock_guard guard(wfp_.lock);
    // The other session stays open throughout, so 2 means it and the kill switch's own, and 1
    // means that only the other is left.
    EXPECT_EQ(wfp_.sessions.size(), installed ? 2u : 1u) << "a session set up in vain is closed";
  }
}

// Where the engine cannot be opened (as under Wine), arming gives up after its time limit,
// nothing stands, and the refusal is kept with its text.
TEST_F(WfpKillSwitchTest, AnEngineThatWillNotOpenLeavesTheKillSwitchAbsent) {
  adapters_->Set({kEthernet, kTunnel});
  // The open has to be refused on every retry, not just once, for the time limit to be reached.
  wfp_.openAnswer = RPC_S_CANNOT_SUPPORT;
  Arm();
  EXPECT_FALSE(killSwitch_->AreLeakProtectionFiltersInstalled());
  // Forty tries half a second apart have 39 pauses between them. They are counted on the manual
  // clock, so the test does not wait for 20 real seconds.
  EXPECT_GE(clock_->SleepCount(), 39) << "retried every half second for 20 seconds";
  // 1764, the value of RPC_S_CANNOT_SUPPORT, is 0x6e4.
  EXPECT_EQ(engine_->LastError(),
            "FwpmEngineOpen0: " + FormatWindowsError(RPC_S_CANNOT_SUPPORT) + " (0x000006e4)");
  killSwitch_->Disarm();
}

// Keys and values the engine cannot take are refused before they reach it.
TEST(WfpFirewallEngineTest, RefusesKeysAndValuesTheEngineCannotTake) {
  RecordedWfp::Get().Reset();
  WfpFirewallEngine engine(RecordedWfp::Table());
  std::unique_ptr<FirewallSession> session;
  ASSERT_EQ(engine.OpenSession("test", true, session), kFirewallOk);
  EXPECT_EQ(session->AddProvider({"not a key", "p", "", false}),
            static_cast<FirewallResult>(ERROR_INVALID_PARAMETER));
  // With a valid provider and sublayer in place, the refusals further down can only come from the
  // conditions.
  ASSERT_EQ(session->AddProvider({"{2F1C7B54-6E1A-4C1D-9E3B-0A8D6C4F51A2}", "p", "", false}),
            kFirewallOk);
  ASSERT_EQ(session->AddSublayer({"{8B4D1E90-3F27-4A66-B0C5-7D9E2A1F4C38}", "s", "",
                                  "{2F1C7B54-6E1A-4C1D-9E3B-0A8D6C4F51A2}", 1, false}),
            kFirewallOk);
  // The first three values are one past what fits: 255 for an 8-bit protocol, 65535 for a 16-bit
  // port, 0xFFFFFFFF for 32-bit flags. Then come an application id with no bytes and a flags match
  // on a field that holds a port.
  const std::vector<FirewallCondition> refused[] = {
      {{FirewallField::IpProtocol, FirewallMatch::Equal, 256, {}}},
      {{FirewallField::RemotePort, FirewallMatch::Equal, 65536, {}}},
      {{FirewallField::Flags, FirewallMatch::FlagsAllSet, 0x1'0000'0000, {}}},
      {{FirewallField::AppId, FirewallMatch::Equal, 0, ""}},
      {{FirewallField::RemotePort, FirewallMatch::FlagsAllSet, 1, {}}},
  };
  for (const auto &conditions : refused) {
    FirewallFilter filter;
    filter.name = "f";
    filter.sublayerKey = "{8B4D1E90-3F27-4A66-B0C5-7D9E2A1F4C38}";
    filter.conditions = conditions;
    std::uint64_t id = 0;
    EXPECT_EQ(session->AddFilter(filter, id), static_cast<FirewallResult>(ERROR_INVALID_PARAMETER));
  }
  // The returned code alone would not show a filter that was passed on in spite of the refusal, so
  // the recorder is checked too.
  EXPECT_TRUE(RecordedWfp::Get().Filters().empty());
  std::string appId;
  EXPECT_EQ(session->GetAppIdFromFileName("C:\\missing\\program.exe", appId),
            static_cast<FirewallResult>(ERROR_FILE_NOT_FOUND));
  // A failed lookup must leave the output empty, so that no caller takes it for an id.
  EXPECT_TRUE(appId.empty());
}

// The engine of this machine, through fwpuclnt.dll: a harmless filter in a dynamic session,
// committed and removed again.
TEST(WfpFirewallEngineTest, TheSystemEngineTakesAndRemovesAFilter) {
  std::shared_ptr<FirewallEngine> engine = CreateSystemFirewallEngine();
  std::unique_ptr<FirewallSession> session;
  // The dynamic session also clears up the provider and sublayer, which the test does not delete
  // itself. A machine where the engine cannot be opened for the two reasons below skips the test,
  // while other errors fail it.
  const FirewallResult opened = engine->OpenSession("CorvaneVPN test", true, session);
  if (opened == RPC_S_CANNOT_SUPPORT) {
    GTEST_SKIP() << "this system has no filtering engine (Wine: FwpmEngineOpen0 answers 1764); "
                    "needs a Windows machine";
  }
  if (opened == ERROR_ACCESS_DENIED) {
    GTEST_SKIP() << "opening the filtering engine needs administrator rights";
  }
  ASSERT_EQ(opened, kFirewallOk);
  // Keys of the test's own, different from the service's, so it does not collide with a kill
  // switch running on the same machine.
  const std::string provider = "{5D0C55A1-36E4-4C59-9A77-2B61A3E0C914}";
  const std::string sublayer = "{A6E2B0D3-71C8-4F05-8E1A-94D7C3B25F60}";
  ASSERT_EQ(session->AddProvider({provider, "CorvaneVPN test", "", false}), kFirewallOk);
  ASSERT_EQ(session->AddSublayer({sublayer, "CorvaneVPN test", "", provider, 1, false}),
            kFirewallOk);
  FirewallFilter filter;
  filter.name = "CorvaneVPN test permit";
  filter.providerKey = provider;
  filter.sublayerKey = sublayer;
  filter.action = FirewallAction::Permit;
  // UDP to remote port 9. As the action is a permit, the filter cuts off no traffic while it
  // stands.
  filter.conditions = {{FirewallField::IpProtocol, FirewallMatch::Equal, 17, {}},
                       {FirewallField::RemotePort, FirewallMatch::Equal, 9, {}}};
  std::uint64_t id = 0;
  ASSERT_EQ(session->BeginTransaction(), kFirewallOk);
  ASSERT_EQ(session->AddFilter(filter, id), kFirewallOk);
  ASSERT_EQ(session->CommitTransaction(), kFirewallOk);
  // id started at 0, so this also shows that AddFilter wrote it.
  EXPECT_NE(id, 0u);
  EXPECT_EQ(session->DeleteFilterById(id), kFirewallOk);
  // Deleting the same id twice must give the distinct "not found" result, which lets a caller tell
  // a filter already gone from a real failure.
  EXPECT_EQ(session->DeleteFilterById(id), kFirewallFilterNotFound);
}

}  // namespace
}  // namespace corvane::native::win32
