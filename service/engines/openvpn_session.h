#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "native/clock.h"
#include "native/environment.h"
#include "native/network_adapter_class.h"
#include "native/openvpn_core.h"
#include "service/engines/openvpn_client.h"
#include "service/engines/openvpn_engine.h"

namespace corvane::service {

inline constexpr char kOpenVpnProfileId[] = "windows-service-openvpn";
inline constexpr char kOpenVpnEngineFolder[] = "OpenVPN";

// The service's one OpenVPN status, as the status command reports it.
class OpenVpnServiceStatus {
 public:
  void Set(std::string state, std::string message);
  // The state, or "error", a line feed and the message when there is one.
  std::string Describe();

 private:
  std::mutex mutex_;
  std::string state_ = "disconnected";
  std::string message_;
};

struct OpenVpnSessionDependencies {
  // Stops the WireGuard tunnel, which cannot run beside an OpenVPN one.
  std::function<bool(std::string &error)> stopWireGuard;
  std::shared_ptr<native::NetworkAdapterClass> adapters;
  // The library's context; its clock also stamps the runtime log.
  std::shared_ptr<const native::OpenVpnCoreContext> core;
  const native::Environment *environment = &native::ProcessEnvironment();
  // Starts the detached session thread; false when none can be made.
  std::function<bool(std::function<void()>)> startThread;
};

// At most one OpenVPN session, each on a detached thread of its own. Stops and
// replacements only ask the session to end; its thread finishes by itself.
class OpenVpnSessionEngine final : public OpenVpnEngine {
 public:
  explicit OpenVpnSessionEngine(OpenVpnSessionDependencies dependencies);
  ~OpenVpnSessionEngine() override;

  bool Start(const std::string &profile, std::string &error) override;
  void Stop() override;
  std::string DescribeStatus() override;
  bool IsSessionRunning() override;
  void ReconnectSession() override;

  struct Shared;

 private:
  bool StartOpenVpnSession(const std::string &profile, const std::string &profileId,
                           OpenVpnCallbacks callbacks, std::string &error);
  void StopOpenVpnSession();

  std::shared_ptr<Shared> shared_;
};

}  // namespace corvane::service
