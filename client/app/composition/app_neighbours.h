#pragma once

// The rest of the page as the application has it, one small class per role: the views'
// prompts through the face, the catalogue with the public-address display and the latency
// probes, the session events, the protocol test's context and the app-icon badge. Built
// before the pieces they forward to, which are joined in afterwards.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "client/app/api/corvane_clock.h"
#include "client/app/home/home_neighbours.h"
#include "client/app/home/home_page_state.h"
#include "client/l10n/app_localizations.h"

namespace corvane::home {
class CatalogRefresh;
class HomeConnectionEvents;
class HomePageFace;
class ProtocolTestNetworkSession;
class ProtocolTestRun;
class ProtocolTestStore;
class PublicAddressDisplay;
class ServerLatencyProbes;
}  // namespace corvane::home

namespace corvane::app {

struct AppNeighbourPieces {
  std::shared_ptr<home::CatalogRefresh> catalog;
  std::shared_ptr<home::PublicAddressDisplay> publicAddress;
  std::shared_ptr<home::HomeConnectionEvents> events;
  std::shared_ptr<home::ServerLatencyProbes> probes;
  QPointer<home::HomePageFace> face;
  // The app-icon badge (the runner's channel); empty: no badge.
  std::function<void(home::ConnectionStateType)> setBadge;
  std::function<void()> clearBadge;
  // Where protocol-test reports are kept, and the local network session they belong to.
  std::shared_ptr<home::ProtocolTestStore> protocolTests;
  std::shared_ptr<home::ProtocolTestNetworkSession> networkSession;
  // The run over the page: the test tunnel's marker, network changes, start-up recovery.
  std::shared_ptr<home::ProtocolTestRun> protocolTestRun;
  std::shared_ptr<api::CorvaneClock> clock;
  // The active text set; empty: English.
  std::function<const l10n::AppLocalizations &()> texts;
};

// Prompts and dialogs through the face.
class AppPrompts final : public home::HomePrompts {
 public:
  void join(const AppNeighbourPieces &pieces);
  // The split-tunnel editor the views were last asked to open.
  const std::optional<home::SplitTunnelEditor> &splitTunnelEditor() const { return editor_; }

  void showMessage(const std::string &text) override;
  void routeToImportConfig(const std::string &text) override;
  std::string missingServerMessage(const home::HomePageState &page) override;
  QCoro::Task<std::optional<home::UnavailableProtocolAction>> showUnavailableProtocolDialog(
      bool offerChooseAnother) override;
  QCoro::Task<> openProtocolSelector() override;
  QCoro::Task<bool> showQuitDialog() override;
  void openSplitTunnelView(home::HomePageState &page, home::SplitTunnelEditor editor) override;
  std::string connectedUsingMessage(const std::string &protocolLabel) override;
  std::string protocolUnavailableMessage(const std::string &reason) override;

 private:
  const l10n::AppLocalizations &texts() const;

  QPointer<home::HomePageFace> face_;
  std::shared_ptr<home::CatalogRefresh> catalog_;
  std::function<const l10n::AppLocalizations &()> texts_;
  std::optional<home::SplitTunnelEditor> editor_;
};

// The session events and the heartbeat.
class AppTelemetry final : public home::HomeTelemetry {
 public:
  void join(const AppNeighbourPieces &pieces) { events_ = pieces.events; }

  void reportConnectionEvent(const std::string &profileId, const std::string &type,
                             std::optional<std::string> failureReason,
                             std::optional<std::int64_t> durationSeconds,
                             home::Json metadata) override;
  void startApiHeartbeat(home::HomePageState &page) override;
  void stopApiHeartbeat(home::HomePageState &page) override;
  void attachConnectionEventReporter(home::HomePageState &page,
                                     std::shared_ptr<api::ControlPlaneService> service) override;
  void clearConnectionEventQueue(home::HomePageState &page) override;
  void reportSessionEndOnShutdown(home::HomePageState &page) override;
  void detachConnectionEventReporter(home::HomePageState &page) override;

 private:
  std::shared_ptr<home::HomeConnectionEvents> events_;
};

// The catalogue refresh, the public-address display and the latency probes.
class AppCatalogue final : public home::HomeCatalogue {
 public:
  void join(const AppNeighbourPieces &pieces);

  void startCatalogRefresh(home::HomePageState &page) override;
  void refreshServerCatalogIfDue(home::HomePageState &page) override;
  void refreshBackendCatalog(home::HomePageState &page,
                             home::CatalogRefreshOptions options) override;
  void refreshOnForeground(home::HomePageState &page) override;
  void pausePublicIpLookup(home::HomePageState &page) override;
  void ensurePublicIpLookupForCurrentState(home::HomePageState &page) override;
  void startServerLatencyProbes(home::HomePageState &page) override;

 private:
  std::shared_ptr<home::CatalogRefresh> catalog_;
  std::shared_ptr<home::PublicAddressDisplay> publicAddress_;
  std::shared_ptr<home::ServerLatencyProbes> probes_;
};

// The protocol test's context for an Auto issue and its network session.
class AppProtocolTest final : public home::HomeProtocolTestHooks {
 public:
  void join(const AppNeighbourPieces &pieces);

  QCoro::Task<home::Json> protocolTestContext(home::HomePageState &page,
                                              domain::VpnProfile profile) override;
  QCoro::Task<> recordProtocolTestActiveProfile(std::string profileId) override;
  QCoro::Task<domain::VpnConnectionSnapshot> recoverAbandonedProtocolTest(
      home::HomePageState &page, domain::VpnConnectionSnapshot snapshot) override;
  void handleProtocolTestNetworkPathChange(
      home::HomePageState &page, const std::optional<platform::VpnNetworkPathSnapshot> &previous,
      const platform::VpnNetworkPathSnapshot &current) override;

 private:
  std::shared_ptr<home::ProtocolTestStore> store_;
  std::shared_ptr<home::ProtocolTestNetworkSession> networkSession_;
  std::shared_ptr<home::ProtocolTestRun> run_;
  std::shared_ptr<api::CorvaneClock> clock_;
};

// The app-icon badge through the runner's channel.
class AppBadge final : public home::HomeBadge {
 public:
  void join(const AppNeighbourPieces &pieces);

  void setAppIconBadge(home::ConnectionStateType state) override;
  void clearAppIconBadge() override;

 private:
  std::function<void(home::ConnectionStateType)> setBadge_;
  std::function<void()> clearBadge_;
};

// The application's neighbours of the page, one per role (protocol options keep the
// controller's own defaults).
struct AppNeighbours {
  std::shared_ptr<AppPrompts> prompts = std::make_shared<AppPrompts>();
  std::shared_ptr<AppTelemetry> telemetry = std::make_shared<AppTelemetry>();
  std::shared_ptr<AppCatalogue> catalogue = std::make_shared<AppCatalogue>();
  std::shared_ptr<AppProtocolTest> protocolTest = std::make_shared<AppProtocolTest>();
  std::shared_ptr<AppBadge> badge = std::make_shared<AppBadge>();

  // Gives the page every role.
  void giveTo(home::HomePageEnvironment &page) const;
  // Joins every role to the pieces built after the page.
  void join(const AppNeighbourPieces &pieces) const;
};

}  // namespace corvane::app
