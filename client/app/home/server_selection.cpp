// The user's choice in the server list: recorded, and a wanted tunnel reconnected to it.

#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/servers/profile_tag_reader.h"

namespace corvane::home {

namespace {

// An absent value never matches, so a missing id is not taken as equal to a missing tag.
bool tagEquals(const domain::VpnProfile &profile, std::string_view key,
               const std::optional<std::string> &value) {
  if (!value) return false;
  const std::optional<std::string> found = tagValue(profile, key);
  return found && *found == *value;
}

}  // namespace

QCoro::Task<> HomePageState::selectServer(std::string id) {
  if (protocolTest_.protocolTestCancellation || !mounted_) co_return;
  // Keeps the state object alive across the waits below, whatever its other owners do meanwhile.
  auto self = shared_from_this();
  if (id == "auto") {
    co_await selectAutoLocation();
    co_return;
  }
  std::optional<VpnServer> chosen;
  for (const VpnServer &server : selection_.servers) {
    if (server.profile.id == id) {
      chosen = server;
      break;
    }
  }
  // An id that is not in the list leaves the selection and the picker as they were.
  if (!chosen) co_return;
  // Worked out before the new id is stored below; afterwards the two ids would be equal and no
  // change would ever reconnect. Choosing the row already selected does not reconnect.
  const bool reconnect = connection_.wantsVpnConnected && id != selection_.selectedServerId;
  const bool clearFailure = connection_.connectionState == ConnectionStateType::error;
  rememberServerSelection(id);
  setHomeState([&] {
    selection_.selectedServerId = id;
    settings_.serverPickerOpen = false;
    if (clearFailure) {
      connection_.connectionState = ConnectionStateType::disconnected;
      connection_.elapsedSeconds = 0;
      clearPublicIp();
    }
  });
  // The choice stays recorded even though it cannot connect yet. The user is sent to import a
  // config, and the reconnect is skipped.
  if (!canConnectProfile(chosen->profile)) {
    prompts().routeToImportConfig("Import a manual VPN config for " + chosen->profile.city +
                                  " before connecting.");
    co_return;
  }
  if (!reconnect) co_return;
  std::string reason = "client_location_changed";
  co_await reconnectAfterSelectionChange(std::move(reason));
}

QCoro::Task<> HomePageState::selectAutoLocation() {
  if (!mounted_) co_return;
  auto self = shared_from_this();
  // Looked up before anything is changed, so when no location is available the earlier selection
  // stays in force.
  const std::optional<VpnServer> automatic = autoSelectedServer();
  if (!automatic) {
    prompts().showMessage(settings_.texts.noLocationIsAvailableYet);
    co_return;
  }
  // Compares with "auto" only: going from a named row to auto reconnects a wanted tunnel even if
  // auto resolves to that same server.
  const bool reconnect = connection_.wantsVpnConnected && selection_.selectedServerId != "auto";
  const bool clearFailure = connection_.connectionState == ConnectionStateType::error;
  rememberServerSelection("auto");
  setHomeState([&] {
    selection_.selectedServerId = "auto";
    settings_.serverPickerOpen = false;
    if (clearFailure) {
      connection_.connectionState = ConnectionStateType::disconnected;
      connection_.elapsedSeconds = 0;
      clearPublicIp();
    }
  });
  prompts().showMessage(settings_.texts.autoSelected(automatic->displayName()));
  if (!reconnect) co_return;
  std::string reason = "client_location_changed";
  co_await reconnectAfterSelectionChange(std::move(reason));
}

void HomePageState::openServerPicker() {
  setHomeState([this] {
    connection_.connectFailure.reset();
    settings_.serverPickerOpen = true;
  });
  catalogue().refreshServerCatalogIfDue(*this);
}

void HomePageState::closeServerPicker() {
  // The check avoids a state update when the picker is already closed.
  if (settings_.serverPickerOpen) setHomeState([this] { settings_.serverPickerOpen = false; });
}

void HomePageState::setNav(AppNav next) {
  // Taken before nav is overwritten, so only arriving from another page asks for a catalogue
  // refresh, not choosing the dashboard again.
  const bool toDashboard = next == AppNav::dashboard && settings_.nav != AppNav::dashboard;
  setHomeState([&] {
    settings_.nav = next;
    settings_.serverPickerOpen = false;
  });
  if (toDashboard) catalogue().refreshServerCatalogIfDue(*this);
}

void HomePageState::dismissConnectFailure() {
  if (connection_.connectFailure) setHomeState([this] { connection_.connectFailure.reset(); });
}

std::optional<VpnServer> HomePageState::recentServerForDisplay(
    const RecentConnection &recent) const {
  std::optional<domain::VpnProfile> profile;
  try {
    profile = api::exactServerProfileFromSummary(*selection_.catalogSummary, recent.serverId,
                                                 recent.serverSlug);
  } catch (const std::exception &) {
    // A summary that does not read has no server to offer.
  }
  if (!profile) return std::nullopt;
  // Marked ready as it stands, without a probe.
  return VpnServer{*profile, std::nullopt, ServerHealthStatus::ready};
}

QCoro::Task<> HomePageState::connectRecentConnection(RecentConnection recent) {
  if (!mounted_ || reconnect_.nativeDisconnectInFlight || connection_.connectionActionInFlight)
    co_return;
  // The run ends in handleToggleConnection, so it starts only from disconnected or error.
  if (connection_.connectionState != ConnectionStateType::disconnected &&
      connection_.connectionState != ConnectionStateType::error) {
    co_return;
  }
  auto self = shared_from_this();
  std::optional<VpnServer> server;
  for (const VpnServer &listed : selection_.servers) {
    // When the recent entry has an id, the id alone decides. An entry with id 12 does not match a
    // server tagged 13, even if their slugs agree; the slug counts only when there is no id.
    const bool matches =
        recent.serverId
            ? tagEquals(listed.profile, "backend-server-id", std::to_string(*recent.serverId))
            : tagEquals(listed.profile, "backend-server-slug", recent.serverSlug);
    if (matches) {
      server = listed;
      break;
    }
  }
  // The server may have no row of its own in the list, so the catalogue summary is tried before
  // giving up.
  if (!server) server = recentServerForDisplay(recent);
  if (!server) {
    prompts().showMessage(settings_.texts.theRecentServerIsNoLonger);
    co_return;
  }

  std::optional<ProtocolPreferenceOption> protocol;
  for (const ProtocolPreferenceOption &option :
       protocolOptions().protocolPreferenceOptions(*this, server->profile)) {
    // The same rule as for servers: id first, slug only without one. The has_value test keeps two
    // absent slugs from counting as a match.
    const bool matches = recent.protocolId ? option.backendProtocol.id == recent.protocolId
                                           : recent.protocolSlug.has_value() &&
                                                 option.backendProtocol.slug == recent.protocolSlug;
    if (matches) {
      protocol = option;
      break;
    }
  }
  if (!protocol) {
    prompts().showMessage(settings_.texts.theRecentProtocolIsNoLonger);
    co_return;
  }

  // Finds the list row to select: the server's own if it is listed, otherwise that of its region.
  // Server, protocol and row are all resolved before the selection changes, so a failed lookup
  // leaves it untouched.
  std::optional<std::string> row;
  for (const VpnServer &listed : selection_.servers) {
    if (listed.profile.id == server->profile.id) {
      row = listed.profile.id;
      break;
    }
  }
  if (!row) {
    const std::optional<std::string> regionId = tagValue(server->profile, "backend-region-id");
    const std::optional<std::string> regionSlug = tagValue(server->profile, "backend-region-slug");
    for (const VpnServer &listed : selection_.servers) {
      if (!hasProfileTag(listed.profile, "backend-location-kind:region")) continue;
      // Either the id or the slug is enough, and the first region row that fits wins. A tag the
      // server lacks matches nothing.
      if (tagEquals(listed.profile, "backend-region-id", regionId) ||
          tagEquals(listed.profile, "backend-region-slug", regionSlug)) {
        row = listed.profile.id;
        break;
      }
    }
  }
  if (!row) {
    prompts().showMessage(settings_.texts.theRecentLocationIsNoLonger);
    co_return;
  }
  // This selects only the row, which may stand for a whole region. The exact server and protocol
  // are therefore passed separately to handleToggleConnection below.
  co_await selectServer(*row);
  // The page may have gone away during the wait.
  if (!mounted_) co_return;
  const std::optional<ProtocolPreferenceOption> chosenProtocol = protocol;
  const std::optional<VpnServer> chosenServer = server;
  co_await handleToggleConnection(chosenProtocol, chosenServer);
}

std::optional<ProtocolPreferenceOption> HomePageState::selectedProtocolOptionForActiveProfile()
    const {
  const std::optional<VpnServer> active = resolveActiveServer();
  if (!active) return std::nullopt;
  return protocolOptions().selectedProtocolOptionForProfile(*this, active->profile);
}

std::string HomePageState::selectedProtocolKey() const {
  const std::optional<ProtocolPreferenceOption> option = selectedProtocolOptionForActiveProfile();
  // "auto" stands both for no active server and for an active one with no option in force.
  return option ? option->key : std::string("auto");
}

std::string HomePageState::selectedProtocolLabel() const {
  const std::optional<ProtocolPreferenceOption> option = selectedProtocolOptionForActiveProfile();
  return option ? option->label : std::string("Auto");
}

}  // namespace corvane::home
