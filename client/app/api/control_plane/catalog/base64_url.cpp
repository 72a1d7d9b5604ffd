#include "client/app/api/control_plane/catalog/base64_url.h"

#include <array>
#include <cstdint>

namespace corvane::api {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> decodingTable() {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}

constexpr std::array<int8_t, 256> kDecoding = decodingTable();

}  // namespace

void appendBase64Url(std::string &out, std::string_view bytes) {
  const size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4, '=');
  char *cursor = out.data() + start;
  auto byteAt = [&bytes](size_t index) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[index]));
  };
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
    *cursor++ = kAlphabet[n >> 18 & 63];
    *cursor++ = kAlphabet[n >> 12 & 63];
    *cursor++ = kAlphabet[n >> 6 & 63];
    *cursor++ = kAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = byteAt(i) << 16;
    if (rest == 2) n |= byteAt(i + 1) << 8;
    *cursor++ = kAlphabet[n >> 18 & 63];
    *cursor++ = kAlphabet[n >> 12 & 63];
    if (rest == 2) *cursor++ = kAlphabet[n >> 6 & 63];
  }
}

std::string encodeBase64Url(std::string_view bytes) {
  std::string out;
  appendBase64Url(out, bytes);
  return out;
}

std::optional<std::string> decodeBase64Url(std::string_view text) {
  if (text.size() % 4 == 0 && !text.empty()) {
    size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    text.remove_suffix(padding);
  }
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int8_t value = kDecoding[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    buffer = buffer << 6 | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(buffer >> bits & 0xFF);
    }
  }
  return out;
}

}  // namespace corvane::api
