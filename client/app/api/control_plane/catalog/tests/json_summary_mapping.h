#pragma once

// The access summary mapped straight from the ordered document, without the fast parser's
// records the catalogue maps every summary from: an independent oracle for the tests of
// that mapping, never for the product.

#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::api::testing {

std::vector<domain::VpnProfile> jsonSummaryProfiles(const Json &document);

}  // namespace corvane::api::testing
