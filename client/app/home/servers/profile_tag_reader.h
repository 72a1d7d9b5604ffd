#pragma once

// Readers of the backend metadata that catalogue profiles carry in their tags:
// each tag is a key, a colon and a value, and a few markers are bare tags.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/vpn_domain/vpn_profile.h"

namespace corvane::home {

// The text after the first tag that starts with "key:" (possibly empty), or none.
std::optional<std::string> tagValue(const domain::VpnProfile &profile, std::string_view key);

// The same, as a view into the profile's tags (valid while the profile is unchanged).
std::optional<std::string_view> tagView(const domain::VpnProfile &profile, std::string_view key);

// The non-empty texts after every tag that starts with "key:", in tag order.
std::vector<std::string> profileTagValues(const domain::VpnProfile &profile, std::string_view key);

// Whether the profile carries the bare tag exactly as written.
bool hasProfileTag(const domain::VpnProfile &profile, std::string_view tag);

}  // namespace corvane::home
