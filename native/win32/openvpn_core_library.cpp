#include "native/openvpn_core_library.h"

namespace corvane::native {
namespace {

constexpr char kNoCore[] = "The OpenVPN core is not available in this build of CorvaneVPNService.";

// No OpenVPN core is built for Windows yet: every profile is refused with that reason, so no
// session is ever reported connected without a tunnel behind it.
class MissingCoreSession final : public OpenVpnCoreSession {
 public:
  ClientAPI::Status Run() override { return {true, "", kNoCore}; }
  void Stop() override {}
  void Reconnect(int) override {}
};

class MissingCoreRuntime final : public OpenVpnCoreRuntime {
 public:
  std::string Refusal(const ClientAPI::Config &) const override { return kNoCore; }
  std::unique_ptr<OpenVpnCoreSession> Open(const ClientAPI::Config &, const ClientAPI::EvalConfig &,
                                           ClientAPI::OpenVPNClient &, Clock &) const override {
    return std::make_unique<MissingCoreSession>();
  }
};

}  // namespace

std::shared_ptr<OpenVpnCoreContext> LoadOpenVpnCoreContext(const std::string &) {
  auto context = std::make_shared<OpenVpnCoreContext>();
  context->runtime = std::make_shared<MissingCoreRuntime>();
  return context;
}

}  // namespace corvane::native
