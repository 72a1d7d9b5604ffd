#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/vpn_domain/vpn_protocol.h"

namespace corvane::parser {

struct ParsedVpnConfig {
  domain::VpnProtocol protocol = domain::VpnProtocol::singBox;
  // The normalised configuration: a complete engine document, or the
  // WireGuard or OpenVPN text as given.
  std::string config;

  bool operator==(const ParsedVpnConfig &) const = default;
};

// Recognises a configuration text (share link, WireGuard or OpenVPN text,
// sing-box or Xray JSON, backend client-config envelope), refuses what the
// native side cannot run and normalises the rest. Keeps no state.
class VpnConfigParser {
 public:
  // `fallbackName` is the caller's display name for the configuration; the
  // result carries no name. Every refusal, whatever the bytes, is a
  // VpnConfigFormatException. A leading UTF-8 byte-order mark is dropped, also
  // from a WireGuard or OpenVPN text returned otherwise as given.
  ParsedVpnConfig parse(std::string_view text,
                        std::optional<std::string_view> fallbackName = std::nullopt) const;
};

}  // namespace corvane::parser
