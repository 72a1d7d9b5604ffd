#pragma once

#include <string>

namespace corvane::api::demo {

// A TCP relay: every connection accepted on `listenAddress`:`listenPort` is joined to a new
// connection to `targetAddress`:`targetPort` made by this process, bytes copied both ways until
// either side closes. On the demo internet it sits on the device's loopback, where the
// application may speak plain HTTP to its control plane; its own connections take the device's
// routes, through the tunnel when one is up. Runs until the process ends; false (with `error`)
// when it cannot listen.
bool runRelay(const std::string &listenAddress, int listenPort, const std::string &targetAddress,
              int targetPort, std::string &error);

}  // namespace corvane::api::demo
