#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace corvane::api {

// A device credential (guest or registered) as kept in the secure store. Holds a secret:
// never log it.
struct StoredCredential {
  // Credentials this close to expiry are treated as expired, so no request starts with one
  // that runs out on the way.
  static constexpr std::chrono::seconds kExpiryMargin{300};

  std::string token;
  std::optional<std::chrono::system_clock::time_point> expiry;

  bool isUsable(std::chrono::system_clock::time_point now) const;

  friend bool operator==(const StoredCredential &, const StoredCredential &) = default;
};

}  // namespace corvane::api
