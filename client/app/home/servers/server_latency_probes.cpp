/*
 * Pings the hosts named by the listed profiles and writes the outcomes back into the server list.
 * A batch marks its servers as checking, then starts one coroutine per endpoint, each carrying the
 * generation number it was started under. When a ping ends, the coroutine compares that number
 * with the current one and drops its result if they differ. Running probes hold the shared State
 * weakly, so destroying the owner also makes them drop their results.
 */
#include "client/app/home/servers/server_latency_probes.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace corvane::home {

struct ServerLatencyProbes::State {
  LatencyProbeHost host;
  std::shared_ptr<ProbeProcessRunner> runner;
  MonotonicNow now;
  int generation = 0;
};

namespace {

QCoro::Task<> probeServer(std::weak_ptr<ServerLatencyProbes::State> weak,
                          std::shared_ptr<ProbeProcessRunner> runner, MonotonicNow now,
                          ProbeEndpoint endpoint, int generation, std::string profileId) {
  // No strong reference to the state is held across this wait; everything the ping needs was
  // passed in by value.
  const std::optional<int> latency =
      co_await measurePingLatency(std::move(runner), std::move(now), std::move(endpoint.host));

  std::shared_ptr<ServerLatencyProbes::State> state = weak.lock();
  if (!state || state->generation != generation || !state->host.probesAllowed()) co_return;

  // Copied only when the server is still listed.
  const ServerList listed = state->host.servers();
  // The list is read again after the wait, as other probes or the page may have replaced it
  // meanwhile.
  if (std::none_of(listed.begin(), listed.end(),
                   [&](const VpnServer &server) { return server.profile.id == profileId; })) {
    co_return;
  }
  std::vector<VpnServer> servers = listed.items();
  for (VpnServer &server : servers) {
    if (server.profile.id != profileId) continue;
    server = server.copyWith(
        latency ? ServerHealthStatus::online : ServerHealthStatus::pingUnavailable, latency);
  }
  state->host.setServers(std::move(servers));
}

}  // namespace

ServerLatencyProbes::ServerLatencyProbes(LatencyProbeHost host,
                                         std::shared_ptr<ProbeProcessRunner> runner,
                                         MonotonicNow now)
    : state_(std::make_shared<State>(State{std::move(host), std::move(runner), std::move(now)})) {}

ServerLatencyProbes::~ServerLatencyProbes() = default;

void ServerLatencyProbes::start() {
  // Raised before the check below, so a call made while probes are not allowed still makes the
  // running ones stale.
  const int generation = ++state_->generation;
  if (!state_->host.probesAllowed()) return;

  // A list with nothing to probe (a catalogue's locations name no host) is not copied.
  const ServerList listed = state_->host.servers();
  std::vector<std::pair<ProbeEndpoint, std::string>> probes;
  std::set<std::string> probed;
  for (const VpnServer &server : listed) {
    if (std::optional<ProbeEndpoint> endpoint = probeEndpointForProfile(server.profile)) {
      probes.emplace_back(std::move(*endpoint), server.profile.id);
      probed.insert(server.profile.id);
    }
  }
  if (probes.empty()) return;

  std::vector<VpnServer> servers = listed.items();
  for (VpnServer &server : servers) {
    if (probed.contains(server.profile.id)) {
      server = server.copyWith(ServerHealthStatus::checking, std::optional<int>());
    }
  }
  // Published before the probes start, so that a quick result is not overwritten by the checking
  // state.
  state_->host.setServers(std::move(servers));

  for (auto &[endpoint, profileId] : probes) {
    // The returned task is not kept: a QCoro task starts at once and runs on when its handle is
    // destroyed.
    probeServer(state_, state_->runner, state_->now, std::move(endpoint), generation,
                std::move(profileId));
  }
}

void ServerLatencyProbes::invalidate() {
  ++state_->generation;
}

int ServerLatencyProbes::generation() const {
  return state_->generation;
}

QCoro::Task<> ServerLatencyProbes::probe(ProbeEndpoint endpoint, int generation,
                                         std::string profileId) {
  // The caller supplies the generation; one that is not current when the ping ends means the
  // result is dropped.
  return probeServer(state_, state_->runner, state_->now, std::move(endpoint), generation,
                     std::move(profileId));
}

}  // namespace corvane::home
