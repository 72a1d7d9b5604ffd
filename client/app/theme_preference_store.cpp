#include "client/app/theme_preference_store.h"

#include <optional>
#include <string>
#include <utility>

namespace corvane::app {

std::string_view preferenceValue(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::system:
      return "system";
    case ThemeMode::dark:
      return "dark";
    case ThemeMode::light:
      break;
  }
  return "light";
}

std::ostream &operator<<(std::ostream &out, ThemeMode mode) {
  return out << "ThemeMode." << preferenceValue(mode);
}

ThemePreferenceStore::ThemePreferenceStore(std::shared_ptr<storage::PreferenceStore> preferences)
    : preferences_(std::move(preferences)) {}

ThemeMode ThemePreferenceStore::load() const {
  const std::optional<std::string> stored = preferences_->getString(kKey);
  if (stored == "dark") return ThemeMode::dark;
  if (stored == "system") return ThemeMode::system;
  return ThemeMode::light;
}

void ThemePreferenceStore::save(ThemeMode mode) const {
  storage::storePreference(*preferences_, kKey, std::string(preferenceValue(mode)));
}

}  // namespace corvane::app
