/*
 * Reads scalars, maps, lists and instants out of decoded JSON values, giving nullopt or a shared
 * empty value where the input does not fit. Keyed lookups go through findMember, and the readers
 * built on it pass the value found to the value-level forms, which trim text before parsing it.
 * Dates take a longer path: parseIso8601DateTime fills a WallClock, then either applies the zone
 * offset itself or hands the clock to fromLocal, and both routes end in instantAt. The only state
 * kept here is a constant empty object and a constant null, handed out by reference.
 */
#include "client/app/api/control_plane/catalog/control_plane_json.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <limits>

#include "client/vpn_domain/whitespace.h"

namespace corvane::api {

// A member that holds JSON null still gives a non-null pointer; nullptr means the key is absent or
// `object` is not an object.
const Json *findMember(const Json &object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // A linear scan like the ordered map's own find, but telling keys apart by
  // length and first character before comparing them whole: most lookups miss
  // several keys of the same length first.
  for (const auto &[name, value] : object.get_ref<const Json::object_t &>()) {
    if (name.size() != key.size()) continue;
    // Sizes are equal here, so an empty key matches an empty name at once; testing that first
    // keeps key[0] from reading an empty view.
    if (key.empty() ||
        (name[0] == key[0] && std::memcmp(name.data(), key.data(), key.size()) == 0)) {
      return &value;
    }
  }
  return nullptr;
}

namespace {

// Reads a fixed number of digits at `pos`, advancing it.
bool readDigits(std::string_view text, size_t &pos, size_t count, int &out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Written only after every digit has been accepted, so a failed call leaves `pos` and `out` as
  // they were.
  pos += count;
  out = value;
  return true;
}

// False at or past the end of the text, so callers may probe ahead without a bounds check.
bool isDigit(std::string_view text, size_t pos) {
  return pos < text.size() && text[pos] >= '0' && text[pos] <= '9';
}

bool skipIf(std::string_view text, size_t &pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// The date and time as written, before any zone is applied; a date alone leaves the time at
// midnight. Ranges are checked by parseIso8601DateTime before either conversion.
struct WallClock {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::chrono::nanoseconds fraction{0};
};

// The instant `sinceEpoch` plus `fraction`, when the clock's type can hold it: it
// counts nanoseconds in 64 bits, about 292 years either side of 1970, and a
// conversion past that would overflow.
std::optional<UtcDateTime> instantAt(std::chrono::seconds sinceEpoch,
                                     std::chrono::nanoseconds fraction) {
  using namespace std::chrono;
  // The one-second margin leaves room for the fraction added below. With nanoseconds in 64 bits
  // the maximum is 9223372036 whole seconds, so the limit is 9223372035.
  constexpr seconds limit = duration_cast<seconds>(UtcDateTime::duration::max()) - seconds(1);
  if (sinceEpoch > limit || sinceEpoch < -limit) return std::nullopt;
  return UtcDateTime(duration_cast<UtcDateTime::duration>(sinceEpoch) +
                     duration_cast<UtcDateTime::duration>(fraction));
}

std::optional<UtcDateTime> fromLocal(const WallClock &wall) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so May 2024 becomes 124 and 4.
  tm.tm_year = wall.year - 1900;
  tm.tm_mon = wall.month - 1;
  tm.tm_mday = wall.day;
  tm.tm_hour = wall.hour;
  tm.tm_min = wall.minute;
  tm.tm_sec = wall.second;
  // A negative value makes mktime work out whether daylight saving applies on that date; 0 would
  // declare standard time and could shift summer times.
  tm.tm_isdst = -1;
  // mktime fills in the weekday only when it succeeds; -1 is also a valid instant.
  tm.tm_wday = -1;
  std::time_t seconds = std::mktime(&tm);
  if (tm.tm_wday < 0) return std::nullopt;
  return instantAt(std::chrono::seconds(seconds), wall.fraction);
}

}  // namespace

// Stores references without copying and, unlike appendMapList, does not filter out elements that
// are not objects.
JsonMapList mapListOf(const std::vector<Json> &objects) {
  return JsonMapList(objects.begin(), objects.end());
}

const Json &emptyJsonMap() {
  static const Json empty = Json::object();
  return empty;
}

// A missing key and an explicit null look the same to the caller; use findMember where the
// difference matters.
const Json &member(const Json &object, std::string_view key) {
  static const Json null;
  const Json *value = findMember(object, key);
  return value == nullptr ? null : *value;
}

const Json &asMap(const Json &value) {
  return value.is_object() ? value : emptyJsonMap();
}

std::optional<Json> nullableMap(const Json &value) {
  if (!value.is_object()) return std::nullopt;
  return value;
}

const Json &dataMap(const Json &object) {
  const Json *data = findMember(object, "data");
  return data != nullptr && data->is_object() ? *data : object;
}

void appendMapList(JsonMapList &out, const Json &value) {
  const Json *array = &value;
  if (value.is_object()) {
    // Only one level is unwrapped: {"data": [{}]} yields one entry, while {"data": {}} fails the
    // array test below and adds nothing.
    array = findMember(value, "data");
    if (array == nullptr) return;
  }
  if (!array->is_array()) return;
  for (const Json &item : *array) {
    // `item` must stay a reference to the array's own element: the list stores its address, and a
    // loop copy would leave it dangling.
    if (item.is_object()) out.emplace_back(item);
  }
}

JsonMapList asMapList(const Json &value) {
  JsonMapList result;
  appendMapList(result, value);
  return result;
}

// Strings come back untrimmed and may be blank; textIn is the form that turns blank text into
// nullopt.
std::optional<std::string> textOf(const Json &value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get_ref<const std::string &>();
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case Json::value_t::number_float:
      return value.dump();
    default:
      return std::nullopt;
  }
}

std::optional<int64_t> intOf(const Json &value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return value.get<int64_t>();
    case Json::value_t::number_unsigned: {
      uint64_t unsignedValue = value.get<uint64_t>();
      // Checked before the cast, since 9223372036854775808 and above would come out negative.
      if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<int64_t>(unsignedValue);
    }
    case Json::value_t::string:
      return parseDecimalInteger(value.get_ref<const std::string &>());
    default:
      // A fractional number's text ("3.0"), a truth value's text and null never
      // parse as a whole number.
      return std::nullopt;
  }
}

std::optional<bool> boolOf(const Json &value) {
  if (value.is_boolean()) return value.get<bool>();
  // Numbers are judged by their text, so 1 is true and 0 is false, while 2 and 1.0 give nullopt.
  std::optional<std::string> text = textOf(value);
  if (!text) return std::nullopt;
  std::string lowered = toLowerAscii(trimmedText(*text));
  if (lowered == "true" || lowered == "1") return true;
  if (lowered == "false" || lowered == "0") return false;
  return std::nullopt;
}

std::string_view trimmedText(std::string_view text) {
  // Most backend texts start and end with a visible ASCII character.
  if (!text.empty() && static_cast<unsigned char>(text.front()) > 0x20 &&
      static_cast<unsigned char>(text.front()) < 0x80 &&
      static_cast<unsigned char>(text.back()) > 0x20 &&
      static_cast<unsigned char>(text.back()) < 0x80) {
    return text;
  }
  // Reached for empty text, or when either end is a space, a control byte or a non-ASCII byte that
  // may belong to a Unicode space.
  return domain::trimWhitespace(text);
}

std::optional<JsonText> textIn(const Json &value) {
  if (value.is_string()) {
    std::string_view text = trimmedText(value.get_ref<const std::string &>());
    if (text.empty()) return std::nullopt;
    return JsonText(text);
  }
  std::optional<std::string> text = textOf(value);
  if (!text) return std::nullopt;
  // The text was formatted into a local string, so the result has to own it; a borrowed view would
  // dangle on return.
  return JsonText(std::move(*text));
}

std::optional<JsonText> readText(const Json &object, std::string_view key) {
  const Json *value = findMember(object, key);
  return value == nullptr ? std::nullopt : textIn(*value);
}

std::optional<std::string> readString(const Json &object, std::string_view key) {
  std::optional<JsonText> text = readText(object, key);
  if (!text) return std::nullopt;
  return text->str();
}

std::optional<int64_t> readInt(const Json &object, std::string_view key) {
  const Json *value = findMember(object, key);
  return value == nullptr ? std::nullopt : intOf(*value);
}

std::optional<bool> readBool(const Json &object, std::string_view key) {
  const Json *value = findMember(object, key);
  return value == nullptr ? std::nullopt : boolOf(*value);
}

std::optional<UtcDateTime> readDateTime(const Json &object, std::string_view key) {
  // Numbers pass through their text too, so the JSON number 20240501 reads as 1 May 2024 at local
  // midnight.
  std::optional<std::string> text = readString(object, key);
  return text ? parseIso8601DateTime(*text) : std::nullopt;
}

std::optional<int64_t> parseDecimalInteger(std::string_view text) {
  text = trimmedText(text);
  // std::from_chars accepts a minus but no plus, so the plus is removed first; without the check
  // that follows, "+-5" would then parse as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first non-digit without an error, so "12.5" is caught by the end test; a
  // value too large for 64 bits is caught by the error code.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<UtcDateTime> parseIso8601DateTime(std::string_view text) {
  using namespace std::chrono;
  text = trimmedText(text);
  size_t pos = 0;
  WallClock wall;

  bool negativeYear = false;
  if (skipIf(text, pos, '-')) {
    negativeYear = true;
  } else {
    skipIf(text, pos, '+');
  }
  size_t yearDigits = 0;
  while (isDigit(text, pos + yearDigits)) ++yearDigits;
  // A basic-form date runs the year into the month and day ("20240501").
  if (yearDigits >= 8) yearDigits -= 4;
  // A run of 8, 9 or 10 digits has been cut to a year of 4, 5 or 6; runs of 7, or of 11 and more,
  // are refused here.
  if (yearDigits < 4 || yearDigits > 6 || !readDigits(text, pos, yearDigits, wall.year)) {
    return std::nullopt;
  }
  if (negativeYear) wall.year = -wall.year;
  // Each separator is optional on its own, so "2024-0501" is accepted as well as the pure forms.
  skipIf(text, pos, '-');
  if (!readDigits(text, pos, 2, wall.month)) return std::nullopt;
  skipIf(text, pos, '-');
  if (!readDigits(text, pos, 2, wall.day)) return std::nullopt;

  bool hasZone = false;
  minutes offset{0};
  if (pos < text.size()) {
    // A zone may only follow a time, so "2024-05-01Z" is refused.
    if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
    ++pos;
    if (!readDigits(text, pos, 2, wall.hour)) return std::nullopt;
    // Remembers a separator just consumed so that a dangling one is refused: "10" and "10:20"
    // pass, "10:" and "10:20:" do not.
    bool colon = skipIf(text, pos, ':');
    if (isDigit(text, pos)) {
      if (!readDigits(text, pos, 2, wall.minute)) return std::nullopt;
      colon = skipIf(text, pos, ':');
      if (isDigit(text, pos)) {
        if (!readDigits(text, pos, 2, wall.second)) return std::nullopt;
        if (skipIf(text, pos, '.') || skipIf(text, pos, ',')) {
          if (!isDigit(text, pos)) return std::nullopt;
          int64_t nanos = 0;
          int digits = 0;
          // Digits past the ninth are consumed but dropped. For ".5" this loop leaves 5 with one
          // digit counted, and the next scales it by ten eight times to 500000000.
          for (; isDigit(text, pos); ++pos, ++digits) {
            if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
          }
          for (; digits < 9; ++digits) nanos *= 10;
          wall.fraction = nanoseconds(nanos);
        }
      } else if (colon) {
        return std::nullopt;
      }
    } else if (colon) {
      return std::nullopt;
    }

    if (pos < text.size()) {
      skipIf(text, pos, ' ');
      if (skipIf(text, pos, 'Z') || skipIf(text, pos, 'z')) {
        hasZone = true;
      } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        bool negative = text[pos] == '-';
        ++pos;
        int offsetHours = 0;
        int offsetMinutes = 0;
        if (!readDigits(text, pos, 2, offsetHours)) return std::nullopt;
        bool offsetColon = skipIf(text, pos, ':');
        if (isDigit(text, pos)) {
          if (!readDigits(text, pos, 2, offsetMinutes)) return std::nullopt;
        } else if (offsetColon) {
          return std::nullopt;
        }
        if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        offset = hours(offsetHours) + minutes(offsetMinutes);
        // The sign covers hours and minutes together: "-05:30" is minus 330 minutes.
        if (negative) offset = -offset;
        hasZone = true;
      }
      // Leftover text fails the whole parse, which is how an unknown zone such as "10:20 CET" is
      // refused.
      if (pos != text.size()) return std::nullopt;
    }
  }

  year_month_day date{year(wall.year), month(static_cast<unsigned>(wall.month)),
                      day(static_cast<unsigned>(wall.day))};
  // Has to precede both conversions: mktime would roll 2023-02-29 over to 1 March instead of
  // failing. Second 60 and hour 24 are refused too.
  if (!date.ok() || wall.hour > 23 || wall.minute > 59 || wall.second > 59) {
    return std::nullopt;
  }
  if (!hasZone) return fromLocal(wall);
  // The offset is how far the written time runs ahead of UTC, so it is subtracted: 10:20+02:00
  // becomes 08:20 UTC.
  const seconds sinceEpoch = duration_cast<seconds>(sys_days(date).time_since_epoch()) +
                             hours(wall.hour) + minutes(wall.minute) + seconds(wall.second) -
                             offset;
  return instantAt(sinceEpoch, wall.fraction);
}

// Compares byte ranges instead of calling the C library, so the locale plays no part and
// multi-byte UTF-8 characters stay intact.
std::string toLowerAscii(std::string_view text) {
  std::string result(text);
  for (char &c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string toUpperAscii(std::string_view text) {
  std::string result(text);
  for (char &c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace corvane::api
