#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::parser {

// Settings of one section: lower-case key to value text.
using WireGuardSettings = std::map<std::string, std::string>;

struct WireGuardSections {
  bool hasInterface = false;
  // Every [Interface] header writes into this one map.
  WireGuardSettings interfaceSettings;
  // One map per [Peer] header, in the order of the text.
  std::vector<WireGuardSettings> peers;
};

// The empty result of a successful validation.
struct WireGuardConfigValidation {};

// Recognises wg-quick texts and checks that the parts the tunnel needs are there.
class WireGuardConfigValidator {
 public:
  WireGuardSections parseSections(std::string_view text) const;

  // An [Interface] section and at least one [Peer] section.
  bool isWireGuardConfig(std::string_view text) const;

  // Throws VpnConfigFormatException naming the first missing part.
  WireGuardConfigValidation validate(std::string_view text) const;
};

}  // namespace corvane::parser
