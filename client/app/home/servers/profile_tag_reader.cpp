/*
 * Looks up "key:value" tags by a linear scan of a profile's tags, with one shared helper deciding
 * whether a tag belongs to a key.
 */
#include "client/app/home/servers/profile_tag_reader.h"

namespace corvane::home {
namespace {

// The value of a "key:value" tag, or none when the tag has another key.
std::optional<std::string_view> valueOf(std::string_view tag, std::string_view key) {
  // The size check comes first so that tag[key.size()] stays in range. For key "city", "city:Oslo"
  // gives "Oslo" and "city:" an empty value, while "city" and "cityname:x" give none.
  if (tag.size() <= key.size() || !tag.starts_with(key) || tag[key.size()] != ':') {
    return std::nullopt;
  }
  return tag.substr(key.size() + 1);
}

}  // namespace

std::optional<std::string> tagValue(const domain::VpnProfile &profile, std::string_view key) {
  if (std::optional<std::string_view> value = tagView(profile, key)) return std::string(*value);
  return std::nullopt;
}

std::optional<std::string_view> tagView(const domain::VpnProfile &profile, std::string_view key) {
  for (std::string_view tag : profile.tags) {
    // The first match ends the search even when its value is empty.
    if (std::optional<std::string_view> value = valueOf(tag, key)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> profileTagValues(const domain::VpnProfile &profile, std::string_view key) {
  std::vector<std::string> values;
  for (std::string_view tag : profile.tags) {
    std::optional<std::string_view> value = valueOf(tag, key);
    // Unlike tagView, this skips empty values and goes on.
    if (value && !value->empty()) values.emplace_back(*value);
  }
  return values;
}

bool hasProfileTag(const domain::VpnProfile &profile, std::string_view tag) {
  for (std::string_view candidate : profile.tags) {
    if (candidate == tag) return true;
  }
  return false;
}

}  // namespace corvane::home
