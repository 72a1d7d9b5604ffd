#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "native/clock.h"
#include "native/network_adapter_class.h"

// Our stand-in for the OpenVPN 3 Core client library, shaped after what the
// service and the plugin call: configuration evaluation, a client whose
// connect runs the session on the calling thread and reports through virtual
// callbacks, stop and reconnect from any thread, and the driver adapter list.
// It evaluates profiles by really reading them; what happens on the wire
// after connect is a script (by default: the tunnel comes up and stays), or a
// real OpenVPN when the context names a runtime (OpenVpnCoreRuntime).

namespace corvane::native::ClientAPI {

struct Config {
  std::string content;
  std::string guiVersion;
  bool googleDnsFallback = false;
  bool autologinSessions = false;
  bool enableLegacyAlgorithms = false;
  bool enableNonPreferredDCAlgorithms = false;
  // Seconds a connection may take to come up; 0 waits for ever.
  int connTimeout = 0;
  bool wintun = false;
};

struct EvalConfig {
  bool error = false;
  std::string message;
  // No user credentials are needed (or the profile carries them).
  bool autologin = false;
  bool externalPki = false;
  bool privateKeyPasswordRequired = false;
  bool allowPasswordSave = false;
  // The first remote, its port and its transport ("UDP", "TCPv4", ...).
  std::string remoteHost;
  std::string remotePort;
  std::string remoteProto;
  // The profile's windows-driver, lower case; empty when it names none.
  std::string windowsDriver;
  bool dcoCompatible = false;
  std::string dcoIncompatibilityReason;
};

struct Status {
  bool error = false;
  std::string status;
  std::string message;
};

struct Event {
  bool error = false;
  bool fatal = false;
  std::string name;
  std::string info;
};

struct LogInfo {
  std::string text;
};

struct AppCustomControlMessageEvent {
  std::string protocol;
  std::string payload;
};

struct ExternalPKIRequestBase {
  bool error = false;
  std::string errorText;
  std::string alias;
};

struct ExternalPKICertRequest : ExternalPKIRequestBase {
  std::string cert;
  std::string supportingChain;
};

struct ExternalPKISignRequest : ExternalPKIRequestBase {
  std::string data;
  std::string sig;
  std::string algorithm;
};

class LogReceiver {
 public:
  virtual ~LogReceiver() = default;
  virtual void log(const LogInfo &info) = 0;
};

class ExternalPKIBase {
 public:
  virtual ~ExternalPKIBase() = default;
  // Signs data with a key held outside the library; false when there is none.
  virtual bool sign(const std::string &, std::string &, const std::string &) { return false; }
};

class OpenVPNClient;

// Our own reading of a profile with the given settings.
EvalConfig ReadOpenVpnProfile(const Config &config);

}  // namespace corvane::native::ClientAPI

namespace corvane::native {

// One session of a real OpenVPN, run by connect in place of the script.
class OpenVpnCoreSession {
 public:
  virtual ~OpenVpnCoreSession() = default;
  // Runs on connect's thread until the session ends, reporting through the
  // client's callbacks.
  virtual ClientAPI::Status Run() = 0;
  // Both only post a request and return, from any thread.
  virtual void Stop() = 0;
  virtual void Reconnect(int seconds) = 0;
};

// A real OpenVPN behind the layer.
class OpenVpnCoreRuntime {
 public:
  virtual ~OpenVpnCoreRuntime() = default;
  // Why this OpenVPN will not run the profile (an evaluation message), or
  // empty when it will.
  virtual std::string Refusal(const ClientAPI::Config &config) const = 0;
  // A session for an evaluated profile; time comes from the clock.
  virtual std::unique_ptr<OpenVpnCoreSession> Open(const ClientAPI::Config &config,
                                                   const ClientAPI::EvalConfig &evaluation,
                                                   ClientAPI::OpenVPNClient &client,
                                                   Clock &clock) const = 0;
};

struct OpenVpnCoreContext;

}  // namespace corvane::native

namespace corvane::native::ClientAPI {

// Parses a profile with the given settings and nothing more. With a context
// whose runtime refuses the profile, the evaluation fails with its reason.
class OpenVPNClientHelper {
 public:
  explicit OpenVPNClientHelper(std::shared_ptr<const OpenVpnCoreContext> context = {})
      : context_(std::move(context)) {}
  EvalConfig eval_config(const Config &config);

 private:
  std::shared_ptr<const OpenVpnCoreContext> context_;
};

}  // namespace corvane::native::ClientAPI

namespace corvane::native {

// The scripted far side of the stand-in (native/recording/openvpn_core_script.h).
struct OpenVpnCoreStep;
struct OpenVpnCoreScript;

// What a client runs against. Time comes from the clock. A script wins; else
// a runtime runs a real OpenVPN; without either the server accepts
// (MakeAcceptingServerScript).
struct OpenVpnCoreContext {
  Clock *clock = &DefaultClock();
  std::shared_ptr<const OpenVpnCoreScript> script;
  std::shared_ptr<const OpenVpnCoreRuntime> runtime;
};

}  // namespace corvane::native

namespace corvane::native::ClientAPI {

class OpenVPNClient {
 public:
  explicit OpenVPNClient(std::shared_ptr<const OpenVpnCoreContext> context = {});
  virtual ~OpenVPNClient();
  OpenVPNClient(const OpenVPNClient &) = delete;
  OpenVPNClient &operator=(const OpenVPNClient &) = delete;

  // Evaluates the profile and keeps it for connect.
  EvalConfig eval_config(const Config &config);
  // Runs the session on this thread until it ends, is stopped or fails.
  Status connect();
  // Both only post a request, from any thread, and do nothing unless connect
  // is running.
  void stop();
  void reconnect(int seconds);

  virtual bool socket_protect(int socket, std::string remote, bool ipv6) = 0;
  virtual bool pause_on_connection_timeout() = 0;
  virtual void event(const Event &event) = 0;
  virtual void acc_event(const AppCustomControlMessageEvent &event) = 0;
  virtual void log(const LogInfo &info) = 0;
  virtual void external_pki_cert_request(ExternalPKICertRequest &request) = 0;
  virtual void external_pki_sign_request(ExternalPKISignRequest &request) = 0;

 private:
  enum class Interrupt { None, Stop, Reconnect, Timeout };
  Interrupt WaitFor(std::optional<std::uint64_t> untilTick, std::optional<std::uint64_t> connectBy);
  Status ConnectRuntime(const Config &config, const EvalConfig &evaluation);
  bool RunStep(const native::OpenVpnCoreStep &step, std::optional<std::uint64_t> &connectBy,
               Status &result, bool &ended);

  std::shared_ptr<const native::OpenVpnCoreContext> context_;
  Config config_;
  std::optional<EvalConfig> evaluation_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool attached_ = false;
  bool stopRequested_ = false;
  // The real session connect runs, while it runs.
  native::OpenVpnCoreSession *session_ = nullptr;
  std::optional<std::uint64_t> reconnectAt_;
};

}  // namespace corvane::native::ClientAPI

namespace corvane::native {

enum class TunWinType { TapWindows6, Wintun, OvpnDco };

struct TapNameGuidPair {
  std::string name;
  std::string guid;
};

// The driver's adapters in the network class, in the class's order. Throws
// what the class throws when it cannot be read.
class TapNameGuidPairList : public std::vector<TapNameGuidPair> {
 public:
  TapNameGuidPairList(TunWinType type, NetworkAdapterClass &adapters);
};

}  // namespace corvane::native
