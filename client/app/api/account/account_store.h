#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "client/app/api/account/account_records.h"
#include "client/app/storage/preference_store.h"
#include "client/app/storage/secure_store.h"

namespace corvane::api {

// The signed-in account: tokens in the secure store, the user and device objects (without
// any credential) in the preferences. Failed writes raise storage::StorageException.
class AccountStore {
 public:
  static constexpr const char *kAuthTokenKey = "corvanevpn.secure.auth_token";
  static constexpr const char *kDeviceCredentialKey =
      "corvanevpn.secure.registered_device_credential";
  static constexpr const char *kDeviceCredentialExpiryKey =
      "corvanevpn.secure.registered_device_credential_expires_at";
  static constexpr const char *kUserKey = "corvanevpn.account.user";
  static constexpr const char *kDeviceKey = "corvanevpn.account.device";

  AccountStore(std::shared_ptr<storage::PreferenceStore> preferences,
               std::shared_ptr<storage::SecureStore> secure);

  std::optional<std::string> authToken();
  std::optional<StoredCredential> registeredCredential();
  void saveAuthSession(const AuthSession &session);
  void saveRegisteredDevice(const RegisteredDevice &device);
  void saveUser(const Json &user);
  // The stored user object; empty when missing. Damaged text is removed.
  Json user();
  void clear();

 private:
  std::shared_ptr<storage::PreferenceStore> preferences_;
  std::shared_ptr<storage::SecureStore> secure_;
};

}  // namespace corvane::api
