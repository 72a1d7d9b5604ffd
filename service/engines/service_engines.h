#pragma once

#include <memory>

#include "service/engines/kill_switch.h"
#include "service/engines/openvpn_engine.h"
#include "service/engines/sing_box_engine.h"
#include "service/engines/wireguard_engine.h"
#include "service/engines/xray_engine.h"

namespace corvane::service {

// The engines the manager drives. Shared, because a connection that outlives
// the stop wait may still hold them.
struct ServiceEngines {
  std::shared_ptr<WireGuardEngine> wireGuard;
  std::shared_ptr<OpenVpnEngine> openVpn;
  std::shared_ptr<SingBoxEngine> singBox;
  std::shared_ptr<XrayEngine> xray;
  std::shared_ptr<KillSwitch> killSwitch;
};

// Engines for a build that has none of them yet: every start fails with a
// text that says so, stops succeed and statuses report nothing running.
ServiceEngines MakeUnavailableEngines();

}  // namespace corvane::service
