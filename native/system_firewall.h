#pragma once

#include <memory>

#include "native/firewall_engine.h"

namespace corvane::native {

// The platform's own filtering engine. On Windows: the Windows Filtering Platform, loaded
// from the system folder; when it cannot be loaded, or does not run (Wine), every session
// it opens fails with the system's code, so the kill switch reports it as not installed.
// The Linux service builds its nftables engine itself, with its permitted programs' group.
std::shared_ptr<FirewallEngine> CreateSystemFirewallEngine();

}  // namespace corvane::native
