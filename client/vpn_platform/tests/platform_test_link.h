#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <future>
#include <memory>
#include <mutex>

#include "client/vpn_platform/qt_task_runner.h"
#include "embedder/messenger_link.h"
#include "embedder/platform_thread.h"

namespace corvane::platform::testing {

// A real channel link: the app side answers on the Qt thread through
// QtTaskRunner, the plugin side runs its handlers on a platform thread.
class PlatformTestLink {
 public:
  PlatformTestLink()
      : thread_(std::make_shared<embedder::PlatformThread>("test-platform")),
        appRunner_(std::make_shared<QtTaskRunner>()),
        link_(std::make_unique<embedder::MessengerLink>(thread_, appRunner_)) {}

  ~PlatformTestLink() {
    onPlatformThread([this] { link_->clearEngineHandlers(); });
    thread_->stop();
    // Let replies already posted to the Qt thread run before the link goes.
    QCoreApplication::processEvents();
  }

  embedder::BinaryMessenger &appMessenger() { return link_->appMessenger(); }
  embedder::BinaryMessenger &engineMessenger() { return link_->engineMessenger(); }
  embedder::PlatformThread &platformThread() { return *thread_; }

  // Runs `task` on the platform thread and waits for it; for setting up and
  // driving the plugin side from a test.
  void onPlatformThread(std::function<void()> task) {
    std::promise<void> done;
    auto future = done.get_future();
    thread_->post([&] {
      task();
      done.set_value();
    });
    future.wait();
  }

 private:
  std::shared_ptr<embedder::PlatformThread> thread_;
  std::shared_ptr<QtTaskRunner> appRunner_;
  std::unique_ptr<embedder::MessengerLink> link_;
};

}  // namespace corvane::platform::testing
