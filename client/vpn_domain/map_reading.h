#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::domain {

// The map form of every record that crosses the platform channel or is stored:
// string keys, insertion order kept (key order is part of the wire form).
using VpnMap = nlohmann::ordered_json;

// A present map value of the wrong kind (a number where a text is expected, a
// text where a list is expected, an event that is not a map).
class VpnTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws VpnTypeError unless `value` is a map; `what` names the value in the text.
void requireMap(const VpnMap &value, std::string_view what);

// The value under `key`, or nullptr when the key is absent or holds null.
const VpnMap *presentValue(const VpnMap &map, std::string_view key);

// Text under `key`; absent or null gives nullopt; any other kind throws VpnTypeError.
std::optional<std::string> optionalText(const VpnMap &map, std::string_view key);

// Truth value under `key`; absent or null gives nullopt; any other kind throws VpnTypeError.
std::optional<bool> optionalBool(const VpnMap &map, std::string_view key);

// Lenient integer: an integer unchanged, a floating-point number truncated toward
// zero, a text holding a decimal integer parsed. Anything else, and values outside
// the 64-bit range (NaN and infinities included), give nullopt.
std::optional<int64_t> lenientInteger(const VpnMap &value);

// A decimal integer with an optional sign and nothing else; nullopt when the text
// is not one or does not fit in 64 bits.
std::optional<int64_t> parseInteger(std::string_view text);

// The text form of any value: texts unchanged, integers in decimal, truth values
// as "true"/"false", other values in their JSON form.
std::string textForm(const VpnMap &value);

}  // namespace corvane::domain
