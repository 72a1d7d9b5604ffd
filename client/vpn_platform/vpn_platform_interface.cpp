#include "client/vpn_platform/vpn_platform_interface.h"

#include <mutex>

#include "client/vpn_platform/method_channel_vpn_platform.h"
#include "client/vpn_platform/qt_task_runner.h"

namespace corvane::platform {
namespace {

// A messenger with nobody on the other side: every message is answered empty
// (no handler), on the Qt thread, as the link does for an absent plugin.
class UnansweredMessenger : public embedder::BinaryMessenger {
 public:
  void send(const std::string &, embedder::Bytes, embedder::BinaryReply reply) const override {
    if (reply) runner_->post([reply] { reply({}); });
  }
  void setMessageHandler(const std::string &, embedder::BinaryMessageHandler) override {}

 private:
  std::shared_ptr<QtTaskRunner> runner_ = std::make_shared<QtTaskRunner>();
};

struct Registry {
  std::mutex mutex;
  std::shared_ptr<VpnPlatformInterface> current;
  // Replaced instances stay alive: callers may still hold references to them.
  std::vector<std::shared_ptr<VpnPlatformInterface>> retired;
  std::unique_ptr<UnansweredMessenger> unanswered;
};

Registry &registry() {
  static Registry *instance = new Registry();
  return *instance;
}

}  // namespace

VpnPlatformInterface &VpnPlatformInterface::instance() {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.current) {
    // Made once: retired instances still send through it.
    if (!r.unanswered) r.unanswered = std::make_unique<UnansweredMessenger>();
    r.current = std::make_shared<MethodChannelVpnPlatform>(*r.unanswered);
  }
  return *r.current;
}

void VpnPlatformInterface::setInstance(std::shared_ptr<VpnPlatformInterface> platform) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  if (r.current) r.retired.push_back(std::move(r.current));
  r.current = std::move(platform);
}

}  // namespace corvane::platform
