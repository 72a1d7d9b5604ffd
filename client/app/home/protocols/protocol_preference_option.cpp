/*
 * Turns backend protocols into the options a user can pin, and finds the pinned one again later. A
 * profile's tags yield protocols, either decoded from the tags themselves or filtered from the
 * catalogue, and both routes end in the same step that assigns keys and drops duplicates. The
 * stored preferences are then matched against that list.
 */
#include "client/app/home/protocols/protocol_preference_option.h"

#include <algorithm>
#include <set>

#include "client/app/api/control_plane/catalog/base64_url.h"
#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "common/json/bounded_json.h"

namespace corvane::home {
namespace {

namespace tags = api::catalog_tags;

bool contains(const std::vector<std::string> &values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

std::string backendProtocolPreferenceKey(const api::ControlPlaneProtocol &protocol) {
  // Tests presence, not value, so an id of 0 still gives "backend:0".
  if (protocol.id) return "backend:" + std::to_string(*protocol.id);
  if (protocol.slug && !protocol.slug->empty()) return "backend-slug:" + *protocol.slug;
  return "backend-type:" + protocol.protocolType + ":" + protocol.name;
}

std::optional<api::ControlPlaneProtocol> protocolFromAvailableOptionTag(std::string_view value) {
  const std::optional<std::string> bytes = api::decodeBase64Url(value);
  if (!bytes) return std::nullopt;
  const api::Json payload = json::ParseBoundedJson<api::Json>(*bytes);
  // Valid JSON of another kind, such as [1,2], is turned away here, before protocolFromPayload
  // sees it.
  if (!payload.is_object()) return std::nullopt;
  return api::protocolFromPayload(payload);
}

std::vector<ProtocolPreferenceOption> protocolPreferenceOptionsFromProtocols(
    const std::vector<api::ControlPlaneProtocol> &protocols) {
  std::vector<ProtocolPreferenceOption> options;
  std::set<std::string> keys;
  for (const api::ControlPlaneProtocol &protocol : protocols) {
    std::string key = backendProtocolPreferenceKey(protocol);
    // The set keeps its own copy of the key, which leaves this one free to be moved into the
    // option below.
    if (!keys.insert(key).second) continue;
    options.push_back(
        ProtocolPreferenceOption{std::move(key), protocol.protocol, protocol.name, protocol});
  }
  return options;
}

std::vector<ProtocolPreferenceOption> protocolPreferenceOptionsForProfile(
    const std::vector<api::ControlPlaneProtocol> &catalogProtocols,
    const domain::VpnProfile *profile) {
  if (profile == nullptr) return {};
  std::vector<api::ControlPlaneProtocol> offered;
  for (const std::string &value : api::tagValues(*profile, tags::kAvailableProtocolOption)) {
    if (std::optional<api::ControlPlaneProtocol> protocol = protocolFromAvailableOptionTag(value)) {
      offered.push_back(std::move(*protocol));
    }
  }
  // One decoded option tag is enough to shut out the catalogue filters; broken tags were skipped
  // above.
  if (offered.empty()) {
    const std::vector<std::string> ids = api::tagValues(*profile, tags::kAvailableProtocolId);
    const std::vector<std::string> slugs = api::tagValues(*profile, tags::kAvailableProtocolSlug);
    std::vector<std::string> types = api::tagValues(*profile, tags::kAvailableProtocolType);
    // Both sides are lowered, so a tag "TroJan" matches the type "trojan". Ids and slugs are
    // compared exactly.
    for (std::string &type : types) type = api::toLowerAscii(type);
    for (const api::ControlPlaneProtocol &protocol : catalogProtocols) {
      // Any one of the three matches is enough, and the results keep the catalogue's order, not
      // the tags' order.
      const bool matches = (protocol.id && contains(ids, std::to_string(*protocol.id))) ||
                           (protocol.slug && contains(slugs, *protocol.slug)) ||
                           contains(types, api::toLowerAscii(protocol.protocolType));
      if (matches) offered.push_back(protocol);
    }
  }
  return protocolPreferenceOptionsFromProtocols(offered);
}

std::optional<ProtocolPreferenceOption> selectedProtocolOptionForProfile(
    const std::vector<ProtocolPreferenceOption> &options, const HomePreferences &preferences) {
  // A stored key this profile does not offer is no error: the search falls through to the stored
  // family.
  if (preferences.defaultProtocolKey) {
    for (const ProtocolPreferenceOption &option : options) {
      if (option.key == *preferences.defaultProtocolKey) return option;
    }
  }
  if (preferences.defaultProtocol) {
    for (const ProtocolPreferenceOption &option : options) {
      if (option.protocol == *preferences.defaultProtocol) return option;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::home
