#pragma once

#include <memory>

#include "client/app/storage/preference_store.h"
#include "client/app/storage/secure_store.h"

namespace corvane::api {

struct CorvaneLocalResetResult {
  int removedPreferenceCount = 0;
  bool secureStorageCleared = false;
};

// Returns the application's stores to their first-start state. Preference keys outside the
// application's prefix (the protocol-test records) survive.
class CorvaneLocalReset {
 public:
  static constexpr const char *kPreferencePrefix = "corvanevpn.";

  CorvaneLocalReset(std::shared_ptr<storage::PreferenceStore> preferences,
                    std::shared_ptr<storage::SecureStore> secure);

  // A store error ends the reset with that error; keys removed before it stay removed.
  CorvaneLocalResetResult clearAll();

 private:
  std::shared_ptr<storage::PreferenceStore> preferences_;
  std::shared_ptr<storage::SecureStore> secure_;
};

}  // namespace corvane::api
