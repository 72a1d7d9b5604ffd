#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "client/app/storage/preference_store.h"

namespace corvane::app {

enum class ThemeMode { system, light, dark };

// "system", "light", "dark": the stored form.
std::string_view preferenceValue(ThemeMode mode);
std::ostream &operator<<(std::ostream &out, ThemeMode mode);

// The theme mode under one preference key; holds nothing but the way to the preferences.
class ThemePreferenceStore {
 public:
  static constexpr const char *kKey = "corvanevpn.theme_mode";

  explicit ThemePreferenceStore(std::shared_ptr<storage::PreferenceStore> preferences);

  // Exactly "dark" or "system" pick those; any other value, or none, is light.
  ThemeMode load() const;
  // Raises storage::StorageException when the preferences refuse the write.
  void save(ThemeMode mode) const;

 private:
  std::shared_ptr<storage::PreferenceStore> preferences_;
};

}  // namespace corvane::app
