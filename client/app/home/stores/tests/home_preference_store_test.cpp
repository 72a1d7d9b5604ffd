/*
 * Checks how the home preferences are mapped to stored keys, which defaults replace unusable
 * values, and which one-time resets a load performs. A load can write: it resets the kill switch
 * and the DNS toggles once each and sets a marker for each reset, so several tests load first to
 * get that out of the way. A whole-record save leaves the split tunnel rules to their own method.
 * The last tests compare the waited-for save with the deferred one, which differ in what a refused
 * write leaves in memory.
 */
#include "client/app/home/stores/home_preference_store.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/home/stores/tests/store_test_fixture.h"
#include "client/app/storage/atomic_file.h"
#include "client/app/storage/storage_exception.h"

namespace corvane::home {
namespace {

using Store = HomePreferenceStore;
using HomePreferenceStoreTest = testing::PreferenceStoreTest;

TEST_F(HomePreferenceStoreTest, AFreshInstallationLoadsDefaultsAndWritesItsMarkersOnce) {
  EXPECT_EQ(Store(preferences).load(), HomePreferences::defaults());
  reopen();
  // The list is compared in order, so the sequence in which the first load writes its keys is part
  // of the expectation.
  EXPECT_EQ(preferences->keys(),
            (std::vector<std::string>{
                "corvanevpn.kill_switch", "corvanevpn.kill_switch_disabled_once",
                "corvanevpn.tracker_blocker", "corvanevpn.malware_shield", "corvanevpn.ad_blocker",
                "corvanevpn.dns_leak_protection", "corvanevpn.family_filter",
                "corvanevpn.threat_defaults_migrated"}));
  for (const std::string &key : preferences->keys()) {
    // The two markers, recognised by their suffix, are true, and the six switches are stored as
    // false.
    EXPECT_EQ(preferences->getBool(key), key.ends_with("_once") || key.ends_with("_migrated"))
        << key;
  }
}

TEST_F(HomePreferenceStoreTest, SavesEveryFieldUnderItsKeyAndLoadsItBack) {
  // Each switch holds the opposite of its default, so a field that save or load left out would
  // show up in the comparison.
  HomePreferences saved;
  saved.defaultProtocolKey = "local:wireGuard";
  saved.defaultProtocol = domain::VpnProtocol::wireGuard;
  saved.connectionCompatibilityCountryCode = "de";
  saved.killSwitch = true;
  saved.autoConnect = true;
  saved.stableConnection = false;
  saved.launchAtStartup = true;
  saved.showNotifications = false;
  saved.telemetryEnabled = false;
  saved.trackerBlocker = true;
  saved.malwareShield = true;
  saved.adBlocker = true;
  saved.dnsLeakProtection = true;
  saved.familyFilter = true;
  Store(preferences).load();  // the first load's migrations are behind us
  ASSERT_TRUE(Store(preferences).save(saved));

  reopen();
  EXPECT_EQ(preferences->getString("corvanevpn.default_protocol"), "local:wireGuard");
  EXPECT_EQ(preferences->getString("corvanevpn.connection_compatibility_country"), "DE");
  for (const char *key :
       {"corvanevpn.kill_switch", "corvanevpn.auto_connect", "corvanevpn.launch_at_startup",
        "corvanevpn.tracker_blocker", "corvanevpn.malware_shield", "corvanevpn.ad_blocker",
        "corvanevpn.dns_leak_protection", "corvanevpn.family_filter",
        "corvanevpn.threat_defaults_migrated"}) {
    EXPECT_EQ(preferences->getBool(key), true) << key;
  }
  for (const char *key : {"corvanevpn.stable_connection", "corvanevpn.show_notifications",
                          "corvanevpn.telemetry_enabled"}) {
    EXPECT_EQ(preferences->getBool(key), false) << key;
  }
  // Saving the whole record does not create the rules key.
  EXPECT_FALSE(preferences->contains("corvanevpn.split_tunnel_rules"));

  // The country is given as "de" and stored in upper case, so the loaded record differs from the
  // saved one in this field.
  HomePreferences expected = saved;
  expected.connectionCompatibilityCountryCode = "DE";
  EXPECT_EQ(Store(preferences).load(), expected);
}

TEST_F(HomePreferenceStoreTest, CountryCodesAreNormalisedOrDropped) {
  struct Case {
    const char *stored;
    std::optional<std::string> loaded;
  };
  // Blanks are trimmed and letters raised, so " de " gives "DE"; three letters or a digit give
  // none. In UTF-8 "é" takes two bytes, so a length check alone would accept it as a country code.
  for (const Case &c : std::vector<Case>{{" de ", "DE"},
                                         {"fr", "FR"},
                                         {"DEU", std::nullopt},
                                         {"D1", std::nullopt},
                                         {"", std::nullopt},
                                         {"é", std::nullopt}}) {
    ASSERT_TRUE(preferences->setString(Store::kCompatibilityCountryKey, c.stored));
    const HomePreferences loaded = Store(preferences).load();
    EXPECT_EQ(loaded.connectionCompatibilityCountryCode, c.loaded) << c.stored;
    // Saving the loaded record corrects the stored text as well: " de " becomes "DE", and the key
    // of a dropped code such as "DEU" is removed.
    Store(preferences).save(loaded);
    EXPECT_EQ(preferences->getString(Store::kCompatibilityCountryKey), c.loaded) << c.stored;
  }
}

TEST_F(HomePreferenceStoreTest, TheProtocolFamilyFollowsFromTheStoredKey) {
  struct Case {
    const char *stored;
    std::optional<domain::VpnProtocol> protocol;
  };
  // The match is case-sensitive, so "local:wireguard" has no family. The key is loaded unchanged
  // even when no family follows from it, which keeps backend keys usable.
  for (const Case &c : std::vector<Case>{{"local:wireGuard", domain::VpnProtocol::wireGuard},
                                         {"openVpn", domain::VpnProtocol::openVpn},
                                         {"local:wireguard", std::nullopt},
                                         {"backend:12", std::nullopt},
                                         {"backend-slug:vless", std::nullopt},
                                         {"", std::nullopt}}) {
    ASSERT_TRUE(preferences->setString(Store::kDefaultProtocolKey, c.stored));
    const HomePreferences loaded = Store(preferences).load();
    EXPECT_EQ(loaded.defaultProtocolKey, c.stored);
    EXPECT_EQ(loaded.defaultProtocol, c.protocol) << c.stored;
  }
}

TEST_F(HomePreferenceStoreTest, AnEmptyOrMissingProtocolKeyIsRemovedBySave) {
  ASSERT_TRUE(preferences->setString(Store::kDefaultProtocolKey, "backend:12"));
  Store(preferences).save(HomePreferences::defaults().copyWith({.defaultProtocolKey = ""}));
  EXPECT_FALSE(preferences->contains(Store::kDefaultProtocolKey));
  // The key is stored again because the save above removed it; otherwise the second save would
  // have nothing to remove.
  ASSERT_TRUE(preferences->setString(Store::kDefaultProtocolKey, "backend:12"));
  Store(preferences).save(HomePreferences::defaults());
  EXPECT_FALSE(preferences->contains(Store::kDefaultProtocolKey));
}

TEST_F(HomePreferenceStoreTest, TheKillSwitchIsSwitchedOffOnceForAnOldInstallation) {
  ASSERT_TRUE(preferences->setBool(Store::kKillSwitchKey, true));
  // With this marker present the DNS toggles are left alone, so the reset of the kill switch is
  // tested by itself.
  ASSERT_TRUE(preferences->setBool(Store::kThreatDefaultsMigratedKey, true));
  ASSERT_TRUE(preferences->setBool(Store::kAdBlockerKey, true));
  HomePreferences first = Store(preferences).load();
  EXPECT_FALSE(first.killSwitch);
  EXPECT_TRUE(first.adBlocker) << "toggles already migrated stay";

  // The load above has set the kill switch marker, so a user who switches it back on keeps it
  // through later loads.
  Store(preferences).save(first.copyWith({.killSwitch = true}));
  reopen();
  EXPECT_TRUE(Store(preferences).load().killSwitch);
  EXPECT_TRUE(Store(preferences).load().killSwitch);
}

TEST_F(HomePreferenceStoreTest, DnsTogglesAreResetOnceWithoutTheirMarker) {
  // The reverse setup: the kill switch marker is present and the one for the DNS toggles is
  // missing, which shows that the two resets do not depend on each other.
  ASSERT_TRUE(preferences->setBool(Store::kKillSwitchDisabledOnceKey, true));
  ASSERT_TRUE(preferences->setBool(Store::kKillSwitchKey, true));
  ASSERT_TRUE(preferences->setBool(Store::kTrackerBlockerKey, true));
  ASSERT_TRUE(preferences->setBool(Store::kFamilyFilterKey, true));
  HomePreferences first = Store(preferences).load();
  EXPECT_TRUE(first.killSwitch) << "the kill switch was already reset once";
  EXPECT_FALSE(first.trackerBlocker || first.familyFilter);
  EXPECT_EQ(preferences->getBool(Store::kThreatDefaultsMigratedKey), true);

  // The marker is set by now, so a toggle switched on after the reset survives the next load.
  ASSERT_TRUE(preferences->setBool(Store::kTrackerBlockerKey, true));
  EXPECT_TRUE(Store(preferences).load().trackerBlocker);
}

TEST_F(HomePreferenceStoreTest, ValuesOfTheWrongKindReadAsDefaults) {
  // Completes the one-time resets first, so the values of the wrong kind below are what the
  // comparison is about.
  Store(preferences).load();
  // Both this switch and telemetry default to true, so a reader that converted "false" or 0
  // instead of ignoring it would fail the comparison.
  ASSERT_TRUE(preferences->setString(Store::kStableConnectionKey, "false"));
  ASSERT_TRUE(preferences->setInt(Store::kTelemetryEnabledKey, 0));
  ASSERT_TRUE(preferences->setBool(Store::kDefaultProtocolKey, true));
  ASSERT_TRUE(preferences->setInt(Store::kCompatibilityCountryKey, 49));
  ASSERT_TRUE(preferences->setBool(Store::kSplitTunnelRulesKey, true));
  EXPECT_EQ(Store(preferences).load(), HomePreferences::defaults());
}

TEST_F(HomePreferenceStoreTest, SplitTunnelRulesAreSavedOnTheirOwn) {
  // One rule of each kind: the address keeps its label without "/32" while its route has it, and
  // the host name stores the route of its resolved address.
  const std::vector<SplitTunnelRule> rules = {
      *SplitTunnelRule::ip("8.8.8.8"), *SplitTunnelRule::hostname("example.com", {"1.2.3.4"})};
  Store(preferences).saveSplitTunnelRules(rules);
  EXPECT_EQ(preferences->getString("corvanevpn.split_tunnel_rules"),
            R"([{"label":"8.8.8.8","routes":["8.8.8.8/32"]},)"
            R"({"label":"example.com","routes":["1.2.3.4/32"]}])");
  // A whole-record save leaves them alone.
  Store(preferences).save(HomePreferences::defaults());
  reopen();
  EXPECT_EQ(Store(preferences).load().splitTunnelRules, rules);
}

TEST_F(HomePreferenceStoreTest, RefusedWritesAreSkippedOrReported) {
  Store(preferences).load();
  const Store refusing(refusingWrites());
  // A whole-record save answers a refusal with false, whereas saving the rules throws, with a
  // fixed message in place of the store's own reason.
  EXPECT_FALSE(refusing.save(HomePreferences::defaults().copyWith({.killSwitch = true})));
  try {
    refusing.saveSplitTunnelRules({*SplitTunnelRule::ip("8.8.8.8")});
    FAIL() << "a refused write must be reported";
  } catch (const storage::StorageException &error) {
    EXPECT_STREQ(error.what(), "Could not save split tunneling rules.");
  }
  // A refused write that was waited for leaves the values in memory as they were, unlike the
  // deferred save.
  EXPECT_FALSE(refusing.load().killSwitch);
  EXPECT_TRUE(refusing.load().splitTunnelRules.empty());
}

// The deferred save writes the same file as the waited-for one, removals and key order
// included, and leaves an unchanged file alone.
TEST_F(HomePreferenceStoreTest, ADeferredSaveWritesWhatTheWaitedForSaveWrites) {
  // The two stores have separate folders and go through the same loads and saves, so their files
  // can be compared byte for byte.
  const std::filesystem::path deferredFolder = folder() / "deferred";
  std::filesystem::create_directories(deferredFolder);
  const auto deferred = std::make_shared<storage::PreferenceStore>(deferredFolder);
  Store(preferences).load();
  Store(deferred).load();
  const HomePreferences chosen =
      HomePreferences::defaults()
          .copyWith({.defaultProtocolKey = std::optional<std::string>("local:wireGuard"),
                     .defaultProtocol = domain::VpnProtocol::wireGuard,
                     .connectionCompatibilityCountryCode = std::optional<std::string>("DE"),
                     .killSwitch = true})
          .copyWith({.familyFilter = true});
  const HomePreferences plain = HomePreferences::defaults().copyWith({.autoConnect = true});

  // The plain record has no protocol or country, so the second round removes those keys and the
  // third adds them again, which tests where they end up in the file.
  for (const HomePreferences &each : {chosen, plain, chosen}) {
    ASSERT_TRUE(Store(preferences).save(each));
    QFuture<storage::PreferenceWriteResult> saving = Store(deferred).saveLater(each);
    // Read at once, before the file holds it.
    EXPECT_EQ(Store(deferred).load(), each);
    // Waiting for the result also makes sure that the file is complete before the two are
    // compared.
    ASSERT_TRUE(saving.result().written) << saving.result().error;
    EXPECT_EQ(storage::readWholeFile(deferred->filePath()),
              storage::readWholeFile(preferences->filePath()));
  }

  const auto before = std::filesystem::last_write_time(deferred->filePath());
  // The file is dated back an hour so that a rewrite would be visible even where file times are
  // coarse. The time is then read back, since the file system may round it.
  std::filesystem::last_write_time(deferred->filePath(), before - std::chrono::hours(1));
  const auto aged = std::filesystem::last_write_time(deferred->filePath());
  EXPECT_TRUE(Store(deferred).saveLater(chosen).result().written);
  EXPECT_EQ(std::filesystem::last_write_time(deferred->filePath()), aged);
  // A new store over the same folder has to read the file, so this shows what was written and not
  // what the deferred store holds in memory.
  EXPECT_EQ(Store(std::make_shared<storage::PreferenceStore>(deferredFolder)).load(), chosen);
}

TEST_F(HomePreferenceStoreTest, ARefusedDeferredSaveIsReportedAndKeptInMemory) {
  Store(preferences).load();
  const Store refusing(refusingWrites());
  const storage::PreferenceWriteResult result =
      refusing.saveLater(HomePreferences::defaults().copyWith({.killSwitch = true})).result();
  EXPECT_FALSE(result.written);
  EXPECT_FALSE(result.error.empty());
  // The deferred save changes the values in memory before the outcome is known and does not take
  // them back after a failure, so the caller must act on the result.
  EXPECT_TRUE(refusing.load().killSwitch);
}

}  // namespace
}  // namespace corvane::home
