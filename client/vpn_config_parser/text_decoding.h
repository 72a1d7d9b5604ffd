#pragma once

#include <string>
#include <string_view>

#include "client/vpn_domain/map_reading.h"

namespace corvane::parser {

// Base64 as share links carry it: surrounding white space is trimmed, the
// URL-safe alphabet is accepted, and missing "=" padding (also written as
// "%3D") is restored. The bytes must be UTF-8. Throws VpnConfigFormatException.
std::string decodeBase64(std::string_view text);

// Percent-decodes `text`; with `plusAsSpace` (query values) "+" becomes a space,
// otherwise it stays a plus sign. The result must be UTF-8. Throws
// VpnConfigFormatException on a malformed escape or invalid UTF-8.
std::string percentDecode(std::string_view text, bool plusAsSpace);

// Decodes a JSON text. Deeply nested values are refused so that copying and
// writing them cannot exhaust the stack. Throws VpnConfigFormatException.
domain::VpnMap decodeJson(std::string_view text);

// JSON indented by two spaces per level, non-ASCII characters unchanged, no
// line break at the end.
std::string encodeIndentedJson(const domain::VpnMap &value);

}  // namespace corvane::parser
