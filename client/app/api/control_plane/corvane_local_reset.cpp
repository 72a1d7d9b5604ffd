/*
 * Wipes local state: erases the preferences under kPreferencePrefix one by one, counting them,
 * then empties the whole secure store.
 */
#include "client/app/api/control_plane/corvane_local_reset.h"

#include <utility>

namespace corvane::api {

CorvaneLocalReset::CorvaneLocalReset(std::shared_ptr<storage::PreferenceStore> preferences,
                                     std::shared_ptr<storage::SecureStore> secure)
    : preferences_(std::move(preferences)), secure_(std::move(secure)) {}

CorvaneLocalResetResult CorvaneLocalReset::clearAll() {
  CorvaneLocalResetResult result;
  for (const auto &key : preferences_->keys(kPreferencePrefix)) {
    storage::erasePreference(*preferences_, key);
    ++result.removedPreferenceCount;
  }
  secure_->removeAll();
  // Reached only when removeAll returned without throwing; an exception earlier leaves the caller
  // without a result.
  result.secureStorageCleared = true;
  return result;
}

}  // namespace corvane::api
