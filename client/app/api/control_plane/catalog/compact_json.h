#pragma once

#include <string>

#include "client/app/api/control_plane/catalog/control_plane_json.h"

namespace corvane::api {

// Appends the compact JSON text of `value` (no white space, UTF-8 kept as it is,
// key order kept). Bytes that are not valid UTF-8 become U+FFFD, so that any
// value, even one built by hand, gives text that parses back.
void appendCompactJson(std::string &out, const Json &value);

// Appends `text` as a quoted JSON string, escaped as above.
void appendJsonString(std::string &out, std::string_view text);

}  // namespace corvane::api
