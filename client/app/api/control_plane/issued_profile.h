#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/corvane_api_identity.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::api {

// One connection-profile issue, ready for the platform's connect.
struct IssuedProfile {
  // Sent again with the visitor checks that verify the tunnel.
  CorvaneApiIdentity identity;
  // The backend's profile id (also the telemetry session id); empty when it sent none.
  std::string profileId;
  domain::VpnProfile profile;
  // The answer's data object.
  Json response = Json::object();
  // Empty when no node preparation ran.
  Json nodePrepareResult = Json::object();
  // Only an automatic selection collects them; in rank order.
  std::vector<ConnectionFallbackCandidate> fallbackCandidates;

  bool operator==(const IssuedProfile &) const = default;
};

// Node preparation failed in a way worth trying the next candidate for.
class ConnectionProfilePreparationException : public std::runtime_error {
 public:
  ConnectionProfilePreparationException(std::exception_ptr cause, std::string profileId,
                                        std::vector<ConnectionFallbackCandidate> candidates)
      : std::runtime_error("VPN node preparation failed."),
        cause_(std::move(cause)),
        profileId_(std::move(profileId)),
        fallbackCandidates_(std::move(candidates)) {}

  const std::exception_ptr &cause() const { return cause_; }
  const std::string &profileId() const { return profileId_; }
  const std::vector<ConnectionFallbackCandidate> &fallbackCandidates() const {
    return fallbackCandidates_;
  }

 private:
  std::exception_ptr cause_;
  std::string profileId_;
  std::vector<ConnectionFallbackCandidate> fallbackCandidates_;
};

// Whether an issue or preparation failure may pass on another try: time-outs, transport
// failures and server-side statuses (408, 5xx); never a cancellation, a format error or a
// refusal of the answer.
bool isTransientConnectionProfileError(const std::exception_ptr &error);

// "<server> / <protocol>" from the candidate's names, else slugs, else ids.
std::string label(const ConnectionFallbackCandidate &candidate);

}  // namespace corvane::api
