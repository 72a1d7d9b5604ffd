#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::parser {

// The parts of a "scheme://user@host:port/path?query#fragment" link that the
// link parsers read. The path and the fragment are not kept.
struct ShareLinkUri {
  // Percent-decoded; "+" stays a plus sign.
  std::string userInfo;
  // Without the brackets of an IPv6 address.
  std::string host;
  std::optional<int64_t> port;
  // Percent-decoded keys and values, "+" read as a space; a repeated key keeps its last value.
  std::map<std::string, std::string> query;

  const std::string *parameter(const std::string &key) const;
  // The parameter, or the empty text when it is absent.
  std::string parameterOrEmpty(const std::string &key) const;
};

// Reads a link whose scheme and "://" the caller has already recognised.
// Throws VpnConfigFormatException when the text is not a valid URI.
ShareLinkUri parseShareLinkUri(std::string_view link);

}  // namespace corvane::parser
