#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "client/app/storage/preference_store.h"

namespace corvane::home::testing {

// Real preferences in a temporary app-support folder, reopened as after a restart, and a
// second view whose every write is refused.
class PreferenceStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return dir_.path().toStdString(); }

  std::shared_ptr<storage::PreferenceStore> reopen() {
    return preferences = std::make_shared<storage::PreferenceStore>(folder());
  }

  // Reads what the real file holds but cannot write: its file's place is taken by a folder.
  std::shared_ptr<storage::PreferenceStore> refusingWrites() {
    const std::filesystem::path blocked = folder() / "blocked";
    const std::filesystem::path blockedFile = blocked / storage::PreferenceStore::kFileName;
    std::filesystem::remove_all(blocked);
    std::filesystem::create_directories(blocked);
    if (std::filesystem::exists(preferences->filePath())) {
      std::filesystem::copy_file(preferences->filePath(), blockedFile);
    }
    auto store = std::make_shared<storage::PreferenceStore>(blocked);
    std::filesystem::remove(blockedFile);
    std::filesystem::create_directories(blockedFile);
    return store;
  }

  QTemporaryDir dir_;
  std::shared_ptr<storage::PreferenceStore> preferences =
      std::make_shared<storage::PreferenceStore>(folder());
};

}  // namespace corvane::home::testing
