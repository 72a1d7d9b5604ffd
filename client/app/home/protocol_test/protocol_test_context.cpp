/*
 * Decides whether a stored protocol test may steer the next connect, and ties such a test to a
 * server, an identity scope and a network. protocolTestContext checks these in turn and names a
 * preferred pair only when all of them fit; otherwise its answer is an empty object. The network
 * part rests on ProtocolTestNetworkSession, which keeps one session id for as long as the
 * confirmed network identity stays the same and forgets it when the path changes.
 */
#include "client/app/home/protocol_test/protocol_test_context.h"

#include <exception>
#include <utility>
#include <vector>

#include "client/app/api/corvane_idempotency_key.h"
#include "client/app/storage/preference_store.h"

namespace corvane::home {
namespace {

// The text after "key:" of the first tag that starts with it.
std::optional<std::string> tagValue(const domain::VpnProfile &profile, std::string_view key) {
  for (std::string_view tag : profile.tags) {
    // The length check comes first so that the index is valid, and the colon must follow the key
    // directly: for "backend-server-id", the tag "backend-server-id:42" gives "42", while
    // "backend-server-ids:42" does not match.
    if (tag.size() > key.size() && tag.starts_with(key) && tag[key.size()] == ':') {
      return std::string(tag.substr(key.size() + 1));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> ProtocolBenchmarks::testServerId(const domain::VpnProfile *server) {
  if (server == nullptr) return std::nullopt;
  if (tagValue(*server, "backend-location-kind") == "region") return std::nullopt;
  const std::optional<std::string> id = tagValue(*server, "backend-server-id");
  if (!id) return std::nullopt;
  return api::parseDecimalInteger(*id);
}

std::string ProtocolBenchmarks::testScopeText(std::string_view apiEnvironment,
                                              std::string_view identityScope) {
  // An array keeps the boundary between the two parts: "a" with "b,c" and "a,b" with "c" give
  // different texts, which plain joining with a comma would not.
  api::Json scope = api::Json::array();
  scope.push_back(std::string(apiEnvironment));
  scope.push_back(std::string(identityScope));
  return storage::jsonText(scope);
}

std::string ProtocolBenchmarks::testNetworkType(
    const std::optional<platform::VpnNetworkPathSnapshot> &path) {
  if (!path) return std::string(kUnknown);
  // Lowered first, so "Wi-Fi" and "WLAN" both become wifi. A name not listed here counts as
  // unknown, and confirmedTestNetworkIdentity then refuses the path.
  const std::string type = api::toLowerAscii(path->interfaceType);
  if (type == "wifi" || type == "wi-fi" || type == "wlan") return std::string(kWifi);
  if (type == "cellular" || type == "mobile") return std::string(kCellular);
  if (type == "wired" || type == "ethernet" || type == "wiredethernet") {
    return std::string(kEthernet);
  }
  return std::string(kUnknown);
}

std::optional<std::string> ProtocolBenchmarks::confirmedTestNetworkIdentity(
    const std::optional<platform::VpnNetworkPathSnapshot> &path) {
  if (!path || !path->isReachable || testNetworkType(path) == kUnknown) return std::nullopt;
  return path->networkIdentity;
}

QCoro::Task<api::Json> ProtocolBenchmarks::protocolTestContext(ProtocolTestContextRequest request) {
  api::Json context = api::Json::object();
  // A test speaks only for the server it measured, so a profile other than the active server's
  // gets no preference.
  if (!request.activeServer || request.activeServer->id != request.profile.id) co_return context;
  const std::optional<std::int64_t> serverId = testServerId(&*request.activeServer);
  if (!serverId) co_return context;
  try {
    const std::optional<std::string> scope = co_await request.testScope();
    if (!scope || !request.store) co_return context;
    const std::optional<ProtocolTestReport> report = request.store->load(*scope, *serverId);
    // All of these must hold: a partial, outdated or not released report is treated like none.
    if (!report || !report->isComplete || !report->useInAuto ||
        !report->isFresh(request.clock->now())) {
      co_return context;
    }
    const std::optional<std::string> session =
        request.testNetworkSession ? request.testNetworkSession() : std::nullopt;
    const std::vector<ProtocolTestResult> ranked = report->rankedBySpeed();
    // A session is required before the comparison, so a network that cannot be confirmed never
    // matches a report. If the ranking starts with protocol 3, the pair names this server and
    // protocol 3.
    if (session && !ranked.empty() && session == report->networkSession) {
      context["preferred_pair"] = {{"server_id", *serverId},
                                   {"protocol_id", ranked.front().protocolId}};
    }
  } catch (const std::exception &) {
    // The context only steers the backend's choice: without one the connect goes on as usual.
  }
  co_return context;
}

ProtocolTestNetworkSession::ProtocolTestNetworkSession(
    std::shared_ptr<api::CorvaneClock> clock, std::shared_ptr<api::CorvaneRandomSource> random)
    : clock_(std::move(clock)), random_(std::move(random)) {}

std::optional<std::string> ProtocolTestNetworkSession::testNetworkSession(
    const std::optional<platform::VpnNetworkPathSnapshot> &path) {
  const std::optional<std::string> identity =
      ProtocolBenchmarks::confirmedTestNetworkIdentity(path);
  if (!identity) return std::nullopt;
  // After forget() the stored identity is empty and differs from any confirmed one, so a new id is
  // made. Going from network A to B and back to A therefore gives three ids; asking twice on A
  // gives the same one.
  if (identity != identity_) {
    identity_ = identity;
    sessionId_ = api::CorvaneIdempotencyKey::create("local-network", *clock_, *random_);
  }
  return sessionId_;
}

void ProtocolTestNetworkSession::handleNetworkPathChange(
    const std::optional<platform::VpnNetworkPathSnapshot> &previous,
    const platform::VpnNetworkPathSnapshot &current) {
  if (!previous) return;
  // A change to or from "unknown" does not count: "wifi" to "cellular" ends the session, "wifi" to
  // "unknown" with the same identity keeps it.
  const bool typeChanged = previous->interfaceType != current.interfaceType &&
                           previous->interfaceType != ProtocolBenchmarks::kUnknown &&
                           current.interfaceType != ProtocolBenchmarks::kUnknown;
  if (!current.isReachable || previous->networkIdentity != current.networkIdentity || typeChanged) {
    forget();
  }
}

// Both go together. If the identity stayed, testNetworkSession would see no change and return the
// emptied id.
void ProtocolTestNetworkSession::forget() {
  identity_.reset();
  sessionId_.reset();
}

}  // namespace corvane::home
