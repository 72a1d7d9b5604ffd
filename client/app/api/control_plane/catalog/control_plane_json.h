#pragma once

// Lenient readers for the backend's JSON and the control plane's stored JSON.
//
// A missing key, a value of the wrong type or a blank text never throws while a
// document is mapped: it comes back as null (nullopt), an empty map or an empty
// list, and the caller applies its own default. None of these functions decodes
// text; they all work on an already decoded value.

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::api {

// Key order is part of the wire and stored forms, so every map is ordered.
using Json = nlohmann::ordered_json;

// A list of objects read out of a document. The entries refer into the document
// they were read from, so that document must outlive the list; copy an entry to
// change it.
using JsonMapList = std::vector<std::reference_wrapper<const Json>>;

// An instant in UTC.
using UtcDateTime = std::chrono::system_clock::time_point;

// References to each object of `objects` (which must outlive the list).
JsonMapList mapListOf(const std::vector<Json> &objects);
JsonMapList mapListOf(const std::vector<Json> &&objects) = delete;

// A shared empty object, for callers that need a map to point at.
const Json &emptyJsonMap();

// The member `key` of `object`, or a shared null when `object` is not an object
// or has no such key. Refers into `object`.
const Json &member(const Json &object, std::string_view key);
// The member `key` of `object`, or nullptr when `object` is not an object or
// has no such member.
const Json *findMember(const Json &object, std::string_view key);

// `value` itself when it is an object, otherwise an empty map. The result refers
// into `value` (or to a shared empty map): bind it to a copy to change it, and do
// not keep a reference to the result of a temporary.
const Json &asMap(const Json &value);

// A copy of `value` when it is an object, otherwise nullopt.
std::optional<Json> nullableMap(const Json &value);

// The object's "data" member when that is an object, otherwise the object itself.
// Refers into `object`, like asMap.
const Json &dataMap(const Json &object);

// The objects of an array, in order, skipping items of any other type; for an
// object whose "data" member is an array, the objects of that array; otherwise
// an empty list.
JsonMapList asMapList(const Json &value);
// asMapList's objects appended to `out`, for callers that reuse one list.
void appendMapList(JsonMapList &out, const Json &value);
void appendMapList(JsonMapList &out, const Json &&value) = delete;

// The member's value as trimmed text (numbers and truth values in their usual
// text form); nullopt when the key is missing, the value is null, an object or an
// array, or the text is blank.
std::optional<std::string> readString(const Json &object, std::string_view key);

// readString's text without a copy when the member is a JSON string: the view
// then points into the document, which must outlive it.
class JsonText {
 public:
  explicit JsonText(std::string_view borrowed) : view_(borrowed) {}
  explicit JsonText(std::string owned) : owned_(std::move(owned)), isOwned_(true) {}

  std::string_view view() const { return isOwned_ ? std::string_view(owned_) : view_; }
  std::string str() const { return std::string(view()); }
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  std::string_view view_;
  std::string owned_;
  bool isOwned_ = false;
};
std::optional<JsonText> readText(const Json &object, std::string_view key);
// The same for a value already fetched (a null value gives nullopt).
std::optional<JsonText> textIn(const Json &value);
std::optional<JsonText> readText(const Json &&object, std::string_view key) = delete;

// Trims white space from both ends (Unicode spaces and the byte-order mark too).
std::string_view trimmedText(std::string_view text);

// An integer member unchanged; any other value's text parsed as a decimal whole
// number (so 3.0 and "12.5" give nullopt and "42" gives 42).
std::optional<int64_t> readInt(const Json &object, std::string_view key);

// A boolean member unchanged; otherwise its trimmed, lower-cased text: "true" or
// "1" give true, "false" or "0" give false, anything else (a missing key
// included) nullopt.
std::optional<bool> readBool(const Json &object, std::string_view key);

// readString, then parsed as an ISO-8601 date or date-time and converted to UTC.
// A text without a zone designator is local time. nullopt when missing or
// unparsable.
std::optional<UtcDateTime> readDateTime(const Json &object, std::string_view key);

// The readers above that return references into their argument refuse
// temporaries, whose members would be gone before the result is used.
const Json &member(const Json &&object, std::string_view key) = delete;
const Json *findMember(const Json &&object, std::string_view key) = delete;
const Json &asMap(const Json &&value) = delete;
const Json &dataMap(const Json &&object) = delete;
JsonMapList asMapList(const Json &&value) = delete;

// The value-level forms behind the readers above, for values that are not
// members of an object (list items, already fetched members).
std::optional<std::string> textOf(const Json &value);
std::optional<int64_t> intOf(const Json &value);
std::optional<bool> boolOf(const Json &value);

// Parses an ISO-8601 date ("2024-05-01") or date-time ("2024-05-01T10:20:30.5Z",
// "2024-05-01 10:20+02:00", basic forms without separators too); a text without
// a zone designator is read as local time.
std::optional<UtcDateTime> parseIso8601DateTime(std::string_view text);

// A decimal whole number with an optional sign and surrounding white space;
// nullopt when the text is anything else or does not fit in 64 bits.
std::optional<int64_t> parseDecimalInteger(std::string_view text);

// ASCII letters lower- or upper-cased; other bytes unchanged.
std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);

}  // namespace corvane::api
