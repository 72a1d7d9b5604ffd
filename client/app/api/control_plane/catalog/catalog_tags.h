#pragma once

// The tag vocabulary of catalogue profiles. A catalogue profile carries no
// configuration: everything the client knows about the location travels in its
// tags, each the key, a colon and the value (the bare tags carry no value).
// Readers that want one value take the first tag with the key; the keys marked
// "many" can occur more than once.

#include <string_view>

namespace corvane::api::catalog_tags {

// Bare tags.
inline constexpr std::string_view kBackend = "backend";
inline constexpr std::string_view kCategoryOnly = "backend-category-only";
inline constexpr std::string_view kRecommended = "backend-recommended";

// "server" or "region".
inline constexpr std::string_view kLocationKind = "backend-location-kind";
inline constexpr std::string_view kLocationKindServer = "server";
inline constexpr std::string_view kLocationKindRegion = "region";
// "manual" (exact server) or "auto" (location).
inline constexpr std::string_view kSelection = "backend-selection";

// Connect filters of a location, from its region's "connect_filters".
inline constexpr std::string_view kFilterSelectionMode = "backend-filter-selection-mode";
inline constexpr std::string_view kFilterRegionId = "backend-filter-region-id";
inline constexpr std::string_view kFilterRegionSlug = "backend-filter-region-slug";
inline constexpr std::string_view kFilterServerId = "backend-filter-server-id";
inline constexpr std::string_view kFilterServerSlug = "backend-filter-server-slug";
inline constexpr std::string_view kFilterServerCategoryId = "backend-filter-server-category-id";
inline constexpr std::string_view kFilterServerCategorySlug = "backend-filter-server-category-slug";
inline constexpr std::string_view kFilterProtocolId = "backend-filter-protocol-id";
inline constexpr std::string_view kFilterProtocolSlug = "backend-filter-protocol-slug";

inline constexpr std::string_view kServerId = "backend-server-id";
inline constexpr std::string_view kServerSlug = "backend-server-slug";
inline constexpr std::string_view kServerName = "backend-server-name";

inline constexpr std::string_view kRegionId = "backend-region-id";
inline constexpr std::string_view kRegionSlug = "backend-region-slug";
inline constexpr std::string_view kRegionName = "backend-region-name";
inline constexpr std::string_view kCountryName = "backend-country-name";
inline constexpr std::string_view kRegionCity = "backend-region-city";
inline constexpr std::string_view kRegionLabel = "backend-region-label";
inline constexpr std::string_view kLocationName = "backend-location-name";
inline constexpr std::string_view kServersCount = "backend-servers-count";
inline constexpr std::string_view kHealthyServersCount = "backend-healthy-servers-count";

inline constexpr std::string_view kDefaultProtocolId = "backend-default-protocol-id";
inline constexpr std::string_view kDefaultProtocolSlug = "backend-default-protocol-slug";
inline constexpr std::string_view kDefaultProtocolName = "backend-default-protocol-name";
inline constexpr std::string_view kDefaultProtocolCategory = "backend-default-protocol-category";
inline constexpr std::string_view kProtocolId = "backend-protocol-id";
inline constexpr std::string_view kProtocolSlug = "backend-protocol-slug";
// The default protocol's type: "protocol_type", else "config_format", else "singbox".
inline constexpr std::string_view kProtocolType = "backend-protocol-type";

// Many on locations.
inline constexpr std::string_view kGroupName = "backend-group-name";
inline constexpr std::string_view kGroupSlug = "backend-group-slug";
inline constexpr std::string_view kGroupId = "backend-group-id";

// Many; "true" or "false" for the first two.
inline constexpr std::string_view kCanConnect = "backend-can-connect";
inline constexpr std::string_view kGuestAllowed = "backend-guest-allowed";
inline constexpr std::string_view kAccessReason = "backend-access-reason";

// Many.
inline constexpr std::string_view kCategorySlug = "backend-category-slug";
inline constexpr std::string_view kCategoryName = "backend-category-name";
inline constexpr std::string_view kPrimaryCategorySlug = "backend-primary-category-slug";

// Many. The option's value is the URL-safe Base64 (with padding) of the compact
// JSON of one protocol object.
inline constexpr std::string_view kAvailableProtocolOption = "backend-available-protocol-option";
inline constexpr std::string_view kAvailableProtocolId = "backend-available-protocol-id";
inline constexpr std::string_view kAvailableProtocolSlug = "backend-available-protocol-slug";
inline constexpr std::string_view kAvailableProtocolType = "backend-available-protocol-type";
inline constexpr std::string_view kAvailableProtocolName = "backend-available-protocol-name";

}  // namespace corvane::api::catalog_tags
