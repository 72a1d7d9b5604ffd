/*
 * Builds a status from a visitor answer field by field; an absent flag or server entry leaves its
 * default in place.
 */
#include "client/app/api/control_plane/visitor_network_status.h"

namespace corvane::api {

VisitorNetworkStatus VisitorNetworkStatus::fromJson(const Json &answer) {
  const Json &data = dataMap(asMap(answer));
  VisitorNetworkStatus status;
  const auto behind = data.find("is_behind_corvane");
  // The type test comes first because get<bool>() throws on other types.
  status.isBehindCorvane = behind != data.end() && behind->is_boolean() && behind->get<bool>();
  status.visitorIp = readString(data, "visitor_ip");
  if (!status.visitorIp) status.visitorIp = readString(data, "user_ip");
  if (const auto server = data.find("matched_server"); server != data.end()) {
    status.matchedServer = asMap(*server);
  }
  return status;
}

}  // namespace corvane::api
