/*
 * Turns the encodings found in share links and documents into checked text or JSON, and writes
 * JSON back out. Both text decoders end in requireUtf8, so what they return is valid UTF-8. The
 * JSON decoder measures nesting before the library builds a tree, then translates the library's
 * errors into VpnConfigFormatException, the type the other decoders throw as well.
 */
#include "client/vpn_config_parser/text_decoding.h"

#include "client/vpn_config_parser/vpn_config_format_exception.h"
#include "client/vpn_domain/whitespace.h"
#include "common/text/base64.h"
#include "common/text/utf8.h"

namespace corvane::parser {
namespace {

// Far beyond any engine document, far below what the stack can take.
constexpr size_t kMaxJsonDepth = 128;

// Gives -1 for anything but a hex digit, since 0 is a valid digit value.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The message names the kind of content and leaves the bytes out.
std::string requireUtf8(std::string bytes, std::string_view what) {
  if (!text::IsValidUtf8(bytes)) {
    throw VpnConfigFormatException(std::string(what) + " is not valid UTF-8.");
  }
  return bytes;
}

// Counts open brackets without parsing, so malformed text may pass here and fail later. Depth 128
// is accepted and the 129th open bracket is refused.
bool nestedTooDeep(std::string_view text) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that an escaped quote does not end the string and expose
        // its brackets to the count.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The test for zero keeps a stray closing bracket from wrapping the unsigned depth round to
      // a huge value.
      --depth;
    }
  }
  return false;
}

}  // namespace

std::string decodeBase64(std::string_view text) {
  std::string symbols;
  std::string_view trimmed = domain::trimWhitespace(text);
  symbols.reserve(trimmed.size() + 3);
  for (size_t i = 0; i < trimmed.size(); ++i) {
    // The bound on i + 2 means a cut-off "%3" at the end is copied as it stands and left to the
    // Base64 decoder.
    if (trimmed[i] == '%' && i + 2 < trimmed.size() && trimmed[i + 1] == '3' &&
        (trimmed[i + 2] == 'D' || trimmed[i + 2] == 'd')) {
      symbols += '=';
      i += 2;
    } else {
      symbols += trimmed[i];
    }
  }
  text::Base64Fault fault{};
  std::optional<std::string> bytes = text::DecodeBase64(symbols, text::Base64Symbols::kEither,
                                                        text::Base64Padding::kRestored, &fault);
  if (!bytes) {
    throw VpnConfigFormatException(fault == text::Base64Fault::kPadding
                                       ? "Invalid Base64 padding."
                                       : "Invalid Base64 character.");
  }
  return requireUtf8(std::move(*bytes), "Base64 content");
}

std::string percentDecode(std::string_view text, bool plusAsSpace) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape cut off by the end of the text counts as a bad digit, so "%4" is refused, while
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) throw VpnConfigFormatException("Invalid percent-encoding.");
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      decoded += ' ';
    } else {
      decoded += c;
    }
  }
  return requireUtf8(std::move(decoded), "Percent-decoded text");
}

domain::VpnMap decodeJson(std::string_view text) {
  if (nestedTooDeep(text)) throw VpnConfigFormatException("JSON is nested too deeply.");
  try {
    return domain::VpnMap::parse(text);
  } catch (const domain::VpnMap::exception &error) {
    // Not only syntax: a number beyond a double's range is an out-of-range error.
    std::string detail = error.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (size_t end = detail.find("] "); detail.starts_with("[json.") && end != std::string::npos) {
      // The extra 2 removes the bracket and the space that were searched for.
      detail.erase(0, end + 2);
    }
    throw VpnConfigFormatException("Invalid JSON: " + detail);
  }
}

std::string encodeIndentedJson(const domain::VpnMap &value) {
  // The replace handler writes a substitute character for invalid UTF-8 in a string, where the
  // default handler would throw.
  return value.dump(2, ' ', false, domain::VpnMap::error_handler_t::replace);
}

}  // namespace corvane::parser
