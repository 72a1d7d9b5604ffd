/*
 * A credential counts as usable with a token that is not blank and either no expiry or strictly
 * more than the margin left.
 */
#include "client/app/api/account/stored_credential.h"

#include "client/vpn_domain/whitespace.h"

namespace corvane::api {

bool StoredCredential::isUsable(std::chrono::system_clock::time_point now) const {
  if (domain::isBlank(token)) return false;
  return !expiry || *expiry > now + kExpiryMargin;
}

}  // namespace corvane::api
