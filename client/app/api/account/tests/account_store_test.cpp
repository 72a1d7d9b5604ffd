/*
 * Checks when a credential counts as usable and how AccountStore persists, replaces and clears an
 * account. The store tests work on file-backed stores in a temporary folder and build their
 * records with fromReply, so parsing and saving are tested as one path. Reopening between writing
 * and reading shows that the data survives the objects that wrote it.
 */
#include "client/app/api/account/account_store.h"

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/storage/file_secure_store.h"
#include "client/app/storage/stored_time.h"

namespace corvane::api {
namespace {

using namespace std::chrono_literals;

const UtcDateTime kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 9h;

TEST(StoredCredentialTest, UsableOnlyWithATokenAndMoreThanFiveMinutesLeft) {
  struct Case {
    const char *name;
    StoredCredential credential;
    bool usable;
  };
  // The limit is strict: with 300 s left the expiry equals now plus the margin and fails, with 301
  // s it lies one second beyond and passes.
  const std::vector<Case> cases = {
      {"no expiry", {"t", std::nullopt}, true},  {"301 s left", {"t", kNow + 301s}, true},
      {"300 s left", {"t", kNow + 300s}, false}, {"299 s left", {"t", kNow + 299s}, false},
      {"expired", {"t", kNow - 1s}, false},      {"blank token", {" \t", std::nullopt}, false},
      {"empty token", {"", kNow + 24h}, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.credential.isUsable(kNow), c.usable) << c.name;
  }
}

class AccountStoreTest : public ::testing::Test {
 protected:
  AccountStoreTest() { reopen(); }
  // Builds new store objects over the same folder, so later reads cannot come from the objects
  // that wrote.
  void reopen() {
    const std::filesystem::path folder = dir.path().toStdString();
    preferences = std::make_shared<storage::PreferenceStore>(folder);
    secure = std::make_shared<storage::FileSecureStore>(folder);
    store = std::make_unique<AccountStore>(preferences, secure);
  }

  // Declared first, so it is destroyed last and the folder outlives the stores.
  QTemporaryDir dir;
  std::shared_ptr<storage::PreferenceStore> preferences;
  std::shared_ptr<storage::FileSecureStore> secure;
  std::unique_ptr<AccountStore> store;
};

TEST_F(AccountStoreTest, TokensGoToTheSecureStoreAndObjectsWithoutCredentialToPreferences) {
  store->saveAuthSession(AuthSession::fromReply(
      Json::parse(R"({"data":{"token":" acct-token ","user":{"id":12,"email":"a@b.test"}}})")));
  store->saveRegisteredDevice(RegisteredDevice::fromReply(Json::parse(
      R"({"device":{"id":"d1","credential":{"token":"  dev-token ","expires_at":"2026-04-01T12:00:00+02:00"}}})")));
  reopen();
  EXPECT_EQ(store->authToken(), "acct-token");
  // 12:00 at +02:00 is 10:00 UTC, hence the 10h here and the Z form in the stored text.
  EXPECT_EQ(store->registeredCredential(),
            (StoredCredential{"dev-token",
                              std::chrono::sys_days{std::chrono::year{2026} / 4 / 1} + 10h}));
  EXPECT_EQ(secure->read(AccountStore::kDeviceCredentialExpiryKey), "2026-04-01T10:00:00.000Z");
  EXPECT_EQ(store->user()["id"], 12);
  EXPECT_EQ(Json::parse(*preferences->getString(AccountStore::kDeviceKey)),
            Json::parse(R"({"id":"d1"})"));
  // Searches each preference for the word "token", so a credential left in the device object would
  // be found.
  for (const auto &key : preferences->keys()) {
    EXPECT_EQ(preferences->getString(key)->find("token"), std::string::npos) << key;
  }

  // A later device without an expiry drops the old expiry; one without a token keeps both.
  store->saveRegisteredDevice(RegisteredDevice::fromReply(
      Json::parse(R"({"data":{"id":"d2","credential":{"token":"dev-2","expires_at":"never"}}})")));
  // "never" is not a date, so the expiry reads as absent and the old one is removed.
  EXPECT_EQ(store->registeredCredential(), (StoredCredential{"dev-2", std::nullopt}));
  EXPECT_FALSE(secure->read(AccountStore::kDeviceCredentialExpiryKey).has_value());
  // This reply has neither a device nor a data object, so it is itself the device, without a
  // credential.
  store->saveRegisteredDevice(RegisteredDevice::fromReply(Json::parse(R"({"id":"d3"})")));
  EXPECT_EQ(store->registeredCredential(), (StoredCredential{"dev-2", std::nullopt}));

  store->clear();
  reopen();
  EXPECT_EQ(store->authToken(), std::nullopt);
  EXPECT_EQ(store->registeredCredential(), std::nullopt);
  EXPECT_TRUE(preferences->keys().empty());
  EXPECT_TRUE(secure->keys().empty());
}

TEST_F(AccountStoreTest, SessionReplyWithoutDataOrTokenReadsAsEmptyToken) {
  const auto session = AuthSession::fromReply(Json::parse(R"({"user":{"id":3}})"));
  EXPECT_EQ(session.token, "");
  EXPECT_EQ(session.user["id"], 3);
  // A JSON string in place of an object reads as an empty object.
  const auto none = AuthSession::fromReply(Json::parse(R"("text")"));
  EXPECT_EQ(none.token, "");
  EXPECT_TRUE(none.user.empty());
}

TEST_F(AccountStoreTest, DamagedUserTextIsRemoved) {
  preferences->setString(AccountStore::kUserKey, "{broken");
  EXPECT_TRUE(store->user().empty());
  EXPECT_FALSE(preferences->contains(AccountStore::kUserKey));
  // Empty text returns early, before the parser and the removal.
  preferences->setString(AccountStore::kUserKey, "");
  EXPECT_TRUE(store->user().empty());
}

}  // namespace
}  // namespace corvane::api
