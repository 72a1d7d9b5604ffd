#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvane::api::testing {

// The backend's answer to a WireGuard connection-profile request for server 11 ("fra-2"),
// as the end-to-end tests of the page serve it.
inline std::string wireGuardIssueAnswer() {
  nlohmann::ordered_json data = nlohmann::ordered_json::parse(R"({
    "profile_id": "prof-1",
    "server": {"id": 11, "slug": "fra-2", "name": "Frankfurt 2"},
    "protocol": {"id": 7, "slug": "wg", "name": "WireGuard", "protocol_type": "WireGuard",
                 "config_format": "wireguard"}
  })");
  data["client_config"] =
      "[Interface]\nPrivateKey = {{client.private_key}}\n"
      "Address = 10.8.0.2/32, fd00:636f:7276:616e::1/128\n\n"
      "[Peer]\nPublicKey = c2VydmVyLXB1YmxpYy1rZXktZm9yLXRlc3RzLTAwMDA=\n"
      "Endpoint = 203.0.113.7:51820\nAllowedIPs = 0.0.0.0/0, ::/0\n";
  return nlohmann::ordered_json{{"data", data}}.dump();
}

}  // namespace corvane::api::testing
