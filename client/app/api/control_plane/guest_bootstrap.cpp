/*
 * Reads a guest-bootstrap answer into a token, an expiry and the kept data object; a missing token
 * becomes empty text, not an error, so the caller must check it.
 */
#include "client/app/api/control_plane/guest_bootstrap.h"

namespace corvane::api {

GuestBootstrap GuestBootstrap::fromAnswer(const Json &answer) {
  GuestBootstrap bootstrap;
  bootstrap.payload = dataMap(asMap(answer));
  const auto it = bootstrap.payload.find("credential");
  const Json &credential = it == bootstrap.payload.end() ? emptyJsonMap() : asMap(*it);
  bootstrap.credential.token = readString(credential, "token").value_or("");
  bootstrap.credential.expiry = readDateTime(credential, "expires_at");
  return bootstrap;
}

}  // namespace corvane::api
