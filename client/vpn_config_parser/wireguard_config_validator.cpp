/*
 * Reads a WireGuard text into sections and judges them: whether it has the shape of such a
 * configuration, and whether the keys a tunnel needs are filled in. parseSections skips lines it
 * cannot place instead of refusing them, so the refusals come from validate alone.
 * isWireGuardConfig and validate each parse the text afresh and share no state.
 */
#include "client/vpn_config_parser/wireguard_config_validator.h"

#include <array>

#include "client/vpn_config_parser/config_lines.h"
#include "client/vpn_config_parser/vpn_config_format_exception.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::parser {
namespace {

// `key` must be in lower case, since parseSections stores keys that way and the lookup is exact;
// `shownName` is the spelling used in the error message.
struct RequiredKey {
  std::string_view key;
  std::string_view shownName;
};

constexpr std::array<RequiredKey, 2> kInterfaceKeys = {{
    {"privatekey", "PrivateKey"},
    {"address", "Address"},
}};

// The order decides which gap is reported: a peer lacking all three is refused for "Peer
// PublicKey".
constexpr std::array<RequiredKey, 3> kPeerKeys = {{
    {"publickey", "Peer PublicKey"},
    {"endpoint", "Endpoint"},
    {"allowedips", "AllowedIPs"},
}};

// An empty value counts as missing: "Endpoint = # later" is stored as "" once the note is cut off.
bool hasValue(const WireGuardSettings &settings, std::string_view key) {
  auto it = settings.find(std::string(key));
  return it != settings.end() && !it->second.empty();
}

}  // namespace

WireGuardSections WireGuardConfigValidator::parseSections(std::string_view text) const {
  WireGuardSections sections;
  // Null until a known header is met, so settings before the first section are dropped.
  WireGuardSettings *current = nullptr;
  for (std::string_view line : meaningfulLines(text)) {
    // A header may carry a note, as in "[Peer] # gateway".
    std::string_view header = domain::trimWhitespace(line.substr(0, line.find('#')));
    if (header.size() >= 2 && header.front() == '[' && header.back() == ']') {
      std::string name = asciiLower(domain::trimWhitespace(header.substr(1, header.size() - 2)));
      if (name == "interface") {
        sections.hasInterface = true;
        current = &sections.interfaceSettings;
      } else if (name == "peer") {
        // Growing the vector may move the earlier peer maps, so `current` must be taken anew from
        // the added element.
        current = &sections.peers.emplace_back();
      } else {
        // Lines under an unknown section belong to no section we read.
        current = nullptr;
      }
      continue;
    }
    // Only the first '=' separates, which keeps base64 padding: "PrivateKey = abc=" gives
    // "privatekey" and "abc=".
    size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos || equals == 0) continue;
    std::string key = asciiLower(domain::trimWhitespace(line.substr(0, equals)));
    if (key.empty()) continue;
    std::string_view value = line.substr(equals + 1);
    value = domain::trimWhitespace(value.substr(0, value.find('#')));
    (*current)[key] = std::string(value);
  }
  return sections;
}

bool WireGuardConfigValidator::isWireGuardConfig(std::string_view text) const {
  WireGuardSections sections = parseSections(text);
  return sections.hasInterface && !sections.peers.empty();
}

WireGuardConfigValidation WireGuardConfigValidator::validate(std::string_view text) const {
  WireGuardSections sections = parseSections(text);
  if (!sections.hasInterface) {
    throw VpnConfigFormatException("WireGuard config is missing an [Interface] section.");
  }
  if (sections.peers.empty()) {
    throw VpnConfigFormatException("WireGuard config is missing a [Peer] section.");
  }
  for (const RequiredKey &required : kInterfaceKeys) {
    if (!hasValue(sections.interfaceSettings, required.key)) {
      throw VpnConfigFormatException("WireGuard config is missing " +
                                     std::string(required.shownName) + " in [Interface].");
    }
  }
  // Peers are numbered from 1 in the message, so index 0 is reported as "[Peer] 1".
  for (size_t i = 0; i < sections.peers.size(); ++i) {
    for (const RequiredKey &required : kPeerKeys) {
      if (!hasValue(sections.peers[i], required.key)) {
        throw VpnConfigFormatException("WireGuard config is missing " +
                                       std::string(required.shownName) + " in [Peer] " +
                                       std::to_string(i + 1) + ".");
      }
    }
  }
  return {};
}

}  // namespace corvane::parser
