#pragma once

// The latency probes of the server list: one ping per server whose profile
// names a host, all at once, while no tunnel is up or being set up. A result is
// applied only while the batch it belongs to is the newest and probes are still
// allowed; anything later is dropped.

#include <QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/home/servers/ping_latency.h"
#include "client/app/home/servers/probe_endpoint.h"
#include "client/app/home/servers/server_list.h"
#include "client/app/home/servers/vpn_server.h"

namespace corvane::home {

// What the probes need of the controller that owns the server list.
struct LatencyProbeHost {
  // False while the state is connected, connecting, verifying or reconnecting,
  // and once the page is gone.
  std::function<bool()> probesAllowed;
  // The current server list (shared, not copied).
  std::function<ServerList()> servers;
  // Replaces the server list in one state update.
  std::function<void(std::vector<VpnServer>)> setServers;
};

class ServerLatencyProbes {
 public:
  ServerLatencyProbes(LatencyProbeHost host, std::shared_ptr<ProbeProcessRunner> runner,
                      MonotonicNow now = std::chrono::steady_clock::now);
  // Probes still running drop their results; their processes end at their limit.
  ~ServerLatencyProbes();

  ServerLatencyProbes(const ServerLatencyProbes &) = delete;
  ServerLatencyProbes &operator=(const ServerLatencyProbes &) = delete;

  // Starts a new batch (making every running probe stale) and returns at once.
  void start();

  // Makes every running probe stale; the snapshot reconciliation calls it when
  // the state becomes connecting, verifying or connected.
  void invalidate();

  int generation() const;

  // One probe: completes when its result has been applied or dropped.
  QCoro::Task<> probe(ProbeEndpoint endpoint, int generation, std::string profileId);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::home
