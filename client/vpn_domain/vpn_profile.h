#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/vpn_domain/map_reading.h"
#include "client/vpn_domain/tag_list.h"
#include "client/vpn_domain/vpn_protocol.h"

namespace corvane::domain {

// U+1F3F3 U+FE0F, the mark of a profile whose country is not known.
inline constexpr std::string_view kWhiteFlagEmoji = "\xF0\x9F\x8F\xB3\xEF\xB8\x8F";
inline constexpr std::string_view kImportedProfileName = "Imported profile";
inline constexpr std::string_view kUnknownLocation = "Unknown";

// One connectable profile. An immutable value: build it once with every field.
struct VpnProfile {
  std::string id;
  std::string name;
  VpnProtocol protocol = VpnProtocol::singBox;
  std::string country;
  std::string city;
  std::string flagEmoji = std::string(kWhiteFlagEmoji);
  std::string rawConfig;
  TagList tags;
  std::vector<std::string> dnsServers;
  std::optional<std::string> dnsPolicyName;
  std::optional<std::string> dnsPolicyMode;

  // True when rawConfig holds anything besides white space.
  bool hasConfig() const;

  // Keys in wire order; the two policy keys appear only when set.
  VpnMap toMap() const;

  // Absent or null keys take their defaults; a present value of the wrong kind
  // throws VpnTypeError.
  static VpnProfile fromMap(const VpnMap &map);

  bool operator==(const VpnProfile &other) const = default;
};

size_t hashValue(const VpnProfile &profile);

}  // namespace corvane::domain

template <>
struct std::hash<corvane::domain::VpnProfile> {
  size_t operator()(const corvane::domain::VpnProfile &profile) const {
    return corvane::domain::hashValue(profile);
  }
};
