/*
 * Turns the display language into a text preference and back, going to the preference store on
 * every call so that no copy here can grow stale.
 */
#include "client/app/locale_preference_store.h"

#include <optional>
#include <string>
#include <utility>

namespace corvane::app {

LocalePreferenceStore::LocalePreferenceStore(std::shared_ptr<storage::PreferenceStore> preferences)
    : preferences_(std::move(preferences)) {}

AppLanguage LocalePreferenceStore::load() const {
  const std::optional<std::string> stored = preferences_->getString(kKey);
  // A missing key and a value of another type both arrive here as nothing.
  if (!stored) return AppLanguage::fromPreference(std::nullopt);
  return AppLanguage::fromPreference(std::string_view(*stored));
}

void LocalePreferenceStore::save(AppLanguage language) const {
  storage::storePreference(*preferences_, kKey, std::string(language.preferenceValue()));
}

}  // namespace corvane::app
