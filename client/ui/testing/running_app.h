#pragma once

// The whole application as a user runs it, offscreen: the real CorvaneVPNService in a private
// root (stand-in engine programs and tunnel libraries installed beside it), the plugin loaded
// from its shared library into our embedder, the composition root, the application window,
// and the demo control plane on 127.0.0.1.

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "client/app/api/testing/fake_backend.h"
#include "client/app/composition/app_composition.h"
#include "client/app/home/face/home_page_face.h"
#include "client/vpn_platform/method_channel_vpn_platform.h"
#include "client/vpn_platform/qt_task_runner.h"
#include "embedder/engine.h"
#include "runner/plugin_library.h"
#include "service/testing/service_process.h"

namespace corvane::ui::testing {

class RunningApp {
 public:
  // Starts the service and the demo control plane; the application is built by launch().
  RunningApp();
  // On the demo internet (scripts/demo-internet), with this process in its device namespace:
  // the control plane at `demoApi`, the speed-test download at `speedTest`, and the service
  // with the WireGuard tunnel library built here and Debian's openvpn, so tunnels are real.
  RunningApp(QUrl demoApi, QUrl speedTest, const std::string &tunnelLibrary);
  ~RunningApp();

  // Destroys `app` (null afterwards) and returns what it started that outlived it: children of
  // this process, reaped or not, and programs still running from the service's private root.
  static std::vector<pid_t> destroy(RunningApp *&app);

  // False (with `error()` set) when a piece could not be started.
  bool launch();
  const std::string &error() const { return error_; }

  api::testing::FakeBackend &backend() { return backend_; }
  const std::string &servicePipe() const { return service_.PipePath(); }
  // The tunnel service, to stop and start again as a fault would.
  service::testing::ServiceProcess &service() { return service_; }
  home::HomePageFace &face() { return *composition_->face(); }
  app::AppComposition &composition() { return *composition_; }
  QQuickWindow &window() { return *window_; }

  // Spins the event loop until the condition holds; false after `limitMs`.
  bool waitUntil(const std::function<bool()> &condition, int limitMs = 15000);
  // The visible item with this objectName in the window.
  QQuickItem *find(const QString &key) const;
  QString text(const QString &key) const;
  QString textBelow(const QString &key, const QString &child) const;
  // A real left click at the item's centre.
  void click(QQuickItem *item);
  void clickAt(QQuickItem *item, QPointF local);

  // The address services answer as the network would: the machine's own address, or, while
  // `vpnEgress` is set, the VPN server's exit address seen as behind CorvaneVPN.
  void setVpnEgress(bool on) { vpnEgress_ = on; }
  // Installs a sing-box program that reports a fatal error and exits at once, or the working
  // stand-in again.
  void setSingBoxFailsToStart(bool fails);
  // The speed-test download's answer: exactly the `bytes` asked for.
  static api::testing::FakeResponse speedTestAnswer(const api::testing::RecordedRequest &request);
  static QString ownAddress();
  static QString vpnAddress();

 private:
  service::testing::ServiceProcess service_;
  api::testing::FakeBackend backend_;
  QTemporaryDir appRoot_;
  std::shared_ptr<platform::QtTaskRunner> appThread_;
  std::unique_ptr<embedder::Engine> engine_;
  std::unique_ptr<runner::PluginLibrary> plugin_;
  std::shared_ptr<platform::MethodChannelVpnPlatform> platform_;
  std::unique_ptr<app::AppComposition> composition_;
  std::unique_ptr<QQmlApplicationEngine> qml_;
  QQuickWindow *window_ = nullptr;
  std::string error_;
  QUrl demoApi_;
  QUrl speedTest_;
  std::shared_ptr<std::atomic<bool>> vpnEgressFlag_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> &vpnEgress_ = *vpnEgressFlag_;
};

}  // namespace corvane::ui::testing
