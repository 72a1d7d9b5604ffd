#pragma once

#include <memory>

#include "client/app/app_language.h"
#include "client/app/storage/preference_store.h"

namespace corvane::app {

// The display language under one preference key; holds nothing but the way to the preferences.
class LocalePreferenceStore {
 public:
  static constexpr const char *kKey = "corvanevpn.app_language";

  explicit LocalePreferenceStore(std::shared_ptr<storage::PreferenceStore> preferences);

  // A value that is not a text, or names no language, is `system`.
  AppLanguage load() const;
  // Raises storage::StorageException when the preferences refuse the write.
  void save(AppLanguage language) const;

 private:
  std::shared_ptr<storage::PreferenceStore> preferences_;
};

}  // namespace corvane::app
