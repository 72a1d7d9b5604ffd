/*
 * Passes the page's calls on to the pieces that do the work: the face, the catalogue, the address
 * display, the probes, the session events and the protocol test. The page is given the role
 * objects first, and the pieces can be joined into those same objects later. Until then a call
 * does nothing or gives a neutral answer such as an empty result, false or English texts. Most
 * methods are plain forwards; the foreground refresh, the wording for a missing server and the
 * protocol test's context also make decisions of their own.
 */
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

// Both pointers are taken by value because the caller does not wait for this task: the coroutine's
// frame must itself keep the page and the catalogue alive across the suspensions.
QCoro::Task<> refreshAfterForeground(std::shared_ptr<HomePageState> page,
                                     std::shared_ptr<home::CatalogRefresh> catalog) {
  const ConnectionStateType state = page->connection().connectionState;
  // An action in flight or a wish to be connected counts as well as the state itself. With
  // wantsVpnConnected true and a state outside the four listed, the address refresh is still
  // skipped.
  const bool sessionActive =
      page->connection().connectionActionInFlight || page->connection().wantsVpnConnected ||
      state == ConnectionStateType::connecting || state == ConnectionStateType::verifying ||
      state == ConnectionStateType::connected || state == ConnectionStateType::reconnecting;
  if (std::shared_ptr<api::ControlPlaneService> service = page->controlPlaneService()) {
    if (sessionActive) {
      page->addDiagnosticLog(
          "debug",
          "Skipping /client/bootstrap-config (foreground); VPN session is active or connecting.");
    } else {
      // A failed address refresh is logged by its error type and goes no further, so the catalogue
      // step below still runs.
      try {
        co_await service->refreshBootstrapConfigIfNeeded("foreground");
      } catch (...) {
        page->addDiagnosticLog("warn", "Foreground API address refresh failed: " +
                                           home::errorTypeName(std::current_exception()) + ".");
      }
    }
  }
  // The page may have been unmounted while the address refresh was awaited, so this is checked
  // after it and not only on entry. The catalogue is null when nothing has been joined yet.
  if (!page->mounted() || !catalog) co_return;
  // A signed-in page whose account access has not been loaded asks for that access at once; in
  // other cases the catalogue decides whether a refresh is due.
  if (page->settings().signedIn && !catalog->accountAccessLoaded) {
    co_await catalog->refreshAccessAfterAuthentication(catalog->currentSource());
  } else {
    catalog->refreshServerCatalogIfDue();
  }
}

}  // namespace

// Hands over the role objects themselves, not copies of them, which is why a later join reaches
// the roles the page already holds.
void AppNeighbours::giveTo(home::HomePageEnvironment &page) const {
  page.prompts = prompts;
  page.telemetry = telemetry;
  page.catalogue = catalogue;
  page.protocolTest = protocolTest;
  page.badge = badge;
}

// Can be const because only the objects behind the pointers change, not the pointers.
void AppNeighbours::join(const AppNeighbourPieces &pieces) const {
  prompts->join(pieces);
  telemetry->join(pieces);
  catalogue->join(pieces);
  protocolTest->join(pieces);
  badge->join(pieces);
}

// --- prompts ----------------------------------------------------------------------------

void AppPrompts::join(const AppNeighbourPieces &pieces) {
  face_ = pieces.face;
  catalog_ = pieces.catalog;
  texts_ = pieces.texts;
}

void AppPrompts::showMessage(const std::string &text) {
  if (face_) face_->showMessage(text);
}

// The picker is closed before the message is shown. Without a face neither happens.
void AppPrompts::routeToImportConfig(const std::string &text) {
  if (face_) face_->page().closeServerPicker();
  showMessage(text);
}

// The text set is asked for on each call and not kept, so a change of language shows in the next
// message.
const l10n::AppLocalizations &AppPrompts::texts() const {
  return texts_ ? texts_() : l10n::englishStrings();
}

std::string AppPrompts::connectedUsingMessage(const std::string &protocolLabel) {
  const l10n::AppLocalizations &t = texts();
  return t.connectedUsing(home::displayProtocolLabel(protocolLabel, home::protocolTexts(t)));
}

std::string AppPrompts::protocolUnavailableMessage(const std::string &reason) {
  const l10n::AppLocalizations &t = texts();
  return home::protocolUnavailableMessage(reason, home::protocolTexts(t));
}

// Servers in the selection come first: with one server listed the user is asked to choose a
// location, whatever the catalogue's status. Only an empty list is explained by the status, and
// without a catalogue that counts as ready, which gives "no locations available".
std::string AppPrompts::missingServerMessage(const HomePageState &page) {
  const l10n::AppLocalizations &texts = this->texts();
  if (!page.selection().servers.empty()) return std::string(texts.chooseVpnLocationToConnect());
  const home::ServerCatalogStatus status =
      catalog_ ? catalog_->shownCatalogStatus() : home::ServerCatalogStatus::ready;
  switch (status) {
    case home::ServerCatalogStatus::loading:
      return std::string(texts.loadingLocations());
    case home::ServerCatalogStatus::unavailable:
      return std::string(texts.couldNotLoadServers());
    case home::ServerCatalogStatus::ready:
      break;
  }
  // Reached for the ready status: the catalogue has loaded and the list is still empty.
  return std::string(texts.noLocationsAvailable());
}

// No face gives nullopt, which callers must handle as no choice made. The face is copied into the
// coroutine's frame, so nothing here reads this object after the suspension.
QCoro::Task<std::optional<home::UnavailableProtocolAction>>
AppPrompts::showUnavailableProtocolDialog(bool offerChooseAnother) {
  QPointer<home::HomePageFace> face = face_;
  if (!face) co_return std::nullopt;
  co_return co_await face->askUnavailableProtocol(offerChooseAnother);
}

QCoro::Task<> AppPrompts::openProtocolSelector() {
  QPointer<home::HomePageFace> face = face_;
  if (!face) co_return;
  co_await face->showProtocolPicker();
}

// Without a face there is nobody to ask and the answer is false.
QCoro::Task<bool> AppPrompts::showQuitDialog() {
  QPointer<home::HomePageFace> face = face_;
  if (!face) co_return false;
  co_return co_await face->askQuit();
}

void AppPrompts::openSplitTunnelView(HomePageState &, home::SplitTunnelEditor editor) {
  // Stored before the face is asked, so splitTunnelEditor() has it even without a face. The
  // parameter is moved from here, so the face must be given the stored editor.
  editor_ = std::move(editor);
  if (face_) face_->openSplitTunnelEditor(*editor_);
}

// --- protocol test ----------------------------------------------------------------------

void AppProtocolTest::join(const AppNeighbourPieces &pieces) {
  store_ = pieces.protocolTests;
  networkSession_ = pieces.networkSession;
  run_ = pieces.protocolTestRun;
  clock_ = pieces.clock;
}

QCoro::Task<home::Json> AppProtocolTest::protocolTestContext(HomePageState &page,
                                                             domain::VpnProfile profile) {
  // Without a store or a network session the context is an empty JSON object, not an error.
  if (!store_ || !networkSession_) co_return home::Json::object();
  // The frame owns the page until the context is built, while the request's callbacks hold it
  // weakly, so a callback that is kept longer does not prolong the page's life.
  std::shared_ptr<HomePageState> self = page.shared_from_this();
  std::weak_ptr<HomePageState> weak = self;
  home::ProtocolTestContextRequest request;
  request.profile = std::move(profile);
  if (const std::optional<home::VpnServer> active = self->resolveActiveServer()) {
    request.activeServer = active->profile;
  }
  // This lambda is not a coroutine itself: it copies the weak pointer into the inner lambda and
  // returns the task. With a co_await in its body it would read its captures through the closure,
  // which would then have to outlive the task.
  request.testScope = [weak]() -> QCoro::Task<std::optional<std::string>> {
    return home::ProtocolBenchmarks::testScope<api::ControlPlaneService>(
        [weak]() -> std::shared_ptr<api::ControlPlaneService> {
          const auto live = weak.lock();
          return live ? live->controlPlaneService() : nullptr;
        });
  };
  request.store = store_;
  // The network path is read when the callback runs, not when the request is made; a page that is
  // gone gives nullopt.
  request.testNetworkSession = [weak, session = networkSession_] {
    const auto live = weak.lock();
    return live ? session->testNetworkSession(live->network().networkPath) : std::nullopt;
  };
  // Set only when a clock was joined, so that a null does not replace the request's own default.
  if (clock_) request.clock = clock_;
  co_return co_await home::ProtocolBenchmarks::protocolTestContext(std::move(request));
}

QCoro::Task<> AppProtocolTest::recordProtocolTestActiveProfile(std::string profileId) {
  // A refused write fails the connect: a test tunnel nobody could find again must not start.
  if (store_) store_->recordActiveProfile(profileId);
  // Makes the function a coroutine, so an exception from the store is kept in the task and reaches
  // the caller at its co_await.
  co_return;
}

QCoro::Task<domain::VpnConnectionSnapshot> AppProtocolTest::recoverAbandonedProtocolTest(
    HomePageState &page, domain::VpnConnectionSnapshot snapshot) {
  // With no run joined the snapshot goes back unchanged.
  if (!run_) co_return snapshot;
  co_return co_await run_->recoverAbandonedProtocolTest(page.shared_from_this(),
                                                        std::move(snapshot));
}

void AppProtocolTest::handleProtocolTestNetworkPathChange(
    HomePageState &page, const std::optional<platform::VpnNetworkPathSnapshot> &previous,
    const platform::VpnNetworkPathSnapshot &current) {
  // Only one of the two is told here: the run when there is one, otherwise the network session
  // directly.
  if (run_) {
    run_->handleNetworkPathChange(page, previous, current);
  } else if (networkSession_) {
    networkSession_->handleNetworkPathChange(previous, current);
  }
}

// --- catalogue, public address and probes ----------------------------------------------

void AppCatalogue::join(const AppNeighbourPieces &pieces) {
  catalog_ = pieces.catalog;
  publicAddress_ = pieces.publicAddress;
  probes_ = pieces.probes;
}

void AppCatalogue::refreshOnForeground(HomePageState &page) {
  // The task is dropped and the refresh carries on by itself. shared_from_this needs the page to
  // be owned by a shared_ptr.
  refreshAfterForeground(page.shared_from_this(), catalog_);
}

void AppCatalogue::startCatalogRefresh(HomePageState &page) {
  refreshBackendCatalog(page, home::CatalogRefreshOptions{});
}

void AppCatalogue::refreshServerCatalogIfDue(HomePageState &) {
  if (catalog_) catalog_->refreshServerCatalogIfDue();
}

void AppCatalogue::refreshBackendCatalog(HomePageState &, home::CatalogRefreshOptions options) {
  if (catalog_) catalog_->startCatalogRefresh(options);
}

void AppCatalogue::pausePublicIpLookup(HomePageState &page) {
  if (publicAddress_) publicAddress_->pausePublicIpLookup(page);
}

void AppCatalogue::ensurePublicIpLookupForCurrentState(HomePageState &page) {
  if (publicAddress_) publicAddress_->ensurePublicIpLookupForCurrentState(page);
}

void AppCatalogue::startServerLatencyProbes(HomePageState &page) {
  // The base class's step runs first, and also when no probes are joined.
  HomeCatalogue::startServerLatencyProbes(page);
  if (probes_) probes_->start();
}

// --- badge ------------------------------------------------------------------------------

void AppBadge::join(const AppNeighbourPieces &pieces) {
  setBadge_ = pieces.setBadge;
  clearBadge_ = pieces.clearBadge;
}

void AppBadge::setAppIconBadge(ConnectionStateType state) {
  // Calling an empty std::function throws, so a platform without a badge is passed over here.
  if (setBadge_) setBadge_(state);
}

void AppBadge::clearAppIconBadge() {
  if (clearBadge_) clearBadge_();
}

// --- telemetry --------------------------------------------------------------------------

void AppTelemetry::reportConnectionEvent(const std::string &profileId, const std::string &type,
                                         std::optional<std::string> failureReason,
                                         std::optional<std::int64_t> durationSeconds,
                                         home::Json metadata) {
  // An event reported before the join is dropped, not kept for later.
  if (!events_) return;
  events_->reportConnectionEvent(profileId, type, std::move(failureReason), durationSeconds,
                                 std::move(metadata));
}

void AppTelemetry::startApiHeartbeat(HomePageState &page) {
  if (events_) events_->startApiHeartbeat(page);
}

void AppTelemetry::stopApiHeartbeat(HomePageState &page) {
  if (events_) events_->stopApiHeartbeat(page);
}

void AppTelemetry::attachConnectionEventReporter(
    HomePageState &page, std::shared_ptr<api::ControlPlaneService> service) {
  if (events_) events_->attachConnectionEventReporter(page, std::move(service));
}

void AppTelemetry::clearConnectionEventQueue(HomePageState &page) {
  if (events_) events_->clearConnectionEventQueue(page);
}

void AppTelemetry::reportSessionEndOnShutdown(HomePageState &page) {
  if (events_) events_->reportSessionEndOnShutdown(page);
}

void AppTelemetry::detachConnectionEventReporter(HomePageState &) {
  if (events_) events_->detachConnectionEventReporter();
}

}  // namespace corvane::app
