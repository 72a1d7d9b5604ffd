#pragma once

#include <string>

#include "plugin/config/connect_profile.h"

namespace corvane::plugin {

// Checks that an issued Xray document brings what the tunnel service relies
// on (a TUN inbound first, and outbounds) and passes it on trimmed, otherwise
// unchanged. On success sets `config` and `summary`; on failure sets `error`.
bool ValidateXrayServiceConfig(const ConnectProfile &profile, std::string &config,
                               std::string &summary, std::string &error);

}  // namespace corvane::plugin
