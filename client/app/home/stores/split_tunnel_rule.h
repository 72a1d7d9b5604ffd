#pragma once

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/api/corvane_clock.h"
#include "client/app/home/stores/host_address_resolver.h"

namespace corvane::home {

// A route "a.b.c.d/p" with the host bits cleared, or none for anything else. The prefix
// length is 1 to 32 (32 when absent); 0 is refused, so no rule can take the default route.
std::optional<std::string> normalizeIpv4Route(std::string_view text);

// A name resolution for a host-name rule that failed, timed out or had no valid name.
class SplitTunnelResolveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One destination whose IPv4 traffic bypasses the tunnel: an address, a network, or a host
// name with the addresses it resolved to.
struct SplitTunnelRule {
  static constexpr std::size_t kMaxRules = 32;
  static constexpr std::size_t kMaxRoutes = 128;
  static constexpr std::size_t kMaxHostNameLength = 253;
  static constexpr std::chrono::seconds kResolveTimeout{8};

  // The normalised host name, the single address without "/32", or the normalised network.
  std::string label;
  // One route for an address or network; the sorted unique "/32" routes of a host name.
  std::vector<std::string> routes;

  static std::optional<SplitTunnelRule> ip(std::string_view text);
  // None when the name is not a valid host name; addresses that are not single IPv4
  // addresses are skipped, so the routes may be empty.
  static std::optional<SplitTunnelRule> hostname(std::string_view text,
                                                 const std::vector<std::string> &addresses);

  // The rule's label looked up afresh, within 8 seconds. Raises SplitTunnelResolveError. A
  // name without IPv4 addresses gives a rule without routes, which the caller must refuse.
  static QCoro::Task<SplitTunnelRule> resolve(SplitTunnelRule rule,
                                              std::shared_ptr<HostAddressResolver> resolver,
                                              std::shared_ptr<api::CorvaneClock> clock);

  // The stored form: a JSON array of {"label", "routes"} objects in rule order.
  static std::string encode(const std::vector<SplitTunnelRule> &rules);
  // Every stored rule, or none at all when any entry or limit is broken.
  static std::vector<SplitTunnelRule> decode(const std::optional<std::string> &text);

  // The routes of all rules in first-seen order, each route text once: the IPv4 routes a
  // connect excludes from the tunnel.
  static std::vector<std::string> connectionRoutes(const std::vector<SplitTunnelRule> &rules);

  bool operator==(const SplitTunnelRule &other) const = default;
};

}  // namespace corvane::home
