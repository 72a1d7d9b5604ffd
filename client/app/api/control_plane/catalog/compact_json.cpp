/*
 * Turns JSON values into compact text at the end of a string the caller owns. appendCompactJson
 * picks a branch by the value's type and calls itself for the items of objects and arrays, so
 * stack use grows with nesting depth. Object keys and string values both go through
 * appendJsonString, which alternates between copying plain runs and handling one special character
 * or UTF-8 sequence. Text already in the string is kept.
 */
#include "client/app/api/control_plane/catalog/compact_json.h"

#include <charconv>

#include "common/text/utf8.h"

namespace corvane::api {
namespace {

template <typename Number>
void appendNumber(std::string &out, Number number) {
  // The longest 64-bit integer text, "-9223372036854775808", has 20 characters, so it fits.
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, end);
}

}  // namespace

void appendJsonString(std::string &out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t pos = 0;
  while (pos < text.size()) {
    // Copy the run of characters that need no escaping in one go.
    size_t plain = pos;
    while (plain < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++plain;
    }
    out.append(text.substr(pos, plain - pos));
    pos = plain;
    if (pos == text.size()) break;

    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x80) {
      // Byte by byte, as the catalogue was always written.
      size_t replaced = 0;
      // A length of 0 means no valid sequence starts here. One replacement character then stands
      // for the `replaced` bytes, which are skipped so that the loop moves on.
      size_t length = text::Utf8SequenceAt(text, pos, text::Utf8Policy::kRepairEachByte, replaced);
      if (length == 0) {
        out.append(text::kReplacementCharacter);
        pos += replaced;
      } else {
        out.append(text.substr(pos, length));
        pos += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++pos;
  }
  out += '"';
}

void appendCompactJson(std::string &out, const Json &value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto &[key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, key);
        out += ':';
        appendCompactJson(out, item);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json &item : value) {
        if (!first) out += ',';
        first = false;
        appendCompactJson(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      appendJsonString(out, value.get_ref<const std::string &>());
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      appendNumber(out, value.get<int64_t>());
      return;
    // Kept apart from the signed case because values above the int64_t maximum would not survive
    // the conversion.
    case Json::value_t::number_unsigned:
      appendNumber(out, value.get<uint64_t>());
      return;
    case Json::value_t::number_float:
      // Rare in protocol objects; the library's shortest round-trip form.
      out += value.dump();
      return;
    default:
      out += "null";
      return;
  }
}

}  // namespace corvane::api
