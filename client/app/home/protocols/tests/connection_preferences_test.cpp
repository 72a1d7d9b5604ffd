/*
 * Checks what the stored preferences become on the wire and in the remembered automatic
 * connection. The expected values are compared mostly as dumped JSON text, so key names, key order
 * and defaults are all fixed by these tests.
 */
#include "client/app/home/protocols/connection_preferences.h"

#include <string>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/catalog/connect_selection.h"

namespace corvane::home {
namespace {

TEST(ConnectionPreferencesTest, TheRequestCarriesTheSwitchesUnderTheirWireKeys) {
  // Only four switches are turned on. The false values for malware, ads and auto_connect, and the
  // true one for telemetry_enabled, therefore come from the defaults.
  const HomePreferences preferences =
      HomePreferences::defaults().copyWith({.killSwitch = true,
                                            .trackerBlocker = true,
                                            .dnsLeakProtection = true,
                                            .familyFilter = true});
  EXPECT_EQ(effectiveThreatToggles(preferences).dump(),
            R"({"tracker":true,"malware":false,"ads":false,"leak":true,"family":true})");
  EXPECT_EQ(effectiveDnsProtectionFeatures(preferences).dump(),
            R"({"ad_blocker":false,"tracker_blocker":true,"malware_shield":false,)"
            R"("family_filter":true})");
  EXPECT_EQ(effectiveConnectionPolicy(preferences).dump(),
            R"({"kill_switch":true,"auto_connect":false,"telemetry_enabled":true,)"
            R"("dns_leak_protection":true})");
}

TEST(ConnectionPreferencesTest, TheAutoScopePinsLocationSelectionAndCountry) {
  domain::VpnProfile region;
  region.id = "region-de";
  region.tags = {"backend", "backend-selection:auto", "backend-filter-region-id:7",
                 "backend-location-kind:region"};
  const AutoConnectionSuccessScope scope =
      autoConnectionSuccessScopeFor("https://api.example.test", "guest:install-1", region, "DE");
  EXPECT_EQ(scope.apiEnvironment, "https://api.example.test");
  EXPECT_EQ(scope.identityScope, "guest:install-1");
  // The location key is the text of a JSON array holding profile id, selection and country. The
  // selection is dumped from the same region, so the test does not repeat its format.
  EXPECT_EQ(scope.locationKey,
            "[\"region-de\"," + api::selectionForProfile(region).dump() + ",\"DE\"]");
  EXPECT_TRUE(scope.isValid());
  // One selection always gives one key.
  EXPECT_EQ(
      autoConnectionSuccessScopeFor("https://api.example.test", "guest:install-1", region, "DE"),
      scope);
  // A missing country is written as null, which keeps the array at three elements.
  EXPECT_TRUE(autoConnectionSuccessScopeFor("e", "i", region, std::nullopt)
                  .locationKey.ends_with(",null]"));
}

TEST(ConnectionPreferencesTest, ThePreferredPairIsTheRememberedServerAndProtocol) {
  EXPECT_EQ(autoPreferredPair(std::nullopt), Json::object());
  // Server 42 and protocol 3 differ, so swapping the two fields would fail the comparison below.
  const AutoConnectionSuccess success{{"e", "i", "l"}, 42, 3, {}};
  EXPECT_EQ(autoPreferredPair(success).dump(), R"({"server_id":42,"protocol_id":3})");
}

}  // namespace
}  // namespace corvane::home
