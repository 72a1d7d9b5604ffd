#include "client/app/composition/app_neighbours.h"

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/home/catalog_refresh/catalog_refresh.h"
#include "client/app/home/events/home_connection_events.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"
#include "client/app/home/protocol_test/protocol_test_context.h"
#include "client/app/home/protocol_test/protocol_test_run.h"
#include "client/app/home/protocol_test/protocol_test_store.h"
#include "client/app/home/public_address/public_address_display.h"
#include "client/app/home/servers/server_latency_probes.h"
#include "client/l10n/app_localizations_delegate.h"

namespace corvane::app {

using home::ConnectionStateType;
using home::HomePageState;

namespace {

QCoro::Task<> refreshAfterForeground(std::shared_ptr<HomePageState> page,
                                     std::shared_ptr<home::CatalogRefresh> catalog) {
  const ConnectionStateType state = page->connectionState;
  const bool sessionActive =
      page->connectionActionInFlight || page->wantsVpnConnected ||
      state == ConnectionStateType::connecting || state == ConnectionStateType::verifying ||
      state == ConnectionStateType::connected || state == ConnectionStateType::reconnecting;
  if (std::shared_ptr<api::ControlPlaneService> service = page->controlPlaneService) {
    if (sessionActive) {
      page->addDiagnosticLog(
          "debug",
          "Skipping /client/bootstrap-config (foreground); VPN session is active or connecting.");
    } else {
      try {
        co_await service->refreshBootstrapConfigIfNeeded("foreground");
      } catch (...) {
        page->addDiagnosticLog("warn", "Foreground API address refresh failed: " +
                                           home::errorTypeName(std::current_exception()) + ".");
      }
    }
  }
  if (!page->mounted() || !catalog) co_return;
  if (page->signedIn && !catalog->accountAccessLoaded) {
    co_await catalog->refreshAccessAfterAuthentication(catalog->currentSource());
  } else {
    catalog->refreshServerCatalogIfDue();
  }
}

}  // namespace

void AppNeighbours::showMessage(const std::string &text) {
  if (pieces_.face) pieces_.face->showMessage(text);
}

void AppNeighbours::routeToImportConfig(const std::string &text) {
  if (pieces_.face) pieces_.face->page().closeServerPicker();
  showMessage(text);
}

std::string AppNeighbours::missingServerMessage(const HomePageState &page) {
  const l10n::AppLocalizations &texts = pieces_.texts ? pieces_.texts() : l10n::englishStrings();
  if (!page.servers.empty()) return std::string(texts.chooseVpnLocationToConnect());
  const home::ServerCatalogStatus status =
      pieces_.catalog ? pieces_.catalog->shownCatalogStatus() : home::ServerCatalogStatus::ready;
  switch (status) {
    case home::ServerCatalogStatus::loading:
      return std::string(texts.loadingLocations());
    case home::ServerCatalogStatus::unavailable:
      return std::string(texts.couldNotLoadServers());
    case home::ServerCatalogStatus::ready:
      break;
  }
  return std::string(texts.noLocationsAvailable());
}

QCoro::Task<std::optional<home::UnavailableProtocolAction>>
AppNeighbours::showUnavailableProtocolDialog(bool offerChooseAnother) {
  QPointer<home::HomePageFace> face = pieces_.face;
  if (!face) co_return std::nullopt;
  co_return co_await face->askUnavailableProtocol(offerChooseAnother);
}

QCoro::Task<> AppNeighbours::openProtocolSelector() {
  QPointer<home::HomePageFace> face = pieces_.face;
  if (!face) co_return;
  co_await face->showProtocolPicker();
}

QCoro::Task<bool> AppNeighbours::showQuitDialog() {
  QPointer<home::HomePageFace> face = pieces_.face;
  if (!face) co_return false;
  co_return co_await face->askQuit();
}

QCoro::Task<home::Json> AppNeighbours::protocolTestContext(HomePageState &page,
                                                           domain::VpnProfile profile) {
  if (!pieces_.protocolTests || !pieces_.networkSession) co_return home::Json::object();
  std::shared_ptr<HomePageState> self = page.shared_from_this();
  std::weak_ptr<HomePageState> weak = self;
  home::ProtocolTestContextRequest request;
  request.profile = std::move(profile);
  if (const std::optional<home::VpnServer> active = self->resolveActiveServer()) {
    request.activeServer = active->profile;
  }
  request.testScope = [weak]() -> QCoro::Task<std::optional<std::string>> {
    return home::ProtocolBenchmarks::testScope<api::ControlPlaneService>(
        [weak]() -> std::shared_ptr<api::ControlPlaneService> {
          const auto live = weak.lock();
          return live ? live->controlPlaneService : nullptr;
        });
  };
  request.store = pieces_.protocolTests;
  request.testNetworkSession = [weak, session = pieces_.networkSession] {
    const auto live = weak.lock();
    return live ? session->testNetworkSession(live->networkPath) : std::nullopt;
  };
  if (pieces_.clock) request.clock = pieces_.clock;
  co_return co_await home::ProtocolBenchmarks::protocolTestContext(std::move(request));
}

QCoro::Task<> AppNeighbours::recordProtocolTestActiveProfile(std::string profileId) {
  // A refused write fails the connect: a test tunnel nobody could find again must not start.
  if (pieces_.protocolTests) pieces_.protocolTests->recordActiveProfile(profileId);
  co_return;
}

QCoro::Task<domain::VpnConnectionSnapshot> AppNeighbours::recoverAbandonedProtocolTest(
    HomePageState &page, domain::VpnConnectionSnapshot snapshot) {
  if (!pieces_.protocolTestRun) co_return snapshot;
  co_return co_await pieces_.protocolTestRun->recoverAbandonedProtocolTest(page.shared_from_this(),
                                                                           std::move(snapshot));
}

void AppNeighbours::handleProtocolTestNetworkPathChange(
    HomePageState &page, const std::optional<platform::VpnNetworkPathSnapshot> &previous,
    const platform::VpnNetworkPathSnapshot &current) {
  if (pieces_.protocolTestRun) {
    pieces_.protocolTestRun->handleNetworkPathChange(page, previous, current);
  } else if (pieces_.networkSession) {
    pieces_.networkSession->handleNetworkPathChange(previous, current);
  }
}

void AppNeighbours::refreshOnForeground(HomePageState &page) {
  refreshAfterForeground(page.shared_from_this(), pieces_.catalog);
}

void AppNeighbours::startCatalogRefresh(HomePageState &page) {
  refreshBackendCatalog(page, home::CatalogRefreshOptions{});
}

void AppNeighbours::refreshServerCatalogIfDue(HomePageState &) {
  if (pieces_.catalog) pieces_.catalog->refreshServerCatalogIfDue();
}

void AppNeighbours::refreshBackendCatalog(HomePageState &, home::CatalogRefreshOptions options) {
  if (pieces_.catalog) pieces_.catalog->startCatalogRefresh(options);
}

void AppNeighbours::openSplitTunnelView(HomePageState &, home::SplitTunnelEditor editor) {
  editor_ = std::move(editor);
  if (pieces_.face) pieces_.face->openSplitTunnelEditor(*editor_);
}

void AppNeighbours::setAppIconBadge(ConnectionStateType state) {
  if (pieces_.setBadge) pieces_.setBadge(state);
}

void AppNeighbours::clearAppIconBadge() {
  if (pieces_.clearBadge) pieces_.clearBadge();
}

void AppNeighbours::pausePublicIpLookup(HomePageState &page) {
  if (pieces_.publicAddress) pieces_.publicAddress->pausePublicIpLookup(page);
}

void AppNeighbours::ensurePublicIpLookupForCurrentState(HomePageState &page) {
  if (pieces_.publicAddress) pieces_.publicAddress->ensurePublicIpLookupForCurrentState(page);
}

void AppNeighbours::startServerLatencyProbes(HomePageState &page) {
  HomeNeighbours::startServerLatencyProbes(page);
  if (pieces_.probes) pieces_.probes->start();
}

void AppNeighbours::reportConnectionEvent(const std::string &profileId, const std::string &type,
                                          std::optional<std::string> failureReason,
                                          std::optional<std::int64_t> durationSeconds,
                                          home::Json metadata) {
  if (!pieces_.events) return;
  pieces_.events->reportConnectionEvent(profileId, type, std::move(failureReason), durationSeconds,
                                        std::move(metadata));
}

void AppNeighbours::startApiHeartbeat(HomePageState &page) {
  if (pieces_.events) pieces_.events->startApiHeartbeat(page);
}

void AppNeighbours::stopApiHeartbeat(HomePageState &page) {
  if (pieces_.events) pieces_.events->stopApiHeartbeat(page);
}

void AppNeighbours::attachConnectionEventReporter(
    HomePageState &page, std::shared_ptr<api::ControlPlaneService> service) {
  if (pieces_.events) pieces_.events->attachConnectionEventReporter(page, std::move(service));
}

void AppNeighbours::clearConnectionEventQueue(HomePageState &page) {
  if (pieces_.events) pieces_.events->clearConnectionEventQueue(page);
}

void AppNeighbours::reportSessionEndOnShutdown(HomePageState &page) {
  if (pieces_.events) pieces_.events->reportSessionEndOnShutdown(page);
}

void AppNeighbours::detachConnectionEventReporter(HomePageState &) {
  if (pieces_.events) pieces_.events->detachConnectionEventReporter();
}

}  // namespace corvane::app
