/*
 * Builds idempotency keys from a cleaned scope, the wall clock and eight random bytes; a repeat of
 * the same request must reuse the key it got, because create() makes a new one each time.
 */
#include "client/app/api/corvane_idempotency_key.h"

#include <array>
#include <cctype>
#include <cstdint>

namespace corvane::api {

std::string CorvaneIdempotencyKey::cleanScope(const std::string &scope) {
  std::string cleaned;
  for (char c : scope) {
    const bool keep =
        std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
    const char out = keep ? c : '-';
    // Dashes from the input collapse together with replaced characters: "a/ -b" becomes "a-b".
    if (out == '-' && !cleaned.empty() && cleaned.back() == '-') continue;
    cleaned += out;
  }
  // Runs are already collapsed, so each end has at most one dash to remove.
  if (!cleaned.empty() && cleaned.front() == '-') cleaned.erase(0, 1);
  if (!cleaned.empty() && cleaned.back() == '-') cleaned.pop_back();
  return cleaned.empty() ? "corvane" : cleaned;
}

std::string CorvaneIdempotencyKey::create(const std::string &scope, const CorvaneClock &clock,
                                          CorvaneRandomSource &random) {
  std::array<std::uint8_t, 8> bytes{};
  random.fill(bytes);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : bytes) {
    // High half first, with leading zeros kept: 10 becomes "0a".
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0f];
  }
  return cleanScope(scope) + "-" + std::to_string(clock.nowEpochMillis()) + "-" + hex;
}

}  // namespace corvane::api
