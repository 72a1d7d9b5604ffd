#pragma once

#include "client/app/api/control_plane/catalog/control_plane_json.h"

namespace corvane::api::demo {

// The demo control plane's documents: a small catalogue of five locations in five countries
// with WireGuard, AmneziaWG, OpenVPN and the sing-box and Xray protocols, and a short help
// centre. Fixed texts, so every run shows the same thing.
Json demoAccessSummary();
Json demoGuestBootstrap();
Json demoVisitor();
Json demoHelpCenter();

}  // namespace corvane::api::demo
