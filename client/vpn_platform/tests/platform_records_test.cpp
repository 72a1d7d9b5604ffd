/*
 * Checks how platform records are read from maps. The readers differ in how they treat bad input:
 * capabilities and key pairs take missing or null entries as defaults and throw on a wrong kind,
 * log entries are strict about text but lenient about time, and network path snapshots fall back
 * or convert unless the input is not a map at all. The tables pair an input with the record
 * expected from it.
 */
#include <gtest/gtest.h>

#include "client/vpn_platform/platform_capabilities.h"
#include "client/vpn_platform/vpn_log_entry.h"
#include "client/vpn_platform/vpn_network_path_snapshot.h"
#include "client/vpn_platform/wireguard_key_pair.h"

namespace corvane::platform {
namespace {

using domain::VpnMap;
using domain::VpnTypeError;
using std::chrono::milliseconds;

TEST(PlatformCapabilitiesTest, ReadsTruthValuesWithFalseDefaults) {
  // Expected values list lifecycle, traffic stats and split tunnel in that order. Null counts as
  // missing, and an unknown entry such as supportsXray changes nothing.
  const std::pair<VpnMap, PlatformCapabilities> cases[] = {
      {VpnMap::object(), {}},
      {{{"supportsLifecycle", true}}, {true, false, false}},
      {{{"supportsLifecycle", true},
        {"supportsTrafficStats", false},
        {"supportsSplitTunnel", false},
        {"supportsXray", true}},
       {true, false, false}},
      {{{"supportsTrafficStats", true}, {"supportsSplitTunnel", true}}, {false, true, true}},
      {{{"supportsLifecycle", nullptr}, {"supportsSplitTunnel", true}}, {false, false, true}},
  };
  for (const auto &[map, expected] : cases) {
    EXPECT_EQ(PlatformCapabilities::fromMap(map), expected) << map.dump();
  }
}

TEST(PlatformCapabilitiesTest, NonTruthValueIsATypeError) {
  // There is no conversion to bool: 1 and the text "true" are refused, even though a missing entry
  // would read false.
  const VpnMap cases[] = {
      {{"supportsSplitTunnel", "true"}},
      {{"supportsLifecycle", 1}},
      {{"supportsTrafficStats", VpnMap::object()}},
  };
  for (const VpnMap &map : cases) {
    EXPECT_THROW(PlatformCapabilities::fromMap(map), VpnTypeError) << map.dump();
  }
}

TEST(WireGuardKeyPairTest, ReadsTextsWithEmptyDefaults) {
  const std::pair<VpnMap, WireGuardKeyPair> cases[] = {
      {VpnMap::object(), {"", ""}},
      {{{"privateKey", "priv="}, {"publicKey", "pub="}}, {"priv=", "pub="}},
      {{{"privateKey", "priv="}}, {"priv=", ""}},
      {{{"privateKey", nullptr}, {"publicKey", "pub="}}, {"", "pub="}},
  };
  for (const auto &[map, expected] : cases) {
    EXPECT_EQ(WireGuardKeyPair::fromMap(map), expected) << map.dump();
  }
  // A number is not turned into text, so 32 throws. Empty keys, by contrast, are accepted at this
  // level, and it is the channel platform's generateWireGuardKeyPair that turns them into an
  // error.
  EXPECT_THROW(WireGuardKeyPair::fromMap({{"publicKey", 32}}), VpnTypeError);
  EXPECT_THROW(WireGuardKeyPair::fromMap({{"privateKey", VpnMap::array()}}), VpnTypeError);
}

TEST(VpnLogEntryTest, ReadsLevelMessageAndTimestamp) {
  // Passed in as the fallback time, which keeps the expected values independent of the real clock.
  const VpnLogTime now{milliseconds(1'700'000'000'123)};
  struct Case {
    VpnMap map;
    VpnLogEntry expected;
  };
  // A fraction is cut off, so 1500.7 gives 1500 ms, and the text "1500" is read as a whole number.
  // The text "15.5", a bool, an object and 1e300, which is too large for a 64-bit integer, give
  // now instead.
  const Case cases[] = {
      {VpnMap::object(), {"info", "", now}},
      {{{"level", nullptr}, {"message", nullptr}, {"timestamp", nullptr}}, {"info", "", now}},
      {{{"level", "warn"}, {"message", "Kill switch enabled."}, {"timestamp", 1500}},
       {"warn", "Kill switch enabled.", VpnLogTime(milliseconds(1500))}},
      {{{"timestamp", 1500.7}}, {"info", "", VpnLogTime(milliseconds(1500))}},
      {{{"timestamp", "1500"}}, {"info", "", VpnLogTime(milliseconds(1500))}},
      {{{"timestamp", "15.5"}}, {"info", "", now}},
      {{{"timestamp", true}}, {"info", "", now}},
      {{{"timestamp", VpnMap::object()}}, {"info", "", now}},
      {{{"timestamp", 1e300}}, {"info", "", now}},
      // Far beyond any date a nanosecond clock can hold; must not wrap around.
      {{{"timestamp", INT64_MAX}}, {"info", "", VpnLogTime(milliseconds(INT64_MAX))}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VpnLogEntry::fromMap(c.map, now), c.expected) << c.map.dump();
  }
}

TEST(VpnLogEntryTest, NonTextLevelOrMessageIsATypeError) {
  const VpnLogTime now{};
  // Unlike the timestamp, level and message have no fallback for a wrong kind, so one bad value
  // means no entry at all.
  EXPECT_THROW(VpnLogEntry::fromMap({{"message", 5}}, now), VpnTypeError);
  EXPECT_THROW(VpnLogEntry::fromMap({{"level", false}}, now), VpnTypeError);
  EXPECT_THROW(VpnLogEntry::fromMap(VpnMap::array({"info"}), now), VpnTypeError);
}

TEST(VpnNetworkPathStatusTest, MembersAndExactLookup) {
  using S = VpnNetworkPathStatus;
  // Names match exactly, including case: "Satisfied", an empty text and a missing value become
  // unknown rather than an error.
  const std::pair<std::optional<std::string_view>, S> cases[] = {
      {"satisfied", S::satisfied},
      {"unsatisfied", S::unsatisfied},
      {"requiresConnection", S::requiresConnection},
      {"unknown", S::unknown},
      {"Satisfied", S::unknown},
      {"requiresconnection", S::unknown},
      {"", S::unknown},
      {std::nullopt, S::unknown},
  };
  for (const auto &[value, expected] : cases) {
    EXPECT_EQ(vpnNetworkPathStatusFromValue(value), expected) << value.value_or("<none>");
  }
  EXPECT_EQ(toString(S::requiresConnection), "VpnNetworkPathStatus.requiresConnection");
  EXPECT_EQ(kAllVpnNetworkPathStatuses.front(), S::satisfied);
  EXPECT_EQ(kAllVpnNetworkPathStatuses.back(), S::unknown);
}

TEST(VpnNetworkPathSnapshotTest, ReadsMapLeniently) {
  using S = VpnNetworkPathStatus;
  struct Case {
    std::string name;
    VpnMap map;
    VpnNetworkPathSnapshot expected;
  };
  // An expected value of {} is a default-built record. Flags need a real bool, so the number 1
  // reads false here, where capabilities would throw. interfaceType and networkIdentity turn
  // numbers into text, such as 3 into "3". The timestamp has no place in the expected record, so
  // even an object there changes nothing.
  const Case cases[] = {
      {"empty", VpnMap::object(), {S::unknown, false, "unknown", false, false, std::nullopt}},
      {"windows event",
       {{"status", "satisfied"},
        {"isReachable", true},
        {"interfaceType", "wifi"},
        {"isExpensive", false},
        {"isConstrained", true},
        {"timestampEpochMillis", 1712}},
       {S::satisfied, true, "wifi", false, true, std::nullopt}},
      {"reachable as text", {{"isReachable", "true"}}, {}},
      {"flags as numbers", {{"isReachable", 1}, {"isExpensive", 1}, {"isConstrained", 1}}, {}},
      {"capitalised status", {{"status", "Satisfied"}}, {}},
      {"numeric status", {{"status", 0}}, {}},
      {"null interface type", {{"interfaceType", nullptr}}, {}},
      {"numeric interface type",
       {{"interfaceType", 3}},
       {S::unknown, false, "3", false, false, {}}},
      {"identity as number",
       {{"networkIdentity", 7}},
       {S::unknown, false, "unknown", false, false, "7"}},
      {"identity as text",
       {{"networkIdentity", "home"}},
       {S::unknown, false, "unknown", false, false, "home"}},
      {"null identity", {{"networkIdentity", nullptr}}, {}},
      {"unreadable timestamp ignored", {{"timestampEpochMillis", VpnMap::object()}}, {}},
  };
  for (const Case &c : cases) {
    VpnNetworkPathSnapshot actual = VpnNetworkPathSnapshot::fromMap(c.map);
    EXPECT_EQ(actual, c.expected) << c.name;
  }
  // A list in place of the map is the one input in this test that throws.
  EXPECT_THROW(VpnNetworkPathSnapshot::fromMap(VpnMap::array()), VpnTypeError);
}

}  // namespace
}  // namespace corvane::platform
