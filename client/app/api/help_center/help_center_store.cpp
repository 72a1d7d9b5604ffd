/*
 * Keeps the last document as JSON text next to the time it was saved. save() writes both keys and
 * clear() removes both, so the time goes away with its document.
 */
#include "client/app/api/help_center/help_center_store.h"

#include <utility>

#include "client/app/storage/stored_time.h"
#include "common/json/bounded_json.h"

namespace corvane::api {

HelpCenterStore::HelpCenterStore(std::shared_ptr<storage::PreferenceStore> preferences,
                                 std::shared_ptr<CorvaneClock> clock)
    : preferences_(std::move(preferences)), clock_(std::move(clock)) {}

void HelpCenterStore::save(const Json &document) {
  if (document.is_object() && document.empty()) {
    clear();
    return;
  }
  preferences_->setString(kContentKey, storage::jsonText(document));
  preferences_->setString(kUpdatedAtKey, storage::formatUtcIso8601(clock_->now()));
}

std::optional<Json> HelpCenterStore::content() {
  const std::optional<std::string> text = preferences_->getString(kContentKey);
  if (!text || text->empty()) return std::nullopt;
  // This call reports bad text as a discarded value instead of throwing.
  Json decoded = json::ParseBoundedJson<Json>(*text);
  if (decoded.is_discarded()) {
    clear();
    return std::nullopt;
  }
  // Valid JSON that is no usable document, such as [1] or {}, gives none but stays stored.
  if (!decoded.is_object() || decoded.empty()) return std::nullopt;
  return decoded;
}

void HelpCenterStore::clear() {
  preferences_->remove(kContentKey);
  preferences_->remove(kUpdatedAtKey);
}

}  // namespace corvane::api
