#pragma once

#include <optional>
#include <string>

#include "client/app/api/account/stored_credential.h"
#include "client/app/api/control_plane/catalog/control_plane_json.h"

namespace corvane::api {

// A signed-in account as the login and registration replies give it.
struct AuthSession {
  std::string token;  // empty when the reply carries none
  Json user = Json::object();

  // Reads the reply's data object, or the reply itself.
  static AuthSession fromReply(const Json &reply);
};

// This installation registered as one of the account's devices.
struct RegisteredDevice {
  std::optional<StoredCredential> credential;  // absent when the reply has no credential token
  Json device = Json::object();

  // The reply's "device" object, else its data object, else the reply itself.
  static RegisteredDevice fromReply(const Json &reply);
};

}  // namespace corvane::api
