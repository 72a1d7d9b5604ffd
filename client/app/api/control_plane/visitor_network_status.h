#pragma once

#include <optional>
#include <string>

#include "client/app/api/control_plane/catalog/control_plane_json.h"

namespace corvane::api {

// The backend's view of the caller: the public address it sees and whether that address is
// one of the service's VPN servers.
struct VisitorNetworkStatus {
  bool isBehindCorvane = false;          // only a JSON true counts
  std::optional<std::string> visitorIp;  // `visitor_ip`, else `user_ip`; trimmed
  Json matchedServer = Json::object();

  // Reads the answer's data object, or the answer itself. Never fails.
  static VisitorNetworkStatus fromJson(const Json &answer);
};

}  // namespace corvane::api
