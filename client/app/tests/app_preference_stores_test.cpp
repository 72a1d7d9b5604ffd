#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/device_profile.h"
#include "client/app/locale_preference_store.h"
#include "client/app/storage/preference_store.h"
#include "client/app/storage/storage_exception.h"
#include "client/app/theme_preference_store.h"

namespace corvane::app {
namespace {

class AppPreferenceStoresTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return dir_.path().toStdString(); }
  // A fresh view of the file, as after a restart.
  std::shared_ptr<storage::PreferenceStore> reopen() {
    return preferences = std::make_shared<storage::PreferenceStore>(folder());
  }

  QTemporaryDir dir_;
  std::shared_ptr<storage::PreferenceStore> preferences =
      std::make_shared<storage::PreferenceStore>(folder());
};

TEST_F(AppPreferenceStoresTest, AnEmptyStoreStartsInLightThemeWithTheSystemLanguage) {
  EXPECT_EQ(ThemePreferenceStore(preferences).load(), ThemeMode::light);
  EXPECT_EQ(LocalePreferenceStore(preferences).load(), AppLanguage::system);
  EXPECT_FALSE(DeviceProfile::isTelevision());
}

TEST_F(AppPreferenceStoresTest, StoredThemeTextsReadCaseSensitively) {
  struct Case {
    const char *stored;
    ThemeMode expected;
  };
  for (const Case &c : std::vector<Case>{{"dark", ThemeMode::dark},
                                         {"system", ThemeMode::system},
                                         {"light", ThemeMode::light},
                                         {"Dark", ThemeMode::light},
                                         {"SYSTEM", ThemeMode::light},
                                         {" dark", ThemeMode::light},
                                         {"", ThemeMode::light}}) {
    ASSERT_TRUE(preferences->setString(ThemePreferenceStore::kKey, c.stored));
    EXPECT_EQ(ThemePreferenceStore(preferences).load(), c.expected) << c.stored;
  }
  ASSERT_TRUE(preferences->setBool(ThemePreferenceStore::kKey, true));
  EXPECT_EQ(ThemePreferenceStore(preferences).load(), ThemeMode::light);
}

TEST_F(AppPreferenceStoresTest, EveryThemeModeComesBackAfterARestart) {
  for (ThemeMode mode : {ThemeMode::system, ThemeMode::dark, ThemeMode::light}) {
    ThemePreferenceStore(preferences).save(mode);
    reopen();
    EXPECT_EQ(preferences->getString("corvanevpn.theme_mode"), preferenceValue(mode));
    EXPECT_EQ(ThemePreferenceStore(preferences).load(), mode);
  }
}

TEST_F(AppPreferenceStoresTest, StoredLanguagesReadByTheirCodesOnly) {
  struct Case {
    const char *stored;
    AppLanguage expected;
  };
  for (const Case &c : std::vector<Case>{{"zh", AppLanguage::chinese},
                                         {"system", AppLanguage::system},
                                         {"fr", AppLanguage::french},
                                         {"de", AppLanguage::system},
                                         {"chinese", AppLanguage::system}}) {
    ASSERT_TRUE(preferences->setString(LocalePreferenceStore::kKey, c.stored));
    EXPECT_EQ(LocalePreferenceStore(preferences).load(), c.expected) << c.stored;
  }
  ASSERT_TRUE(preferences->setInt(LocalePreferenceStore::kKey, 3));
  EXPECT_EQ(LocalePreferenceStore(preferences).load(), AppLanguage::system);
}

TEST_F(AppPreferenceStoresTest, EveryLanguageComesBackAfterARestart) {
  for (AppLanguage language : AppLanguage::members()) {
    LocalePreferenceStore(preferences).save(language);
    reopen();
    EXPECT_EQ(preferences->getString("corvanevpn.app_language"), language.preferenceValue());
    EXPECT_EQ(LocalePreferenceStore(preferences).load(), language);
  }
}

TEST_F(AppPreferenceStoresTest, ARefusedWriteIsReportedAndKeepsTheOldValue) {
  LocalePreferenceStore(preferences).save(AppLanguage::turkish);
  ThemePreferenceStore(preferences).save(ThemeMode::dark);
  // A folder where the file should be makes every write fail.
  const auto blocked = std::make_shared<storage::PreferenceStore>(folder() / "missing");
  std::filesystem::create_directories(folder() / "missing" / storage::PreferenceStore::kFileName);
  EXPECT_THROW(LocalePreferenceStore(blocked).save(AppLanguage::arabic), storage::StorageException);
  EXPECT_THROW(ThemePreferenceStore(blocked).save(ThemeMode::system), storage::StorageException);
  reopen();
  EXPECT_EQ(LocalePreferenceStore(preferences).load(), AppLanguage::turkish);
  EXPECT_EQ(ThemePreferenceStore(preferences).load(), ThemeMode::dark);
}

}  // namespace
}  // namespace corvane::app
