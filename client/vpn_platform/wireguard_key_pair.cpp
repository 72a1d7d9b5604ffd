/*
 * Turns the key generator's reply map into a key pair.
 */
#include "client/vpn_platform/wireguard_key_pair.h"

namespace corvane::platform {

WireGuardKeyPair WireGuardKeyPair::fromMap(const domain::VpnMap &map) {
  // Comes first, so the reads below work on a map.
  domain::requireMap(map, "The key pair reply");
  return WireGuardKeyPair{
      .privateKey = domain::optionalText(map, "privateKey").value_or(""),
      .publicKey = domain::optionalText(map, "publicKey").value_or(""),
  };
}

}  // namespace corvane::platform
