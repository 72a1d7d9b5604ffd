#pragma once

#include <memory>
#include <optional>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/storage/preference_store.h"

namespace corvane::api {

// The last help centre document that was fetched, for showing before the fresh one arrives.
class HelpCenterStore {
 public:
  static constexpr const char *kContentKey = "corvanevpn.help_center.content";
  static constexpr const char *kUpdatedAtKey = "corvanevpn.help_center.updated_at";

  HelpCenterStore(std::shared_ptr<storage::PreferenceStore> preferences,
                  std::shared_ptr<CorvaneClock> clock = CorvaneClock::system());

  // An empty object clears the copy; any other one is kept with the time it was stored.
  void save(const Json &document);
  // None when missing, empty or not an object; undecodable text is cleared.
  std::optional<Json> content();
  void clear();

 private:
  std::shared_ptr<storage::PreferenceStore> preferences_;
  std::shared_ptr<CorvaneClock> clock_;
};

}  // namespace corvane::api
