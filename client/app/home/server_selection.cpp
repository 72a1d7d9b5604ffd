// The user's choice in the server list: recorded, and a wanted tunnel reconnected to it.

#include "client/app/home/home_page_state.h"

namespace corvane::home {

QCoro::Task<> HomePageState::selectServer(std::string id) {
  if (protocolTestCancellation || !mounted_) co_return;
  auto self = shared_from_this();
  if (id == "auto") {
    co_await selectAutoLocation();
    co_return;
  }
  std::optional<VpnServer> chosen;
  for (const VpnServer &server : servers) {
    if (server.profile.id == id) {
      chosen = server;
      break;
    }
  }
  if (!chosen) co_return;
  const bool reconnect = wantsVpnConnected && id != selectedServerId;
  const bool clearFailure = connectionState == ConnectionStateType::error;
  rememberServerSelection(id);
  setHomeState([&] {
    selectedServerId = id;
    serverPickerOpen = false;
    if (clearFailure) {
      connectionState = ConnectionStateType::disconnected;
      elapsedSeconds = 0;
      clearPublicIp();
    }
  });
  if (!canConnectProfile(chosen->profile)) {
    neighbours().routeToImportConfig("Import a manual VPN config for " + chosen->profile.city +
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
  const std::optional<VpnServer> automatic = autoSelectedServer();
  if (!automatic) {
    neighbours().showMessage(texts.noLocationIsAvailableYet);
    co_return;
  }
  const bool reconnect = wantsVpnConnected && selectedServerId != "auto";
  const bool clearFailure = connectionState == ConnectionStateType::error;
  rememberServerSelection("auto");
  setHomeState([&] {
    selectedServerId = "auto";
    serverPickerOpen = false;
    if (clearFailure) {
      connectionState = ConnectionStateType::disconnected;
      elapsedSeconds = 0;
      clearPublicIp();
    }
  });
  neighbours().showMessage(texts.autoSelected(automatic->displayName()));
  if (!reconnect) co_return;
  std::string reason = "client_location_changed";
  co_await reconnectAfterSelectionChange(std::move(reason));
}

void HomePageState::openServerPicker() {
  setHomeState([this] {
    connectFailure.reset();
    serverPickerOpen = true;
  });
  neighbours().refreshServerCatalogIfDue(*this);
}

std::optional<ProtocolPreferenceOption> HomePageState::selectedProtocolOptionForActiveProfile()
    const {
  const std::optional<VpnServer> active = resolveActiveServer();
  if (!active) return std::nullopt;
  return neighbours().selectedProtocolOptionForProfile(*this, active->profile);
}

std::string HomePageState::selectedProtocolKey() const {
  const std::optional<ProtocolPreferenceOption> option = selectedProtocolOptionForActiveProfile();
  return option ? option->key : std::string("auto");
}

std::string HomePageState::selectedProtocolLabel() const {
  const std::optional<ProtocolPreferenceOption> option = selectedProtocolOptionForActiveProfile();
  return option ? option->label : std::string("Auto");
}

}  // namespace corvane::home
