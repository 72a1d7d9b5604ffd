/*
 * Splits the signed-in account between a secure store and plain preferences, and puts it together
 * again on reading. Nothing is cached in the object, so several instances over the same stores see
 * the same account. The writes are separate steps without a transaction, so a failure partway
 * leaves the earlier ones done.
 */
#include "client/app/api/account/account_store.h"

#include <utility>

#include "client/app/storage/stored_time.h"
#include "common/json/bounded_json.h"

namespace corvane::api {

AccountStore::AccountStore(std::shared_ptr<storage::PreferenceStore> preferences,
                           std::shared_ptr<storage::SecureStore> secure)
    : preferences_(std::move(preferences)), secure_(std::move(secure)) {}

std::optional<std::string> AccountStore::authToken() {
  return secure_->read(kAuthTokenKey);
}

std::optional<StoredCredential> AccountStore::registeredCredential() {
  const auto token = secure_->read(kDeviceCredentialKey);
  if (!token || token->empty()) return std::nullopt;
  // A missing expiry entry is returned as no expiry, which isUsable accepts without a time limit.
  std::optional<UtcDateTime> expiry;
  if (const auto text = secure_->read(kDeviceCredentialExpiryKey)) {
    expiry = parseIso8601DateTime(*text);
  }
  return StoredCredential{*token, expiry};
}

void AccountStore::saveAuthSession(const AuthSession &session) {
  secure_->write(kAuthTokenKey, session.token);
  saveUser(session.user);
}

void AccountStore::saveRegisteredDevice(const RegisteredDevice &device) {
  Json withoutCredential = device.device;
  // Erased from a copy, so the caller's record keeps its credential while the preferences do not
  // receive it.
  withoutCredential.erase("credential");
  storage::storePreference(*preferences_, kDeviceKey, storage::jsonText(withoutCredential));
  // A device without a credential leaves the stored token and expiry untouched.
  if (!device.credential) return;
  secure_->write(kDeviceCredentialKey, device.credential->token);
  if (device.credential->expiry) {
    secure_->write(kDeviceCredentialExpiryKey,
                   storage::formatUtcIso8601(*device.credential->expiry));
  } else {
    // An expiry left from an earlier token would otherwise be paired with the new one.
    secure_->remove(kDeviceCredentialExpiryKey);
  }
}

void AccountStore::saveUser(const Json &user) {
  storage::storePreference(*preferences_, kUserKey, storage::jsonText(user));
}

Json AccountStore::user() {
  const auto text = preferences_->getString(kUserKey);
  if (!text || text->empty()) return Json::object();
  const Json parsed = json::ParseBoundedJson<Json>(*text);
  if (parsed.is_discarded()) {
    storage::erasePreference(*preferences_, kUserKey);
    return Json::object();
  }
  return asMap(parsed);
}

void AccountStore::clear() {
  secure_->remove(kAuthTokenKey);
  secure_->remove(kDeviceCredentialKey);
  secure_->remove(kDeviceCredentialExpiryKey);
  storage::erasePreference(*preferences_, kUserKey);
  storage::erasePreference(*preferences_, kDeviceKey);
}

}  // namespace corvane::api
