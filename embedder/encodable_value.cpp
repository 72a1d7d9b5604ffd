/*
 * Implements the insertion-ordered map, the checked access to values and their readable debug
 * form. Map lookups and changes by key rest on one linear search, which keeps keys unique as long
 * as entries are not appended unchecked. The debug form is built by a visitor that calls itself
 * for nested lists and maps, all of them appending to a single string.
 */
#include "embedder/encodable_value.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace corvane::embedder {

// The special members are defaulted here because EncodableValue is still incomplete where the
// header declares the map, and the entry vector needs the full type to copy or destroy its
// elements.
EncodableMap::EncodableMap() = default;
// Going through set() settles duplicate keys: {"a", 1}, {"b", 2}, {"a", 3} gives a = 3, b = 2,
// with "a" still first.
EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const Entry &entry : entries) set(entry.first, entry.second);
}
EncodableMap::EncodableMap(const EncodableMap &) = default;
EncodableMap::EncodableMap(EncodableMap &&) noexcept = default;
EncodableMap &EncodableMap::operator=(const EncodableMap &) = default;
EncodableMap &EncodableMap::operator=(EncodableMap &&) noexcept = default;
EncodableMap::~EncodableMap() = default;

const EncodableValue *EncodableMap::find(std::string_view key) const {
  for (const Entry &entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

EncodableValue *EncodableMap::find(std::string_view key) {
  for (Entry &entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

const EncodableValue &EncodableMap::at(std::string_view key) const {
  if (const EncodableValue *value = find(key)) return *value;
  throw std::out_of_range("no map entry \"" + std::string(key) + "\"");
}

// The returned reference points into the entry vector, so a later insertion that reallocates, or
// an erase at or before it, invalidates it.
EncodableValue &EncodableMap::set(std::string key, EncodableValue value) {
  if (EncodableValue *existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  return entries_.back().second;
}

// Absent keys are added even when the caller only reads; use find() or at() to look without
// changing the map.
EncodableValue &EncodableMap::operator[](std::string_view key) {
  if (EncodableValue *existing = find(key)) return *existing;
  entries_.emplace_back(std::string(key), EncodableValue());
  return entries_.back().second;
}

bool EncodableMap::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      // Later entries move down and keep their order. Erasing invalidates `it`, so the loop must
      // end here.
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// A repeated key would be stored twice: find() would return the first entry, while size() and
// iteration would count both.
void EncodableMap::appendUnchecked(std::string key, EncodableValue value) {
  entries_.emplace_back(std::move(key), std::move(value));
}

bool operator==(const EncodableMap &a, const EncodableMap &b) {
  return a.entries_ == b.entries_;
}

const char *EncodableTypeName(EncodableType type) {
  switch (type) {
    case EncodableType::Null:
      return "null";
    case EncodableType::Bool:
      return "bool";
    case EncodableType::Int32:
      return "int32";
    case EncodableType::Int64:
      return "int64";
    case EncodableType::Double:
      return "double";
    case EncodableType::String:
      return "string";
    case EncodableType::Uint8List:
      return "uint8 list";
    case EncodableType::Int32List:
      return "int32 list";
    case EncodableType::Int64List:
      return "int64 list";
    case EncodableType::Float32List:
      return "float32 list";
    case EncodableType::Float64List:
      return "float64 list";
    case EncodableType::List:
      return "list";
    case EncodableType::Map:
      return "map";
  }
  // Reached only for a number cast to the enum that matches no enumerator.
  return "unknown";
}

std::int64_t EncodableValue::asInt64() const {
  // Int32 is tried first; a value that is neither integer type then fails in get(), whose message
  // names int64 as the expected type.
  if (const auto *value = getIf<std::int32_t>()) return *value;
  return get<std::int64_t>();
}

const EncodableValue *EncodableValue::find(std::string_view key) const {
  const auto *map = getIf<EncodableMap>();
  return map ? map->find(key) : nullptr;
}

void EncodableValue::throwTypeError(EncodableType wanted) const {
  throw EncodableTypeError(std::string("expected ") + EncodableTypeName(wanted) + ", found " +
                           EncodableTypeName(type()));
}

namespace {

void AppendQuoted(std::string &out, const std::string &text) {
  out += '"';
  for (char c : text) {
    // Where plain char is signed, bytes from 0x80 up are negative and would pass the
    // control-character test below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendDouble(std::string &out, double value) {
  // Handled apart because printf may spell NaN in different ways, such as "nan" or "-nan",
  // depending on the platform and the sign bit.
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  char text[32];
  // 17 significant digits are enough to tell any two doubles apart, at the price of longer output:
  // 0.1 prints as 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", value);
  out += text;
}

template <typename T>
void AppendTypedList(std::string &out, const char *name, const std::vector<T> &values) {
  out += name;
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    if constexpr (std::is_floating_point_v<T>) {
      // Floats are widened to double first, so 0.1f shows as 0.10000000149011612.
      AppendDouble(out, values[i]);
    } else {
      // std::uint8_t is promoted to int here, so bytes print as numbers and not as characters.
      out += std::to_string(values[i]);
    }
  }
  out += ']';
}

void Append(std::string &out, const EncodableValue &value) {
  // One overload per variant alternative; a type added to the variant needs its own here, or
  // std::visit may fail to compile or pick another overload by conversion.
  struct Visitor {
    std::string &out;
    void operator()(std::monostate) const { out += "null"; }
    void operator()(bool v) const { out += v ? "true" : "false"; }
    void operator()(std::int32_t v) const { out += std::to_string(v); }
    // The L suffix tells an Int64 from an Int32 of the same value: 5L against 5.
    void operator()(std::int64_t v) const { out += std::to_string(v) + "L"; }
    void operator()(double v) const {
      AppendDouble(out, v);
      if (out.find_first_of(".eEN", out.size() - 1) == std::string::npos) out += ".0";
    }
    void operator()(const std::string &v) const { AppendQuoted(out, v); }
    void operator()(const std::vector<std::uint8_t> &v) const { AppendTypedList(out, "u8", v); }
    void operator()(const std::vector<std::int32_t> &v) const { AppendTypedList(out, "i32", v); }
    void operator()(const std::vector<std::int64_t> &v) const { AppendTypedList(out, "i64", v); }
    void operator()(const std::vector<float> &v) const { AppendTypedList(out, "f32", v); }
    void operator()(const std::vector<double> &v) const { AppendTypedList(out, "f64", v); }
    void operator()(const EncodableList &v) const {
      out += '[';
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        // Each nesting level uses another round of stack frames, so the depth of the value bounds
        // the recursion.
        Append(out, v[i]);
      }
      out += ']';
    }
    void operator()(const EncodableMap &v) const {
      out += '{';
      bool first = true;
      for (const auto &[key, item] : v) {
        if (!first) out += ", ";
        first = false;
        AppendQuoted(out, key);
        out += ": ";
        Append(out, item);
      }
      out += '}';
    }
  };
  std::visit(Visitor{out}, value.variant());
}

}  // namespace

std::string ToDebugString(const EncodableValue &value) {
  std::string out;
  Append(out, value);
  return out;
}

std::ostream &operator<<(std::ostream &out, const EncodableValue &value) {
  return out << ToDebugString(value);
}

}  // namespace corvane::embedder
