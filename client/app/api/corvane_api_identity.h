#pragma once

#include "client/app/api/corvane_api_headers.h"

#include <optional>
#include <string>

namespace corvane::api {

// The credentials of one call: an account's bearer token and/or a device (or guest)
// credential.
struct CorvaneApiIdentity {
  std::optional<std::string> bearerToken;
  std::optional<std::string> deviceCredential;

  // Authorization: Bearer <token>, then X-Device-Credential; blank values are left out.
  CorvaneHeaders toHeaders() const;
  bool isPresent() const;

  friend bool operator==(const CorvaneApiIdentity &, const CorvaneApiIdentity &) = default;
};

}  // namespace corvane::api
