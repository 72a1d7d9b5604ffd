/*
 * Keeps the whole queue as a single text in the preferences: saving rewrites the complete list,
 * and loading rebuilds the events it can read, in the same order.
 */
#include "client/app/telemetry/connection_event_store.h"

#include "common/json/bounded_json.h"

#include <utility>

namespace corvane::telemetry {

SharedPreferencesConnectionEventStore::SharedPreferencesConnectionEventStore(
    std::shared_ptr<storage::PreferenceStore> preferences)
    : preferences_(std::move(preferences)) {}

std::vector<ConnectionEvent> SharedPreferencesConnectionEventStore::load() {
  const std::optional<std::string> text = preferences_->getString(kKey);
  if (!text || text->empty()) return {};
  const Json decoded = json::ParseBoundedJson<Json>(*text);
  // Well-formed JSON of another kind, such as an object, counts as no events.
  if (!decoded.is_array()) return {};
  std::vector<ConnectionEvent> events;
  for (const Json &item : decoded) {
    // An unreadable entry is left out of the result, so the next save of the loaded queue removes
    // it from the preferences too.
    if (std::optional<ConnectionEvent> event = ConnectionEvent::fromJson(item)) {
      events.push_back(std::move(*event));
    }
  }
  return events;
}

void SharedPreferencesConnectionEventStore::save(const std::vector<ConnectionEvent> &events) {
  if (events.empty()) {
    preferences_->remove(kKey);
    return;
  }
  Json array = Json::array();
  for (const ConnectionEvent &event : events) array.push_back(event.toJson());
  preferences_->setString(kKey, storage::jsonText(array));
}

}  // namespace corvane::telemetry
