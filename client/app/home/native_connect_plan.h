#pragma once

// The records one connect run hands between its steps: the profile to connect first, what
// is needed to issue the backend's fallback candidates, and this installation's WireGuard
// key pairs. Private keys travel only inside these records and the issue call; they are
// never logged.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/issued_profile.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::home {

using Json = nlohmann::ordered_json;
class ConnectControlPlane;

// One profile handed to the platform.
struct NativeConnectAttempt {
  domain::VpnProfile profile;
  // None for a local or imported profile.
  std::optional<api::IssuedProfile> issuedProfile;
  // Set for a fallback attempt.
  std::optional<api::ConnectionFallbackCandidate> fallbackCandidate;
  // The backend chose the protocol; picks the verification schedule.
  bool autoProtocol = false;
};

// What issuing a fallback candidate needs.
struct BackendFallbackContext {
  domain::VpnProfile profile;
  std::shared_ptr<ConnectControlPlane> controlPlane;
  api::ClientKeyMap clientPublicKeys;
  api::ClientKeyMap clientPrivateKeys;
  Json clientPreferences = Json::object();
  Json features = Json::object();
  std::vector<api::ConnectionFallbackCandidate> candidates;
};

struct NativeConnectPlan {
  // Absent when node preparation of the first issue failed but candidates exist.
  std::optional<NativeConnectAttempt> attempt;
  std::optional<BackendFallbackContext> fallback;
  // Set when the attempt is absent.
  std::optional<std::string> failureMessage;
};

struct WireGuardProfileKeyPair {
  // "wireguard" or "amneziawg".
  std::string protocolKey;
  std::string privateKey;
  std::string publicKey;
};

// Ids decide when both are present; otherwise a given slug must equal the protocol's.
bool matchesProtocolPin(const api::ControlPlaneProtocol &protocol, std::optional<std::int64_t> id,
                        const std::optional<std::string> &slug);
// Whether the issued answer's protocol object is the pinned protocol.
bool issuedUsesProtocol(const api::IssuedProfile &issued,
                        const api::ControlPlaneProtocol &protocol);

}  // namespace corvane::home
