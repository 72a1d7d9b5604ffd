/*
 * Checks the preference record by itself, without storage: its defaults, its copies with some
 * fields changed, the merge with a policy and the two JSON maps made from it. The tests compare
 * whole records, so a change that spills over into another field fails as well. Copies and merges
 * return a new record and leave the one they start from alone.
 */
#include "client/app/home/stores/home_preferences.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::home {
namespace {

// Fills the nullable fields, the rules and two switches with values other than the defaults, so a
// copy that lost one of them would not equal its source. The five threat switches and the kill
// switch stay off for the tests to turn on.
HomePreferences customised() {
  HomePreferences preferences;
  preferences.defaultProtocolKey = "backend:12";
  preferences.defaultProtocol = domain::VpnProtocol::wireGuard;
  preferences.connectionCompatibilityCountryCode = "DE";
  preferences.splitTunnelRules = {*SplitTunnelRule::ip("10.0.0.0/8")};
  preferences.launchAtStartup = true;
  preferences.showNotifications = false;
  return preferences;
}

TEST(HomePreferencesTest, DefaultsAreTheFreshInstallation) {
  const HomePreferences &defaults = HomePreferences::defaults();
  EXPECT_EQ(defaults.defaultProtocolKey, std::nullopt);
  EXPECT_EQ(defaults.defaultProtocol, std::nullopt);
  EXPECT_EQ(defaults.connectionCompatibilityCountryCode, std::nullopt);
  EXPECT_TRUE(defaults.splitTunnelRules.empty());
  EXPECT_FALSE(defaults.killSwitch || defaults.autoConnect || defaults.launchAtStartup);
  EXPECT_TRUE(defaults.stableConnection && defaults.showNotifications && defaults.telemetryEnabled);
  EXPECT_EQ(defaults.threatToggles().dump(),
            R"({"tracker":false,"malware":false,"ads":false,"leak":false,"family":false})");
}

TEST(HomePreferencesTest, CopyWithClearsNullableFieldsOnlyWhenAskedTo) {
  const HomePreferences start = customised();

  // An empty optional for a switch means no change, so this copy equals its source.
  HomePreferences kept = start.copyWith({.killSwitch = std::nullopt});
  EXPECT_EQ(kept, start);

  // A nullable field has two levels of optional here: leaving it out keeps the value, while an
  // inner optional that is empty clears it. The protocol key is left out and stays "backend:12".
  HomePreferences cleared = start.copyWith(
      {.connectionCompatibilityCountryCode = std::optional<std::string>(), .killSwitch = true});
  EXPECT_EQ(cleared.connectionCompatibilityCountryCode, std::nullopt);
  EXPECT_EQ(cleared.defaultProtocolKey, "backend:12");
  EXPECT_TRUE(cleared.killSwitch);

  // The key and the protocol family are separate fields, and returning to no chosen protocol means
  // clearing both.
  HomePreferences toAuto =
      start.copyWith({.defaultProtocolKey = std::optional<std::string>(),
                      .defaultProtocol = std::optional<domain::VpnProtocol>()});
  EXPECT_EQ(toAuto.defaultProtocolKey, std::nullopt);
  EXPECT_EQ(toAuto.defaultProtocol, std::nullopt);
  EXPECT_EQ(toAuto.connectionCompatibilityCountryCode, "DE");
  EXPECT_EQ(toAuto.splitTunnelRules, start.splitTunnelRules);
}

TEST(HomePreferencesTest, CopyWithThreatSetsOneSwitchByItsShortKey) {
  struct Case {
    const char *key;
    bool HomePreferences::*field;
  };
  for (const Case &c : std::vector<Case>{{"tracker", &HomePreferences::trackerBlocker},
                                         {"malware", &HomePreferences::malwareShield},
                                         {"ads", &HomePreferences::adBlocker},
                                         {"leak", &HomePreferences::dnsLeakProtection},
                                         {"family", &HomePreferences::familyFilter}}) {
    HomePreferences expected = customised();
    expected.*c.field = true;
    EXPECT_EQ(customised().copyWithThreat(c.key, true), expected) << c.key;
    // The short key used for setting is also the key in the toggles map, so the two lists of names
    // must stay in step.
    EXPECT_EQ(customised().copyWithThreat(c.key, true).threatToggles()[c.key], true) << c.key;
  }
  // An unknown key gives an unchanged copy instead of an error.
  EXPECT_EQ(customised().copyWithThreat("dns", true), customised());
}

// The policy may require a protection and opt out of telemetry; whatever else it says leaves
// the user's own choice as it is.
TEST(HomePreferencesTest, PolicyMergeRaisesProtectionsAndNeverOverridesTheUsersChoice) {
  // The field is a pointer to member, so one loop can set the user's value, run the merge and
  // check the result for any switch.
  struct Case {
    const char *what;
    Json policy;
    bool HomePreferences::*field;
    bool user;
    bool expected;
  };
  using P = HomePreferences;
  // A setting can come under two keys, and the first one holding a boolean decides, even if it is
  // false. A protection is then on if the user or the policy wants it, and telemetry is on only if
  // the user has it on and the policy does not refuse it. For example, "true" as text under the
  // first key is passed over, and true under the second turns the kill switch on.
  const std::vector<Case> cases = {
      {"kill switch required", {{"kill_switch", true}}, &P::killSwitch, false, true},
      {"second key", {{"killSwitch", true}}, &P::killSwitch, false, true},
      {"the user's kill switch is never turned off",
       {{"kill_switch", false}},
       &P::killSwitch,
       true,
       true},
      {"text ignored, second key decides",
       {{"kill_switch", "true"}, {"killSwitch", true}},
       &P::killSwitch,
       false,
       true},
      {"first key wins when boolean",
       {{"dns_leak_protection", true}, {"leak", false}},
       &P::dnsLeakProtection,
       false,
       true},
      {"a first key of false decides too: nothing required",
       {{"dns_leak_protection", false}, {"leak", true}},
       &P::dnsLeakProtection,
       false,
       false},
      {"number and null count as absent",
       {{"auto_connect", 1}, {"autoConnect", nullptr}},
       &P::autoConnect,
       false,
       false},
      {"auto connect required", {{"autoConnect", true}}, &P::autoConnect, false, true},
      {"the user's auto connect stays", {{"auto_connect", false}}, &P::autoConnect, true, true},
      {"telemetry opted out by its short key",
       {{"telemetry", false}},
       &P::telemetryEnabled,
       true,
       false},
      {"telemetry never turned on against the user's opt-out",
       {{"telemetry_enabled", true}},
       &P::telemetryEnabled,
       false,
       false},
      {"tracker", {{"tracker_blocker", true}}, &P::trackerBlocker, false, true},
      {"malware", {{"malware", true}}, &P::malwareShield, false, true},
      {"ads", {{"ad_blocker", true}}, &P::adBlocker, false, true},
      {"family", {{"family", true}}, &P::familyFilter, false, true},
      {"a DNS protection is never lowered",
       {{"family_filter", false}},
       &P::familyFilter,
       true,
       true},
      {"stable connection is not the backend's",
       {{"stable_connection", false}},
       &P::stableConnection,
       true,
       true},
  };
  for (const Case &c : cases) {
    HomePreferences user = customised();
    user.*c.field = c.user;
    const HomePreferences merged = user.mergePolicy(c.policy);
    EXPECT_EQ(merged.*c.field, c.expected) << c.what;
    // Everything else stays as it was.
    HomePreferences expected = user;
    // For a case where the user's value wins this changes nothing, so the merged record must equal
    // the user's.
    expected.*c.field = c.expected;
    EXPECT_EQ(merged, expected) << c.what;
  }
  EXPECT_EQ(customised().mergePolicy(Json::object()), customised());
  // A policy key that matches no preference is ignored.
  EXPECT_EQ(customised().mergePolicy(Json{{"wireguard_ipv6_policy", "tunnel"}}), customised());
}

TEST(HomePreferencesTest, PolicyAndTogglesMapsShareTheLeakProtectionValue) {
  // Designated initializers must follow the declaration order of the fields, so a new one has to
  // be inserted at its place.
  HomePreferences preferences = customised().copyWith({.killSwitch = true,
                                                       .telemetryEnabled = false,
                                                       .dnsLeakProtection = true,
                                                       .familyFilter = true});
  // The maps are compared as text, so the order of their keys counts. The family filter is on but
  // does not appear in this map.
  EXPECT_EQ(preferences.connectionPolicy().dump(),
            R"({"kill_switch":true,"auto_connect":false,"telemetry_enabled":false,)"
            R"("dns_leak_protection":true})");
  // The same field that gave "dns_leak_protection" above appears here as "leak", and the kill
  // switch is absent from this map.
  EXPECT_EQ(preferences.threatToggles().dump(),
            R"({"tracker":false,"malware":false,"ads":false,"leak":true,"family":true})");
}

}  // namespace
}  // namespace corvane::home
