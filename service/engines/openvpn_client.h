#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "native/network_adapter_class.h"
#include "native/openvpn_core.h"

namespace corvane::service {

// What a session and its client report through: runtime-log lines and status
// changes. Levels are "debug", "info", "warn" and "error".
struct OpenVpnCallbacks {
  std::function<void(const std::string &level, const std::string &line)> log;
  std::function<void(const std::string &state, const std::string &profileId,
                     const std::string &message)>
      status;
};

struct OpenVpnRunResult {
  bool failed = false;
  std::string code;
  std::string message;
};

OpenVpnRunResult MakeOpenVpnRunFailure(std::string code, std::string message);

// What a client runs against: the driver adapters and the library's context.
struct OpenVpnClientEnvironment {
  std::shared_ptr<native::NetworkAdapterClass> adapters;
  std::shared_ptr<const native::OpenVpnCoreContext> core;
};

// The service's client of the OpenVPN library for one session. Its callbacks
// turn the library's events into status changes and log lines, and it stops
// itself when the tunnel cannot come up rather than let the library retry
// for ever.
class CorvaneWindowsOpenVpnClient final : public native::ClientAPI::OpenVPNClient,
                                          public native::ClientAPI::LogReceiver,
                                          public native::ClientAPI::ExternalPKIBase {
 public:
  // `stopWanted` tells whether the session was stopped; a stop that arrives
  // before the library runs is carried out at the library's first callback.
  CorvaneWindowsOpenVpnClient(std::string profileId, OpenVpnCallbacks callbacks,
                              OpenVpnClientEnvironment environment,
                              std::function<bool()> stopWanted = {});

  // Preflight, evaluation, refusals, connect and the mapping of its outcome.
  OpenVpnRunResult RunProfile(const std::string &profile);

  bool socket_protect(int socket, std::string remote, bool ipv6) override;
  bool pause_on_connection_timeout() override { return false; }
  void event(const native::ClientAPI::Event &event) override;
  void acc_event(const native::ClientAPI::AppCustomControlMessageEvent &event) override;
  void log(const native::ClientAPI::LogInfo &info) override;
  void external_pki_cert_request(native::ClientAPI::ExternalPKICertRequest &request) override;
  void external_pki_sign_request(native::ClientAPI::ExternalPKISignRequest &request) override;

  bool Connected() const { return connected_.load(); }
  bool StoppedBeforeConnect() const { return stoppedBeforeConnect_.load(); }
  const std::string &LastError() const { return lastError_; }

 private:
  void HonourPendingStop();

  std::string profileId_;
  OpenVpnCallbacks callbacks_;
  OpenVpnClientEnvironment environment_;
  std::function<bool()> stopWanted_;
  std::atomic<bool> stopHonoured_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> stoppedBeforeConnect_{false};
  std::string lastError_;
};

}  // namespace corvane::service
