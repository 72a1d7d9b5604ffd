#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::parser {

struct OpenVpnConfigValidation {
  // Lower-case directive name to its values (arguments joined by one space), in text order.
  std::map<std::string, std::vector<std::string>> directives;
  // Lower-case names of the inline blocks.
  std::set<std::string> blocks;

  std::optional<std::string> firstValue(std::string_view directive) const;
  bool hasDirective(std::string_view directive) const;
  bool hasBlock(std::string_view block) const;
};

// Recognises OpenVPN client texts and checks for the parts a TUN client with
// inline material needs.
class OpenVpnConfigValidator {
 public:
  OpenVpnConfigValidation parse(std::string_view text) const;

  // A client or remote directive, or an inline <ca> block.
  bool isOpenVpnConfig(std::string_view text) const;

  // Throws VpnConfigFormatException naming the first missing part.
  OpenVpnConfigValidation validate(std::string_view text) const;
};

}  // namespace corvane::parser
