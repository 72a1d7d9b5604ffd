/*
 * Picks the protocol text a user sees by trying sources in a fixed order and returning the first
 * usable one. The functions keep no state: translated wording comes in through ProtocolTexts, and
 * connection progress through LiveProtocolLabelInputs. The live label hands over to the issued
 * label once an issued profile is in use. Labels travel as plain text with "Auto" as the marker,
 * and displayProtocolLabel swaps that marker for the translated word.
 */
#include "client/app/home/protocols/protocol_labels.h"

#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::home {
namespace {

namespace tags = api::catalog_tags;

constexpr std::string_view kAuto = "Auto";
constexpr std::string_view kGuestPolicyRequired = "guest_policy_required";

// The text under `key` of an object, when it is a text that is not blank.
std::optional<std::string> textAt(const api::Json &object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  // The view points into the JSON string, so the text is copied before it is returned.
  const std::string_view trimmed = domain::trimWhitespace(it->get_ref<const std::string &>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> firstTagValue(const domain::VpnProfile &profile, std::string_view key) {
  const std::vector<std::string> values = api::tagValues(profile, key);
  if (values.empty()) return std::nullopt;
  return values.front();
}

}  // namespace

ProtocolTexts ProtocolTexts::english() {
  return ProtocolTexts{std::string(kAuto), "This protocol is not available for guest access.",
                       [](std::string_view reason) {
                         return "This protocol is not available right now. Reason: " +
                                std::string(reason);
                       }};
}

std::string protocolUnavailableMessage(std::string_view reason, const ProtocolTexts &texts) {
  if (reason == kGuestPolicyRequired) return texts.guestProtocolUnavailable;
  return texts.protocolUnavailableReason(reason);
}

std::optional<std::string> protocolOptionSubtitle(const ProtocolPreferenceOption &option,
                                                  const ProtocolTexts &texts) {
  const api::ControlPlaneProtocol &protocol = option.backendProtocol;
  if (protocol.description) {
    const std::string_view description = domain::trimWhitespace(*protocol.description);
    if (!description.empty()) return std::string(description);
  }
  // A reason alone gives no subtitle: access must also be refused. With can_connect true and
  // reason "capacity" the result is none.
  if (protocol.access.reason && protocol.access.canConnect == false) {
    return protocolUnavailableMessage(*protocol.access.reason, texts);
  }
  return std::nullopt;
}

std::string displayProtocolLabel(std::string_view label, const ProtocolTexts &texts) {
  return label == kAuto ? texts.autoLabel : std::string(label);
}

std::string issuedProtocolLabel(const api::IssuedProfile &issued) {
  // A response that is not an object yields end(), so the lookup below is skipped and the
  // profile's own protocol supplies the label.
  const auto protocol =
      issued.response.is_object() ? issued.response.find("protocol") : issued.response.end();
  if (protocol != issued.response.end()) {
    if (std::optional<std::string> name = textAt(*protocol, "name")) return *name;
    if (std::optional<std::string> slug = textAt(*protocol, "slug")) return *slug;
  }
  return std::string(domain::label(issued.profile.protocol));
}

std::string liveProtocolLabel(const LiveProtocolLabelInputs &inputs) {
  if (inputs.selectionReconnectRunning && inputs.pendingProtocolLabel) {
    return *inputs.pendingProtocolLabel;
  }
  // Stands before the issued profile because both can be set while a candidate is being tried.
  // Once connected, connectingOrVerifying is false and the issued profile's label takes over.
  if (inputs.fallbackCandidateActive && inputs.connectingOrVerifying) {
    return inputs.fallbackCandidateLabel.value_or(std::string(kAuto));
  }
  // An issued profile counts only while a connection is in progress or up; when disconnected, the
  // selected option decides.
  if (inputs.activeIssuedProfile != nullptr &&
      (inputs.connectingOrVerifying || inputs.connectedOrReconnecting)) {
    return issuedProtocolLabel(*inputs.activeIssuedProfile);
  }
  if (inputs.adoptedProtocolLabel && inputs.connectedOrReconnecting) {
    return *inputs.adoptedProtocolLabel;
  }
  return inputs.selectedOptionLabel.value_or(std::string(kAuto));
}

std::optional<std::string> regionSlugForProfile(const domain::VpnProfile &profile) {
  if (std::optional<std::string> slug = firstTagValue(profile, tags::kRegionSlug)) return slug;
  return firstTagValue(profile, tags::kFilterRegionSlug);
}

}  // namespace corvane::home
