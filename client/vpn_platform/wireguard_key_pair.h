#pragma once

#include <string>

#include "client/vpn_domain/map_reading.h"

namespace corvane::platform {

// A key pair as the native key generator answers it, Base64 texts not decoded
// here. Holds a private key: never log or print it.
struct WireGuardKeyPair {
  std::string privateKey;
  std::string publicKey;

  // Absent or null keys give the empty text; a present non-text value throws
  // domain::VpnTypeError.
  static WireGuardKeyPair fromMap(const domain::VpnMap &map);

  bool operator==(const WireGuardKeyPair &other) const = default;
};

}  // namespace corvane::platform
