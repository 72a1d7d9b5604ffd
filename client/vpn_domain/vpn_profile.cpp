/*
 * Converts profiles to and from maps and hashes them. Reading starts from a default profile and
 * fills it key by key, with shared helpers deciding between default and exception; writing emits
 * the same keys in a fixed order. The hash folds every field into one running seed, in step with
 * the defaulted equality.
 */
#include "client/vpn_domain/vpn_profile.h"

#include "client/vpn_domain/whitespace.h"

namespace corvane::domain {
namespace {

// The result depends on the seed so far, so the order of calls matters and swapped list elements
// normally give another hash.
void combine(size_t &seed, size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void combineText(size_t &seed, std::string_view text) {
  combine(seed, std::hash<std::string_view>{}(text));
}

void combineList(size_t &seed, const std::vector<std::string> &list) {
  // The length marks where a list ends. Without it, tags {a, b} with no servers would feed the
  // same values as tags {a} with server b.
  combine(seed, list.size());
  for (const std::string &item : list) combineText(seed, item);
}

void combineTags(size_t &seed, const TagList &tags) {
  combine(seed, tags.size());
  for (std::string_view tag : tags) combineText(seed, tag);
}

void combineOptional(size_t &seed, const std::optional<std::string> &text) {
  // Mixes in 0 or 1 first, so an unset text and an empty one, which are unequal, also hash
  // differently in practice.
  combine(seed, text.has_value());
  if (text) combineText(seed, *text);
}

// A list under `key`, or nullptr when absent or null; any other kind throws.
const VpnMap *optionalList(const VpnMap &map, std::string_view key) {
  const VpnMap *value = presentValue(map, key);
  if (value != nullptr && !value->is_array()) {
    throw VpnTypeError("\"" + std::string(key) + "\" must be a list, got " + value->type_name());
  }
  return value;
}

}  // namespace

bool VpnProfile::hasConfig() const {
  return !isBlank(rawConfig);
}

VpnMap VpnProfile::toMap() const {
  VpnMap map = VpnMap::object();
  // The order of these assignments is the key order that the tests pin, so a new key belongs where
  // it should appear in the output.
  map["id"] = id;
  map["name"] = name;
  map["protocol"] = std::string(memberName(protocol));
  map["country"] = country;
  map["city"] = city;
  map["flagEmoji"] = flagEmoji;
  map["rawConfig"] = rawConfig;
  map["tags"] = tags;
  map["dnsServers"] = dnsServers;
  if (dnsPolicyName) map["dnsPolicyName"] = *dnsPolicyName;
  if (dnsPolicyMode) map["dnsPolicyMode"] = *dnsPolicyMode;
  return map;
}

VpnProfile VpnProfile::fromMap(const VpnMap &map) {
  requireMap(map, "A profile");
  VpnProfile profile;
  profile.id = optionalText(map, "id").value_or("");
  profile.name = optionalText(map, "name").value_or(std::string(kImportedProfileName));
  if (const VpnMap *protocol = presentValue(map, "protocol"); protocol && protocol->is_string()) {
    // An unknown name falls back to singBox, and a value that is not text skips this block and
    // leaves the same default in place.
    profile.protocol = vpnProtocolFromName(protocol->get_ref<const std::string &>())
                           .value_or(VpnProtocol::singBox);
  }
  profile.country = optionalText(map, "country").value_or(std::string(kUnknownLocation));
  profile.city = optionalText(map, "city").value_or(std::string(kUnknownLocation));
  profile.flagEmoji = optionalText(map, "flagEmoji").value_or(std::string(kWhiteFlagEmoji));
  profile.rawConfig = optionalText(map, "rawConfig").value_or("");
  if (const VpnMap *tags = optionalList(map, "tags")) {
    for (const VpnMap &tag : *tags) {
      // Elements that are not text are skipped without an error, but an empty tag is kept.
      if (tag.is_string()) profile.tags.push_back(tag.get_ref<const std::string &>());
    }
  }
  if (const VpnMap *servers = optionalList(map, "dnsServers")) {
    for (const VpnMap &server : *servers) {
      if (server.is_string() && !isBlank(server.get_ref<const std::string &>())) {
        profile.dnsServers.push_back(server.get<std::string>());
      }
    }
  }
  profile.dnsPolicyName = optionalText(map, "dnsPolicyName");
  profile.dnsPolicyMode = optionalText(map, "dnsPolicyMode");
  return profile;
}

// Must use only fields that equality compares, or equal profiles could hash differently.
size_t hashValue(const VpnProfile &profile) {
  size_t seed = 0;
  combineText(seed, profile.id);
  combineText(seed, profile.name);
  combine(seed, static_cast<size_t>(profile.protocol));
  combineText(seed, profile.country);
  combineText(seed, profile.city);
  combineText(seed, profile.flagEmoji);
  combineText(seed, profile.rawConfig);
  combineTags(seed, profile.tags);
  combineList(seed, profile.dnsServers);
  combineOptional(seed, profile.dnsPolicyName);
  combineOptional(seed, profile.dnsPolicyMode);
  return seed;
}

}  // namespace corvane::domain
