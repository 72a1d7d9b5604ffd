#pragma once

// Connection profiles as the backend issues them, for the end-to-end runs.

#include <string>

#include "client/app/api/control_plane/catalog/control_plane_json.h"

namespace corvane::ui::testing {

inline constexpr const char *kIssuePath = "/api/v1/connection-profiles";

// A WireGuard profile as the backend issues it; its peer is on this machine.
inline std::string wireGuardIssue() {
  api::Json data = {{"profile_id", "prof-wg"},
                    {"server", {{"id", 11}, {"slug", "de-fra-1"}, {"name", "Frankfurt 1"}}},
                    {"protocol",
                     {{"id", 1},
                      {"slug", "wireguard"},
                      {"name", "WireGuard"},
                      {"protocol_type", "wireguard"},
                      {"config_format", "wireguard"}}}};
  data["client_config"] =
      "[Interface]\nPrivateKey = {{client.private_key}}\n"
      "Address = 10.8.0.2/32, fd00:636f:7276:616e::1/128\nDNS = 10.8.0.1\n\n"
      "[Peer]\nPublicKey = c2VydmVyLXB1YmxpYy1rZXktZm9yLXRlc3RzLTAwMDA=\n"
      "Endpoint = 127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0, ::/0\n";
  return api::Json{{"data", data}}.dump();
}

// A sing-box profile; `plan` tells the stand-in engine program what to do.
inline std::string singBoxIssue(const api::Json &plan = api::Json::object()) {
  api::Json config = {{"outbounds",
                       {{{"type", "vless"},
                         {"tag", "proxy"},
                         {"server", "127.0.0.1"},
                         {"server_port", 8443},
                         {"uuid", "8a6f0c3e-6a55-4e8e-9a43-2f6d1f0c9a11"}}}}};
  if (!plan.empty()) config["standIn"] = plan;
  api::Json data = {{"profile_id", "prof-vless"},
                    {"server", {{"id", 14}, {"slug", "de-fra-4"}, {"name", "Frankfurt 4"}}},
                    {"protocol",
                     {{"id", 4},
                      {"slug", "vless"},
                      {"name", "VLESS Reality"},
                      {"protocol_type", "vless"},
                      {"config_format", "json"}}}};
  data["client_config"] = config.dump();
  return api::Json{{"data", data}}.dump();
}

}  // namespace corvane::ui::testing
