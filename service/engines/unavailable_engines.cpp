/*
 * Provides a full set of engines that run nothing: a tunnel engine's Start fails with a message
 * that names the engine, and stopping has nothing to do. The status answers are constants that fit
 * an engine which cannot be started. The factory puts one of each into ServiceEngines, so callers
 * can work through the usual interfaces.
 */
#include <atomic>

#include "service/engines/service_engines.h"

namespace corvane::service {
namespace {

std::string NotAvailable(const char *engine) {
  return std::string(engine) + " is not available in this build of CorvaneVPNService.";
}

class UnavailableWireGuard final : public WireGuardEngine {
 public:
  bool Start(const std::string &, std::string &error) override {
    error = NotAvailable("WireGuard");
    return false;
  }
  // True keeps the interface's promise that the tunnel is not running afterwards; `error` is left
  // as it was.
  bool Stop(std::string &) override { return true; }
};

class UnavailableOpenVpn final : public OpenVpnEngine {
 public:
  bool Start(const std::string &, std::string &error) override {
    error = NotAvailable("OpenVPN");
    return false;
  }
  void Stop() override {}
  std::string DescribeStatus() override { return "disconnected"; }
  bool IsSessionRunning() override { return false; }
  void ReconnectSession() override {}
};

class UnavailableSingBox final : public SingBoxEngine {
 public:
  bool Start(const std::string &, std::string &error) override {
    error = NotAvailable("Sing-box");
    return false;
  }
  void Stop() override {}
  std::string DescribeStatus() override { return "disconnected"; }
};

class UnavailableXray final : public XrayEngine {
 public:
  bool Start(const std::string &, std::string &error) override {
    error = NotAvailable("Xray");
    return false;
  }
  void Stop() override {}
  std::string DescribeStatus() override { return "disconnected"; }
  // Fails at once without waiting, because Start cannot have brought up an adapter.
  bool WaitForAdapter(std::string &error) override {
    error = NotAvailable("Xray");
    return false;
  }
};

// Keeps the user's choice; there are no filters to install.
class UnavailableKillSwitch final : public KillSwitch {
 public:
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  void Arm() override {}
  void Disarm() override {}
  // Stays false even after SetEnabled(true) and Arm(), so the user's choice is not reported as
  // protection in force.
  bool AreLeakProtectionFiltersInstalled() override { return false; }

 private:
  // Atomic, so SetEnabled needs no lock when threads call it concurrently.
  std::atomic<bool> enabled_{false};
};

}  // namespace

ServiceEngines MakeUnavailableEngines() {
  return ServiceEngines{std::make_shared<UnavailableWireGuard>(),
                        std::make_shared<UnavailableOpenVpn>(),
                        std::make_shared<UnavailableSingBox>(), std::make_shared<UnavailableXray>(),
                        std::make_shared<UnavailableKillSwitch>()};
}

}  // namespace corvane::service
