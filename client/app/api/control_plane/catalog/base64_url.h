#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::api {

// URL-safe Base64 ("-" and "_" for "+" and "/"), padded with "=".
std::string encodeBase64Url(std::string_view bytes);
// The same, appended to `out`.
void appendBase64Url(std::string &out, std::string_view bytes);

// Decodes URL-safe Base64 with or without its "=" padding; nullopt for any other
// character, a misplaced "=" or a length no encoder produces.
std::optional<std::string> decodeBase64Url(std::string_view text);

}  // namespace corvane::api
