/*
 * Reads login and device replies into records, accepting fields inside a data object or at the top
 * level; missing fields leave the defaults.
 */
#include "client/app/api/account/account_records.h"

namespace corvane::api {

AuthSession AuthSession::fromReply(const Json &reply) {
  const Json &data = dataMap(asMap(reply));
  AuthSession session;
  session.token = readString(data, "token").value_or("");
  if (const auto it = data.find("user"); it != data.end()) session.user = asMap(*it);
  return session;
}

RegisteredDevice RegisteredDevice::fromReply(const Json &reply) {
  const Json &root = asMap(reply);
  const auto deviceIt = root.find("device");
  const Json &device = deviceIt != root.end() && deviceIt->is_object() ? *deviceIt : dataMap(root);
  RegisteredDevice result;
  // This copy still contains the credential; AccountStore::saveRegisteredDevice removes it before
  // writing the preferences.
  result.device = device;
  if (const auto it = device.find("credential"); it != device.end()) {
    const Json &credential = asMap(*it);
    // Without a token the expiry is not read either.
    if (auto token = readString(credential, "token")) {
      result.credential = StoredCredential{*token, readDateTime(credential, "expires_at")};
    }
  }
  return result;
}

}  // namespace corvane::api
