#pragma once

// Decoding JSON text into the ordered documents the control plane reads. Large answers (a
// catalogue of thousands of servers) are decoded by a SIMD parser and built into the
// ordered document in one pass; the result is the same document the plain decoder gives,
// key order and repeated keys (the last one wins, at the first one's place) included.

#include <optional>
#include <string>
#include <string_view>

#include "client/app/api/control_plane/catalog/control_plane_json.h"

namespace corvane::api {

// The decoded document; nullopt when the text is not JSON.
std::optional<Json> decodeJson(std::string_view text);

// The text of the document's payload as it stands in `text`: its "data" member when that
// is an object, else the whole document (trimmed). nullopt when the text is not a JSON
// object. The view points into `text`.
std::optional<std::string_view> payloadText(std::string_view text);

}  // namespace corvane::api
