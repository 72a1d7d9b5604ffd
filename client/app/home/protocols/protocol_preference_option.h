#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/home/stores/home_preferences.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::home {

// One protocol a location offers, as the user can pin it.
struct ProtocolPreferenceOption {
  // Stable across catalogue refreshes; stored as the preferences' defaultProtocolKey.
  std::string key;
  domain::VpnProtocol protocol = domain::VpnProtocol::singBox;
  // The backend protocol's name.
  std::string label;
  api::ControlPlaneProtocol backendProtocol;

  bool operator==(const ProtocolPreferenceOption &other) const = default;
};

// "backend:<id>", else "backend-slug:<slug>" when the slug is not empty, else
// "backend-type:<type>:<name>".
std::string backendProtocolPreferenceKey(const api::ControlPlaneProtocol &protocol);

// One backend-available-protocol-option tag value: URL-safe Base64 (padding optional) of the
// UTF-8 JSON of one protocol object. None when it does not decode to a JSON object.
std::optional<api::ControlPlaneProtocol> protocolFromAvailableOptionTag(std::string_view value);

// One option per protocol, in order; a later protocol with a key already produced is dropped.
std::vector<ProtocolPreferenceOption> protocolPreferenceOptionsFromProtocols(
    const std::vector<api::ControlPlaneProtocol> &protocols);

// The protocols the profile's option tags describe; when none decodes, the catalogue
// protocols its available-protocol id, slug and type tags name (types in any letter case).
// Empty without a profile.
std::vector<ProtocolPreferenceOption> protocolPreferenceOptionsForProfile(
    const std::vector<api::ControlPlaneProtocol> &catalogProtocols,
    const domain::VpnProfile *profile);

// The option in force among a profile's options: the one with the stored key, else the first
// of the stored protocol family; none is Auto.
std::optional<ProtocolPreferenceOption> selectedProtocolOptionForProfile(
    const std::vector<ProtocolPreferenceOption> &options, const HomePreferences &preferences);

}  // namespace corvane::home
