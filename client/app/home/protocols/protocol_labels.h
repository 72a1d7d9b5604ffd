#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/app/api/control_plane/issued_profile.h"
#include "client/app/home/protocols/protocol_preference_option.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::home {

// The localised texts the protocol labels are made of, filled from the interface's language.
struct ProtocolTexts {
  // `auto`.
  std::string autoLabel;
  // `guestProtocolUnavailable`.
  std::string guestProtocolUnavailable;
  // `protocolUnavailableReason` with the reason.
  std::function<std::string(std::string_view reason)> protocolUnavailableReason;

  static ProtocolTexts english();
};

// What the dashboard's protocol label depends on while a connection comes and goes.
struct LiveProtocolLabelInputs {
  bool selectionReconnectRunning = false;
  std::optional<std::string> pendingProtocolLabel = std::nullopt;
  bool fallbackCandidateActive = false;
  std::optional<std::string> fallbackCandidateLabel = std::nullopt;
  const api::IssuedProfile *activeIssuedProfile = nullptr;
  // The remembered protocol of a tunnel adopted at start.
  std::optional<std::string> adoptedProtocolLabel = std::nullopt;
  // The connection state is connecting or verifying.
  bool connectingOrVerifying = false;
  // The connection state is connected or reconnecting.
  bool connectedOrReconnecting = false;
  // The label of the option in force for the active server's profile.
  std::optional<std::string> selectedOptionLabel = std::nullopt;
};

// The message for a protocol the backend refuses, by its reason code.
std::string protocolUnavailableMessage(std::string_view reason, const ProtocolTexts &texts);

// The picker's second line for an option: its description, else why it cannot be used.
std::optional<std::string> protocolOptionSubtitle(const ProtocolPreferenceOption &option,
                                                  const ProtocolTexts &texts);

// "Auto" in the interface's language; other labels as they are.
std::string displayProtocolLabel(std::string_view label, const ProtocolTexts &texts);

// The issued protocol's name, else its slug, else the display label of the profile's protocol.
std::string issuedProtocolLabel(const api::IssuedProfile &issued);

// The protocol the dashboard names: a pending reconnect's, a fallback's, the issued profile's
// while it is in use, else the option in force, else "Auto".
std::string liveProtocolLabel(const LiveProtocolLabelInputs &inputs);

// The profile's region slug tag, else its region filter slug tag.
std::optional<std::string> regionSlugForProfile(const domain::VpnProfile &profile);

}  // namespace corvane::home
