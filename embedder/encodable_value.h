#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::embedder {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;

// A map with text keys that keeps its keys in insertion order. Order matters
// because the encoded bytes follow it, and a decoded map comes back in the
// order it was sent. Assigning to an existing key keeps that key's position.
// Lookups scan linearly: channel maps hold a handful of keys.
class EncodableMap {
 public:
  using Entry = std::pair<std::string, EncodableValue>;
  using const_iterator = std::vector<Entry>::const_iterator;
  using iterator = std::vector<Entry>::iterator;

  EncodableMap();
  EncodableMap(std::initializer_list<Entry> entries);
  EncodableMap(const EncodableMap &);
  EncodableMap(EncodableMap &&) noexcept;
  EncodableMap &operator=(const EncodableMap &);
  EncodableMap &operator=(EncodableMap &&) noexcept;
  ~EncodableMap();

  // Null when the key is absent.
  const EncodableValue *find(std::string_view key) const;
  EncodableValue *find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Throws std::out_of_range when the key is absent.
  const EncodableValue &at(std::string_view key) const;

  // Inserts or replaces; returns the stored value.
  EncodableValue &set(std::string key, EncodableValue value);
  // Inserts a null value when the key is absent.
  EncodableValue &operator[](std::string_view key);
  bool erase(std::string_view key);

  // Appends without looking for an earlier entry of the same key; for callers
  // that already know the key is new.
  void appendUnchecked(std::string key, EncodableValue value);
  void reserve(std::size_t count) { entries_.reserve(count); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }

  // Equal when both hold the same keys with equal values in the same order.
  friend bool operator==(const EncodableMap &a, const EncodableMap &b);

 private:
  std::vector<Entry> entries_;
};

// Thrown by the typed accessors when the value holds another type.
class EncodableTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class EncodableType {
  Null,
  Bool,
  Int32,
  Int64,
  Double,
  String,
  Uint8List,
  Int32List,
  Int64List,
  Float32List,
  Float64List,
  List,
  Map,
};

const char *EncodableTypeName(EncodableType type);

// One value of the standard message codec.
class EncodableValue {
 public:
  using Variant =
      std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                   std::vector<std::uint8_t>, std::vector<std::int32_t>, std::vector<std::int64_t>,
                   std::vector<float>, std::vector<double>, EncodableList, EncodableMap>;

  EncodableValue() = default;
  EncodableValue(std::nullptr_t) {}
  EncodableValue(bool value) : value_(value) {}
  // Signed integers of up to 32 bits become Int32, wider ones Int64.
  template <typename T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                 !std::is_same_v<T, char> && !std::is_same_v<T, std::uint64_t> &&
                                 !(std::is_unsigned_v<T> && sizeof(T) > 4),
                             int> = 0>
  EncodableValue(T value) {
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)) {
      value_ = static_cast<std::int32_t>(value);
    } else {
      value_ = static_cast<std::int64_t>(value);
    }
  }
  EncodableValue(double value) : value_(value) {}
  EncodableValue(std::string value) : value_(std::move(value)) {}
  EncodableValue(std::string_view value) : value_(std::string(value)) {}
  EncodableValue(const char *value) : value_(std::string(value)) {}
  EncodableValue(std::vector<std::uint8_t> value) : value_(std::move(value)) {}
  EncodableValue(std::vector<std::int32_t> value) : value_(std::move(value)) {}
  EncodableValue(std::vector<std::int64_t> value) : value_(std::move(value)) {}
  EncodableValue(std::vector<float> value) : value_(std::move(value)) {}
  EncodableValue(std::vector<double> value) : value_(std::move(value)) {}
  EncodableValue(EncodableList value) : value_(std::move(value)) {}
  EncodableValue(EncodableMap value) : value_(std::move(value)) {}

  EncodableType type() const { return static_cast<EncodableType>(value_.index()); }

  bool isNull() const { return type() == EncodableType::Null; }
  bool isBool() const { return type() == EncodableType::Bool; }
  bool isInt32() const { return type() == EncodableType::Int32; }
  bool isInt64() const { return type() == EncodableType::Int64; }
  // Int32 or Int64.
  bool isInteger() const { return isInt32() || isInt64(); }
  bool isDouble() const { return type() == EncodableType::Double; }
  bool isString() const { return type() == EncodableType::String; }
  bool isList() const { return type() == EncodableType::List; }
  bool isMap() const { return type() == EncodableType::Map; }

  // Typed access; each throws EncodableTypeError on another type.
  bool asBool() const { return get<bool>(); }
  std::int32_t asInt32() const { return get<std::int32_t>(); }
  // Int32 or Int64 widened.
  std::int64_t asInt64() const;
  double asDouble() const { return get<double>(); }
  const std::string &asString() const { return get<std::string>(); }
  const EncodableList &asList() const { return get<EncodableList>(); }
  EncodableList &asList() { return get<EncodableList>(); }
  const EncodableMap &asMap() const { return get<EncodableMap>(); }
  EncodableMap &asMap() { return get<EncodableMap>(); }

  template <typename T>
  bool holds() const {
    return std::holds_alternative<T>(value_);
  }
  template <typename T>
  const T *getIf() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T *getIf() {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  const T &get() const {
    if (const T *value = getIf<T>()) return *value;
    throwTypeError(typeIndexOf<T>());
  }
  template <typename T>
  T &get() {
    if (T *value = getIf<T>()) return *value;
    throwTypeError(typeIndexOf<T>());
  }

  // For maps: the value under `key`, or null when this is no map or the key
  // is absent.
  const EncodableValue *find(std::string_view key) const;

  const Variant &variant() const { return value_; }

  friend bool operator==(const EncodableValue &a, const EncodableValue &b) {
    return a.value_ == b.value_;
  }

 private:
  template <typename T, typename V>
  struct IndexOf;
  template <typename T, typename... Ts>
  struct IndexOf<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
      std::size_t index = 0;
      ((std::is_same_v<T, Ts> ? false : (++index, true)) && ...);
      return index;
    }();
  };
  template <typename T>
  static constexpr EncodableType typeIndexOf() {
    static_assert(IndexOf<T, Variant>::value < std::variant_size_v<Variant>);
    return static_cast<EncodableType>(IndexOf<T, Variant>::value);
  }
  [[noreturn]] void throwTypeError(EncodableType wanted) const;

  Variant value_;
};

// A readable form for test output and logs, e.g. {"a": [1, "x"]}.
std::string ToDebugString(const EncodableValue &value);
std::ostream &operator<<(std::ostream &out, const EncodableValue &value);

}  // namespace corvane::embedder
