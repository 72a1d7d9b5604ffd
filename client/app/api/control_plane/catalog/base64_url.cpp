/*
 * Encodes and decodes URL-safe Base64 by handing the shared text codec the URL-safe alphabet and,
 * for decoding, the rule that padding is either whole or absent.
 */
#include "client/app/api/control_plane/catalog/base64_url.h"

#include "common/text/base64.h"

namespace corvane::api {

void appendBase64Url(std::string &out, std::string_view bytes) {
  text::AppendBase64(out, bytes, text::Base64Alphabet::kUrlSafe);
}

std::string encodeBase64Url(std::string_view bytes) {
  return text::EncodeBase64(bytes, text::Base64Alphabet::kUrlSafe);
}

std::optional<std::string> decodeBase64Url(std::string_view text) {
  return text::DecodeBase64(text, text::Base64Symbols::kUrlSafe, text::Base64Padding::kWholeOrNone);
}

}  // namespace corvane::api
