/*
 * Converts between the app's JSON values and the channel's EncodableValue, in both directions.
 * Each function walks the value recursively, handling scalars directly and rebuilding lists and
 * maps item by item in their existing order. The trip is not fully symmetric: binary data goes out
 * as a byte list and comes back as an array of numbers.
 */
#include "client/vpn_platform/encodable_json.h"

#include <cstdint>
#include <limits>

namespace corvane::platform {
namespace {

using domain::VpnMap;
using embedder::EncodableList;
using embedder::EncodableMap;
using embedder::EncodableValue;

// Picks the narrowest integer the codec offers: 2147483647 goes out as Int32, 2147483648 as a
// 64-bit value.
EncodableValue integerValue(int64_t n) {
  if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
    return EncodableValue(static_cast<int32_t>(n));
  }
  return EncodableValue(n);
}

// Starts from array() so that an empty typed list becomes [] and not null, which is what a
// default-made JSON value would be.
template <typename T>
VpnMap numberList(const std::vector<T> &values) {
  VpnMap list = VpnMap::array();
  for (const T &value : values) list.push_back(value);
  return list;
}

}  // namespace

EncodableValue toEncodable(const VpnMap &value) {
  switch (value.type()) {
    case VpnMap::value_t::null:
    case VpnMap::value_t::discarded:
      return EncodableValue();
    case VpnMap::value_t::boolean:
      return EncodableValue(value.get<bool>());
    case VpnMap::value_t::number_integer:
      return integerValue(value.get<int64_t>());
    case VpnMap::value_t::number_unsigned: {
      auto n = value.get<uint64_t>();
      // The limit is cast to unsigned so both sides compare as unsigned. 9223372036854775807
      // passes; one more throws.
      if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        // The codec has no unsigned 64-bit type; refuse rather than wrap.
        throw domain::VpnTypeError("Integer " + std::to_string(n) + " does not fit 64 bits");
      }
      return integerValue(static_cast<int64_t>(n));
    }
    case VpnMap::value_t::number_float:
      // Floats stay doubles even when whole, so 1.0 is not turned into an integer.
      return EncodableValue(value.get<double>());
    case VpnMap::value_t::string:
      return EncodableValue(value.get<std::string>());
    case VpnMap::value_t::binary:
      return EncodableValue(
          std::vector<uint8_t>(value.get_binary().begin(), value.get_binary().end()));
    case VpnMap::value_t::array: {
      EncodableList list;
      list.reserve(value.size());
      for (const VpnMap &item : value) list.push_back(toEncodable(item));
      return EncodableValue(std::move(list));
    }
    case VpnMap::value_t::object: {
      EncodableMap map;
      map.reserve(value.size());
      // The keys of a JSON object are already unique, so appending needs no search for duplicates.
      for (const auto &[key, item] : value.items()) map.appendUnchecked(key, toEncodable(item));
      return EncodableValue(std::move(map));
    }
  }
  // Every type listed above returns or throws; this only closes the function for the compiler.
  return EncodableValue();
}

VpnMap toJson(const EncodableValue &value) {
  return std::visit(
      [](const auto &held) -> VpnMap {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int32_t> ||
                             std::is_same_v<T, int64_t> || std::is_same_v<T, double> ||
                             std::is_same_v<T, std::string>) {
          return held;
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          VpnMap list = VpnMap::array();
          for (const EncodableValue &item : held) list.push_back(toJson(item));
          return list;
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          VpnMap map = VpnMap::object();
          for (const auto &[key, item] : held) map[key] = toJson(item);
          return map;
        } else {
          // What remains must be a std::vector of some number type. A new alternative of another
          // kind would fail to compile here, not be dropped silently.
          return numberList(held);
        }
      },
      value.variant());
}

}  // namespace corvane::platform
