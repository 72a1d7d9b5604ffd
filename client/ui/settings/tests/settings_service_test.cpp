// The settings page over the real plugin and the real service binary in a private root: the
// kill switch armed and disarmed from its row reaches the service's firewall and stays on over
// a restart, launch at sign-in reaches the Run value, which reads back after the application
// restarts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QTemporaryDir>

#include "client/app/api/testing/demo_backend/demo_catalog.h"
#include "client/app/api/testing/fake_backend.h"
#include "client/app/composition/app_composition.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/storage/preference_store.h"
#include "client/ui/settings/tests/settings_window.h"
#include "client/ui/testing/issued_profiles.h"
#include "client/vpn_platform/method_channel_vpn_platform.h"
#include "client/vpn_platform/qt_task_runner.h"
#include "embedder/engine.h"
#include "native/environment.h"
#include "native/pipe_client.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/recording/recording_firewall_engine.h"
#include "native/recording/virtual_adapter.h"
#include "native/run_key.h"
#include "native/service_control.h"
#include "plugin/launch_at_startup.h"
#include "plugin/pipe_client/tunnel_service_client.h"
#include "runner/plugin_library.h"
#include "service/testing/service_process.h"

namespace corvane::settings {
namespace {

using api::testing::FakeResponse;
using manager_pipe::ManagerCommand;
using testing::SettingsWindow;
using testing::waitFor;

constexpr int kNavSettings = 3;

class SettingsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plugin, the Run value and the service all look here.
    for (const std::string &entry : service.Environment()) {
      const auto equals = entry.find('=');
      saved_.push_back(entry.substr(0, equals));
      ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    // The engine programs (a stand-in that runs) and the libraries the firewall's permits
    // name, as an installation has them.
    for (const char *program : {"sing-box.exe", "xray.exe"}) {
      std::filesystem::copy_file(CORVANE_STAND_IN_ENGINE, service.ServiceFolder() + "/" + program);
    }
    for (const char *file : {"tunnel.dll", "awg-tunnel.dll", "wireguard.dll", "wintun.dll"}) {
      std::ofstream(service.ServiceFolder() + "/" + file) << "stand-in";
    }
    for (const char *name : {"CORVANE_SINGBOX_PATH", "CORVANE_XRAY_PATH"}) saved_.push_back(name);
    ::setenv("CORVANE_SINGBOX_PATH", (service.ServiceFolder() + "/sing-box.exe").c_str(), 1);
    ::setenv("CORVANE_XRAY_PATH", (service.ServiceFolder() + "/xray.exe").c_str(), 1);
    ASSERT_TRUE(service.Start());
    // The tunnel adapter a real sing-box brings up; the stand-in program makes none.
    std::error_code adapterError;
    tunnelAdapter_ = native::CreateVirtualAdapter(
        native::VirtualAdapterFolder(service.Root() + "/ProgramData"), "CorvaneVPN", {"172.19.0.1"},
        native::kAssignIndex, adapterError);
    ASSERT_TRUE(tunnelAdapter_) << adapterError.message();
    backend.on("POST", "/api/v1/guest/bootstrap",
               FakeResponse::json(200, R"({"data":{"credential":{"token":"guest-1"}}})"));
    backend.on("GET", "/api/v1/access/summary",
               FakeResponse::json(200, api::demo::demoAccessSummary().dump()));
    // The backend sees the tunnel's address once a profile was issued.
    backend.onRequest("POST", ui::testing::kIssuePath, [this](const auto &) {
      issued = true;
      return FakeResponse::json(201, ui::testing::singBoxIssue());
    });
    backend.onRequest("GET", "/api/v1/network/visitor", [this](const auto &) {
      return FakeResponse::json(200, issued ? R"({"data":{"is_behind_corvane":true,
                                                "visitor_ip":"198.51.100.77"}})"
                                            : R"({"data":{"is_behind_corvane":false,
                                                "visitor_ip":"203.0.113.50"}})");
    });
    launch();
  }

  void TearDown() override {
    window.reset();
    app.reset();
    platform.reset();
    engine.reset();
    plugin.reset();
    native::MapEnvironment environment;
    environment.Set("CORVANE_PROGRAM_DATA_DIR", service.Root() + "/ProgramData");
    auto services = native::CreateServiceControl(environment);
    native::ErrorCode error = 0;
    services->StopService("CorvaneVPNService", error);
    for (const std::string &name : saved_) ::unsetenv(name.c_str());
  }

  // The application (again) over the same folders, through the plugin's channel.
  void launch() {
    window.reset();
    app.reset();
    platform.reset();
    engine.reset();
    plugin.reset();
    engine = std::make_unique<embedder::Engine>(std::make_shared<platform::QtTaskRunner>());
    std::string error;
    plugin = runner::PluginLibrary::load(CORVANE_VPN_BRIDGE_PLUGIN, error);
    ASSERT_TRUE(plugin) << error;
    ASSERT_TRUE(plugin->registerWith(*engine));
    platform = std::make_shared<platform::MethodChannelVpnPlatform>(engine->appMessenger());
    app::AppEnvironment env;
    env.platform = platform;
    env.appSupportFolder = (folder.path() + "/app-support").toStdString();
    const std::string address = api::CorvaneApiConfig::addressText(backend.baseUrl());
    env.builtApiConfig = [address] { return api::CorvaneApiConfig::fromSettings(address, ""); };
    env.addressEchoServices = {backend.baseUrl("/ip")};
    app = std::make_unique<app::AppComposition>(std::move(env));
    app->start();
    ASSERT_TRUE(waitFor(
        [&] { return app->face()->started() && app->face()->catalogStatus() != "loading"; }));
    window = std::make_unique<SettingsWindow>(*app);
    window->showNav(kNavSettings);
    ASSERT_NE(window->find("corvane-page-settings"), nullptr);
  }

  void connectAndWait() {
    app->face()->toggleConnection();
    ASSERT_TRUE(
        waitFor([&] { return app->face()->connectionState() == home::HomePageFace::Connected; },
                std::chrono::seconds(30)))
        << app->face()->connectFailure().value("detail").toString().toStdString();
  }

  // What the service's firewall holds, asked directly.
  std::string killSwitchStatus() {
    native::SystemPipeConnector connector;
    native::ManualClock clock;
    plugin::TunnelServiceClient client(connector, clock, service.PipePath());
    std::string reply;
    std::string error;
    if (!client.SendTunnelServiceRequest(ManagerCommand::KillSwitchStatus, "", &reply, error,
                                         1000)) {
      return error;
    }
    return reply;
  }
  std::string serviceStatus(ManagerCommand command) {
    native::SystemPipeConnector connector;
    native::ManualClock clock;
    plugin::TunnelServiceClient client(connector, clock, service.PipePath());
    std::string reply;
    std::string error;
    if (!client.SendTunnelServiceRequest(command, "", &reply, error, 1000)) return error;
    return reply;
  }
  // The filters the service's firewall stand-in holds committed.
  std::size_t standingFilters() const {
    return native::ReadStandingFirewallFilters(
               native::FirewallStateFolder(service.Root() + "/ProgramData"))
        .size();
  }
  bool runValuePresent() {
    native::ErrorCode error = 0;
    return native::CreateRunKey()->QueryValue(plugin::kRunValueName, error).has_value();
  }
  bool checked(const QString &name) const {
    QObject *item = window->find(name);
    return item && item->property("checked").toBool();
  }
  std::optional<bool> stored(const std::string &key) const {
    return storage::PreferenceStore((folder.path() + "/app-support").toStdString()).getBool(key);
  }

  service::testing::ServiceProcess service;
  QTemporaryDir folder;
  api::testing::FakeBackend backend;
  std::unique_ptr<embedder::Engine> engine;
  std::unique_ptr<runner::PluginLibrary> plugin;
  std::shared_ptr<platform::MethodChannelVpnPlatform> platform;
  std::unique_ptr<app::AppComposition> app;
  std::unique_ptr<SettingsWindow> window;
  std::atomic<bool> issued{false};

 private:
  std::vector<std::string> saved_;
  std::unique_ptr<native::VirtualAdapter> tunnelAdapter_;
};

// Switched on while disconnected, the row only stores the choice: nothing is blocked until a
// tunnel is wanted. Then the running tunnel is guarded, and the row takes the firewall down and
// up again at once.
TEST_F(SettingsServiceTest, KillSwitchRowArmsAndDisarmsTheServicesFirewall) {
  EXPECT_EQ(killSwitchStatus(), "absent");
  ASSERT_TRUE(window->flip("corvane-settings-kill-switch"));
  ASSERT_TRUE(waitFor([&] { return stored("corvanevpn.kill_switch") == true; }));
  EXPECT_TRUE(checked("corvane-settings-kill-switch"));
  EXPECT_EQ(killSwitchStatus(), "absent");
  EXPECT_EQ(standingFilters(), 0u);

  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  EXPECT_TRUE(waitFor([&] { return killSwitchStatus() == "installed"; }));

  ASSERT_TRUE(window->flip("corvane-settings-kill-switch"));
  EXPECT_TRUE(waitFor([&] { return killSwitchStatus() == "absent"; }));
  EXPECT_EQ(stored("corvanevpn.kill_switch"), false);
  ASSERT_TRUE(window->flip("corvane-settings-kill-switch"));
  EXPECT_TRUE(waitFor([&] { return killSwitchStatus() == "installed"; }));
  EXPECT_GT(standingFilters(), 0u);

  app->face()->toggleConnection();
  EXPECT_TRUE(
      waitFor([&] { return app->face()->connectionState() == home::HomePageFace::Disconnected; }));
  EXPECT_TRUE(waitFor([&] { return killSwitchStatus() == "absent"; }));
  EXPECT_EQ(standingFilters(), 0u);
}

// The application's quit stops every engine as the user's own stop and takes the filters
// down; the switch itself stays on in the preferences, and the next connect arms the firewall
// again.
TEST_F(SettingsServiceTest, AnArmedKillSwitchStaysOnOverARestartAndArmsTheNextConnect) {
  ASSERT_TRUE(window->flip("corvane-settings-kill-switch"));
  ASSERT_TRUE(waitFor([&] { return stored("corvanevpn.kill_switch") == true; }));
  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  ASSERT_TRUE(waitFor([&] { return killSwitchStatus() == "installed"; }));
  EXPECT_GT(standingFilters(), 0u);

  issued = false;  // the quit takes the tunnel down: the backend sees the direct address again
  launch();
  EXPECT_EQ(stored("corvanevpn.kill_switch"), true);
  EXPECT_TRUE(checked("corvane-settings-kill-switch"));
  EXPECT_EQ(killSwitchStatus(), "absent");
  EXPECT_EQ(standingFilters(), 0u);

  ASSERT_NO_FATAL_FAILURE(connectAndWait());
  EXPECT_TRUE(waitFor([&] { return killSwitchStatus() == "installed"; }));
  EXPECT_GT(standingFilters(), 0u);

  // Off from the row: the running tunnel's firewall comes down and stays down.
  ASSERT_TRUE(window->flip("corvane-settings-kill-switch"));
  EXPECT_TRUE(waitFor([&] { return killSwitchStatus() == "absent"; }));
  EXPECT_EQ(standingFilters(), 0u);
  EXPECT_TRUE(waitFor([&] { return stored("corvanevpn.kill_switch") == false; }));
  app->face()->toggleConnection();
  EXPECT_TRUE(
      waitFor([&] { return app->face()->connectionState() == home::HomePageFace::Disconnected; }));
}

// Signing out ends the account's tunnel as the user's own disconnect would: the engine stops in
// the service, the session's closing event goes out, and the display shows what runs.
TEST_F(SettingsServiceTest, SigningOutWhileConnectedStopsTheTunnelAndClosesItsSession) {
  backend.on("POST", "/api/v1/auth/login",
             FakeResponse::json(200, R"({"data":{"token":"acct-1","user":{"id":5}}})"));
  backend.on("POST", "/api/v1/devices/register",
             FakeResponse::json(200, R"({"device":{"id":"d1","credential":{"token":"dev-1"}}})"));
  backend.on("GET", "/api/v1/me", FakeResponse::json(200, R"({"data":{"user":{"id":5}}})"));
  backend.on("POST", "/api/v1/auth/logout", FakeResponse::json(204, ""));
  backend.on("POST", "/api/v1/connection-sessions/prof-vless/events",
             FakeResponse::json(200, R"({"data":{}})"));
  home::HomePageFace &face = *app->face();
  QObject &account = *face.account();
  QMetaObject::invokeMethod(&account, "submit", Q_ARG(QString, "login"),
                            Q_ARG(QString, "user@example.com"), Q_ARG(QString, "password-1"),
                            Q_ARG(QString, ""), Q_ARG(bool, false));
  ASSERT_TRUE(waitFor([&] { return face.signedIn(); }));

  face.toggleConnection();
  ASSERT_TRUE(waitFor([&] { return face.connectionState() == home::HomePageFace::Connected; },
                      std::chrono::seconds(30)))
      << face.connectFailure().value("detail").toString().toStdString();
  ASSERT_EQ(serviceStatus(ManagerCommand::SingBoxStatus), "connected");

  QMetaObject::invokeMethod(&account, "signOut");
  ASSERT_TRUE(waitFor([&] { return !face.signedIn(); }));
  EXPECT_EQ(face.connectionState(), home::HomePageFace::Disconnected);
  EXPECT_EQ(serviceStatus(ManagerCommand::SingBoxStatus), "disconnected");
  const auto closed = [&] {
    for (const auto &request :
         backend.requests("POST", "/api/v1/connection-sessions/prof-vless/events")) {
      const api::Json body = api::Json::parse(request.body, nullptr, false);
      if (body.is_object() && body.value("event_type", "") == "disconnected") return true;
    }
    return false;
  };
  EXPECT_TRUE(waitFor(closed));
  EXPECT_EQ(backend.requests("POST", "/api/v1/auth/logout").size(), 1u);
  // Polls later, the display still shows what the service runs.
  waitFor([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_EQ(face.connectionState(), home::HomePageFace::Disconnected);
  EXPECT_EQ(serviceStatus(ManagerCommand::SingBoxStatus), "disconnected");
}

TEST_F(SettingsServiceTest, LaunchAtSignInRowWritesAndRemovesTheRunValue) {
  EXPECT_FALSE(runValuePresent());
  ASSERT_TRUE(window->flip("corvane-launch-at-startup"));
  EXPECT_TRUE(waitFor([&] { return runValuePresent(); }));
  EXPECT_TRUE(waitFor([&] { return stored("corvanevpn.launch_at_startup") == true; }));

  launch();
  EXPECT_TRUE(waitFor([&] { return checked("corvane-launch-at-startup"); }));
  ASSERT_TRUE(window->flip("corvane-launch-at-startup"));
  EXPECT_TRUE(waitFor([&] { return !runValuePresent(); }));
  EXPECT_TRUE(waitFor([&] { return stored("corvanevpn.launch_at_startup") == false; }));
}

}  // namespace
}  // namespace corvane::settings
