#pragma once

// The application over the scripted platform and the fake backend, its window showing the
// settings page; launch() starts it again over the same folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QSize>

#include "client/app/api/testing/wireguard_issue_answer.h"
#include "client/app/composition/tests/app_fixture.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/stores/host_address_resolver.h"
#include "client/app/storage/preference_store.h"
#include "client/ui/settings/tests/settings_window.h"

namespace corvane::settings::testing {

using api::testing::FakeResponse;
using home::HomePageFace;

constexpr const char *kSummary = R"({"data":{"servers":[{"id":11,"slug":"fra-2",
    "name":"Frankfurt 2","country_code":"DE","city":"Frankfurt",
    "protocols":[{"id":7,"slug":"wg","name":"WireGuard","protocol_type":"wireguard",
                  "config_format":"wireguard"}]}],
    "connection_compatibility":{"options":[{"country_code":"TR","label":"Turkey"},
                                           {"country_code":"IR","label":"Iran"}]},
    "security_policy":{"version":1}}})";

// Names answered from a table: "nowhere.example" has no IPv4 address, any other name
// unknown to the table fails to resolve.
class TableResolver final : public home::HostAddressResolver {
 public:
  QCoro::Task<std::vector<std::string>> lookupIpv4(std::string name) override {
    if (name == "example.com")
      co_return std::vector<std::string>{"93.184.216.34", "1.1.1.1", "93.184.216.34"};
    if (name == "nowhere.example") co_return std::vector<std::string>{};
    throw home::HostLookupError("no such host");
  }
};

constexpr int kNavSecurity = 2;
constexpr int kNavSettings = 3;

class SettingsAppTest : public ::testing::Test, public app::testing::AppFixture {
 protected:
  void SetUp() override {
    backend.on("POST", app::testing::kGuestBootstrap,
               FakeResponse::json(200, R"({"data":{"credential":{"token":"guest-1"}}})"));
    backend.on("GET", app::testing::kAccessSummary, FakeResponse::json(200, kSummary));
    backend.on("POST", "/api/v1/connection-profiles",
               FakeResponse::json(200, api::testing::wireGuardIssueAnswer()));
    // The address the backend sees: the device's own until a tunnel carries the traffic.
    backend.onRequest("GET", "/api/v1/network/visitor", [this](const auto &) {
      if (!platform->connects.empty()) {
        return FakeResponse::json(
            200, R"({"data":{"is_behind_corvane":true,"visitor_ip":"198.51.100.9"}})");
      }
      return FakeResponse::json(
          200, R"({"data":{"is_behind_corvane":false,"visitor_ip":"203.0.113.50"}})");
    });
    backend.on("POST", "/api/v1/connection-sessions/prof-1/events",
               FakeResponse::json(200, R"({"data":{}})"));
    launch();
  }
  void TearDown() override {
    window.reset();
    app.reset();
  }

  // Starts the application (again) over the same folders and shows the settings page.
  void launch() {
    window.reset();
    app.reset();
    app::AppEnvironment env = environment();
    env.hostResolver = std::make_shared<TableResolver>();
    app = std::make_unique<app::AppComposition>(std::move(env));
    app->start();
    ASSERT_TRUE(waitUntil([&] { return face().started() && face().catalogStatus() == "ready"; },
                          std::chrono::milliseconds(50)));
    window = std::make_unique<SettingsWindow>(*app);
    ASSERT_NE(window->window(), nullptr);
    window->showNav(kNavSettings);
    ASSERT_NE(window->find("corvane-page-settings"), nullptr);
  }

  HomePageFace &face() { return *app->face(); }
  // The preference file as a fresh reader sees it.
  storage::PreferenceStore stored() const {
    return storage::PreferenceStore(folder.path().toStdString());
  }
  bool shown(const QString &name) const {
    QObject *item = window->find(name);
    return item && item->property("visible").toBool();
  }
  bool checked(const QString &name) const {
    QObject *item = window->find(name);
    return item && item->property("checked").toBool();
  }

  // With CORVANE_SCREENSHOT_DIR set, the window as it stands now in light and dark, English,
  // Arabic and Chinese, wide and narrow, saved as <name>-<theme>-<language>-<width>.png; the
  // theme, the language and the size are put back afterwards. `atEnd`: the page scrolled to
  // its end.
  void picture(const QString &name, bool atEnd = false) {
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    const QString theme = face().themeMode();
    const QString language = face().language();
    const QSize size = window->window()->size();
    for (const char *mode : {"light", "dark"}) {
      for (const char *code : {"en", "ar", "zh"}) {
        for (const auto &[width, pixels] :
             {std::pair{"wide", QSize(1280, 820)}, std::pair{"narrow", QSize(420, 860)}}) {
          face().setThemeMode(mode);
          face().setLanguage(code);
          window->window()->resize(pixels);
          waitFor([] { return false; }, std::chrono::milliseconds(250));
          if (QObject *scroll = atEnd ? window->find("corvane-desktop-scroll") : nullptr) {
            const double end = scroll->property("contentHeight").toDouble() -
                               scroll->property("height").toDouble();
            scroll->setProperty("contentY", std::max(0.0, end));
            waitFor([] { return false; }, std::chrono::milliseconds(50));
          }
          window->window()->grabWindow().save(
              QStringLiteral("%1/%2-%3-%4-%5.png").arg(folder, name, mode, code, width));
        }
      }
    }
    face().setThemeMode(theme);
    face().setLanguage(language);
    window->window()->resize(size);
    waitFor([] { return false; }, std::chrono::milliseconds(100));
  }

  std::unique_ptr<SettingsWindow> window;
};

}  // namespace corvane::settings::testing
