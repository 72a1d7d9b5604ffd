/*
 * Takes typed values out of JSON maps under two policies. The field readers go through
 * presentValue, treat absent and null alike and throw on a wrong kind, whereas lenientInteger
 * converts what it can and answers nullopt for the rest.
 */
#include "client/vpn_domain/map_reading.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace corvane::domain {
namespace {

std::string kindOf(const VpnMap &value) {
  return value.type_name();
}

}  // namespace

void requireMap(const VpnMap &value, std::string_view what) {
  if (!value.is_object()) {
    throw VpnTypeError(std::string(what) + " must be a map, got " + kindOf(value));
  }
}

// A value that is not a map also gives nullptr, so a caller that must refuse it calls requireMap
// first. The pointer leads into `map` and is good only while that map lives unchanged.
const VpnMap *presentValue(const VpnMap &map, std::string_view key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> optionalText(const VpnMap &map, std::string_view key) {
  const VpnMap *value = presentValue(map, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    throw VpnTypeError("\"" + std::string(key) + "\" must be text, got " + kindOf(*value));
  }
  return value->get<std::string>();
}

std::optional<bool> optionalBool(const VpnMap &map, std::string_view key) {
  const VpnMap *value = presentValue(map, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) {
    throw VpnTypeError("\"" + std::string(key) + "\" must be a truth value, got " + kindOf(*value));
  }
  return value->get<bool>();
}

std::optional<int64_t> lenientInteger(const VpnMap &value) {
  // Must come before is_number_integer, which is true for unsigned numbers too; 2^63 would
  // otherwise come out negative.
  if (value.is_number_unsigned()) {
    auto n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    double d = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // The bounds differ because -2^63 itself fits. Casting a double outside them is undefined
    // behaviour.
    if (!std::isfinite(d) || d >= kLimit || d < -kLimit) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (value.is_string()) return parseInteger(value.get_ref<const std::string &>());
  return std::nullopt;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  // std::from_chars takes '-' but not '+', so one plus is removed here; without the second check
  // "+-1" would read as -1.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  int64_t result = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // "17.0" stops at the dot, leaving `end` short of the text's end, and is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return result;
}

std::string textForm(const VpnMap &value) {
  // dump() would put quotes around a text.
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace corvane::domain
