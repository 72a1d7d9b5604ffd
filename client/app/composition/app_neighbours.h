#pragma once

// The rest of the page as the application has it: the views' prompts through the face, the
// catalogue and the latency probes, the public-address display, the session events and the
// app-icon badge. Built before the pieces it forwards to, which are joined in afterwards.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "client/app/api/corvane_clock.h"
#include "client/app/home/home_neighbours.h"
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

class AppNeighbours final : public home::HomeNeighbours {
 public:
  void join(AppNeighbourPieces pieces) { pieces_ = std::move(pieces); }
  const AppNeighbourPieces &pieces() const { return pieces_; }
  // The split-tunnel editor the views were last asked to open.
  const std::optional<home::SplitTunnelEditor> &splitTunnelEditor() const { return editor_; }

  void showMessage(const std::string &text) override;
  void routeToImportConfig(const std::string &text) override;
  std::string missingServerMessage(const home::HomePageState &page) override;
  QCoro::Task<std::optional<home::UnavailableProtocolAction>> showUnavailableProtocolDialog(
      bool offerChooseAnother) override;
  QCoro::Task<> openProtocolSelector() override;
  QCoro::Task<bool> showQuitDialog() override;

  QCoro::Task<home::Json> protocolTestContext(home::HomePageState &page,
                                              domain::VpnProfile profile) override;
  QCoro::Task<> recordProtocolTestActiveProfile(std::string profileId) override;
  QCoro::Task<domain::VpnConnectionSnapshot> recoverAbandonedProtocolTest(
      home::HomePageState &page, domain::VpnConnectionSnapshot snapshot) override;
  void handleProtocolTestNetworkPathChange(
      home::HomePageState &page, const std::optional<platform::VpnNetworkPathSnapshot> &previous,
      const platform::VpnNetworkPathSnapshot &current) override;
  void refreshOnForeground(home::HomePageState &page) override;
  void startCatalogRefresh(home::HomePageState &page) override;
  void refreshServerCatalogIfDue(home::HomePageState &page) override;
  void refreshBackendCatalog(home::HomePageState &page,
                             home::CatalogRefreshOptions options) override;
  void openSplitTunnelView(home::HomePageState &page, home::SplitTunnelEditor editor) override;
  void setAppIconBadge(home::ConnectionStateType state) override;
  void clearAppIconBadge() override;

  void pausePublicIpLookup(home::HomePageState &page) override;
  void ensurePublicIpLookupForCurrentState(home::HomePageState &page) override;
  void startServerLatencyProbes(home::HomePageState &page) override;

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
  AppNeighbourPieces pieces_;
  std::optional<home::SplitTunnelEditor> editor_;
};

}  // namespace corvane::app
