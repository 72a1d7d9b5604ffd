#pragma once

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"
#include "client/app/home/protocol_test/protocol_test_store.h"
#include "client/vpn_domain/vpn_profile.h"
#include "client/vpn_platform/vpn_network_path_snapshot.h"

namespace corvane::home {

// What the protocol-test context of one connect is made of, read from the controller.
struct ProtocolTestContextRequest {
  // The profile about to be connected.
  domain::VpnProfile profile;
  // The profile of the active server (the automatic choice under Auto), none without one.
  std::optional<domain::VpnProfile> activeServer;
  // ProtocolBenchmarks::testScope without account recovery.
  std::function<QCoro::Task<std::optional<std::string>>()> testScope;
  std::shared_ptr<const ProtocolTestStore> store;
  // ProtocolTestNetworkSession::testNetworkSession for the current path.
  std::function<std::optional<std::string>()> testNetworkSession;
  std::shared_ptr<api::CorvaneClock> clock = api::CorvaneClock::system();
};

// The facts a stored protocol test is tied to: the server it measured, the identity it was
// made for and the network it ran on.
struct ProtocolBenchmarks {
  static constexpr std::string_view kWifi = "wifi";
  static constexpr std::string_view kCellular = "cellular";
  static constexpr std::string_view kEthernet = "ethernet";
  static constexpr std::string_view kUnknown = "unknown";

  // The backend id of one exact server (its "backend-server-id" tag); none without a server,
  // for a location standing for a whole region, or when the tag is missing or not a number.
  static std::optional<std::int64_t> testServerId(const domain::VpnProfile *server);

  // The compact JSON text of [API environment, identity scope], under which reports are kept.
  static std::string testScopeText(std::string_view apiEnvironment, std::string_view identityScope);

  // The scope for the controller's current control plane: none without one, without an
  // identity scope, or when the control plane was replaced while the scope was looked up.
  // Errors of the lookup reach the caller.
  template <typename ControlPlane>
  static QCoro::Task<std::optional<std::string>> testScope(
      std::function<std::shared_ptr<ControlPlane>()> currentControlPlane,
      bool recoverMissingAccount = false) {
    std::shared_ptr<ControlPlane> asked = currentControlPlane();
    if (!asked) co_return std::nullopt;
    std::optional<std::string> identity =
        co_await asked->protocolTestIdentityScope(recoverMissingAccount);
    if (!identity || currentControlPlane() != asked) co_return std::nullopt;
    co_return testScopeText(asked->apiEnvironment(), *identity);
  }

  // "wifi", "cellular", "ethernet" or "unknown" for the path's interface type, in any case.
  static std::string testNetworkType(const std::optional<platform::VpnNetworkPathSnapshot> &path);

  // The path's network identity when the path is reachable and its type known; else none.
  static std::optional<std::string> confirmedTestNetworkIdentity(
      const std::optional<platform::VpnNetworkPathSnapshot> &path);

  // Either an empty map or {"preferred_pair": {"server_id", "protocol_id"}}: the fastest
  // protocol of a complete, fresh report measured on this server, for this identity, on this
  // network session, that the user let Auto use. Never fails.
  static QCoro::Task<api::Json> protocolTestContext(ProtocolTestContextRequest request);
};

// The local network session a protocol test belongs to. Lives in memory only, so every
// start of the application begins a new one.
class ProtocolTestNetworkSession {
 public:
  explicit ProtocolTestNetworkSession(
      std::shared_ptr<api::CorvaneClock> clock = api::CorvaneClock::system(),
      std::shared_ptr<api::CorvaneRandomSource> random = api::CorvaneRandomSource::system());

  // None without a confirmed network identity (nothing changes then); otherwise the session
  // id, made anew ("local-network" key) whenever the identity differs from the last one.
  std::optional<std::string> testNetworkSession(
      const std::optional<platform::VpnNetworkPathSnapshot> &path);

  // Forgets the session when, after an earlier path, the network became unreachable or
  // another network (identity, or a known interface type that changed).
  void handleNetworkPathChange(const std::optional<platform::VpnNetworkPathSnapshot> &previous,
                               const platform::VpnNetworkPathSnapshot &current);
  void forget();

  const std::optional<std::string> &testNetworkIdentity() const { return identity_; }
  const std::optional<std::string> &testNetworkSessionId() const { return sessionId_; }

 private:
  std::shared_ptr<api::CorvaneClock> clock_;
  std::shared_ptr<api::CorvaneRandomSource> random_;
  std::optional<std::string> identity_;
  std::optional<std::string> sessionId_;
};

}  // namespace corvane::home
