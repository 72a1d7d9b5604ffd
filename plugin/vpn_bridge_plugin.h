#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "embedder/event_channel.h"
#include "embedder/method_codec.h"
#include "embedder/method_result.h"
#include "embedder/plugin_registrar.h"
#include "embedder/window.h"
#include "native/network_interfaces.h"
#include "plugin/config/connect_profile.h"
#include "plugin/method_arguments.h"
#include "plugin/pipe_client/tunnel_service_client.h"
#include "plugin/plugin_services.h"
#include "plugin/state_file.h"

namespace corvane::plugin {

inline constexpr embedder::WindowMessage kFlushMessage = embedder::kWindowMessageApp + 0x484;
inline constexpr embedder::WindowMessage kNetworkPathMessage = embedder::kWindowMessageApp + 0x485;
inline constexpr std::size_t kLogHistoryLimit = 200;

// The answer of one method call: at most one answer is sent.
class MethodReply {
 public:
  explicit MethodReply(std::unique_ptr<embedder::MethodResult> result)
      : result_(std::move(result)) {}
  void Success(const EncodableValue &value = EncodableValue());
  void Error(const std::string &code, const std::string &message);
  void NotImplemented();
  bool replied() const { return replied_; }

 private:
  std::unique_ptr<embedder::MethodResult> result_;
  bool replied_ = false;
};

// Serves the application's "vpn_platform" channel and its three event
// channels inside the application's process, and turns them into requests to
// the tunnel service. Lives as long as the engine; the registrar owns it.
class VpnBridgePlugin : public embedder::Plugin {
 public:
  static void RegisterWithRegistrar(embedder::PluginRegistrar &registrar,
                                    PluginServices services = DefaultPluginServices());

  VpnBridgePlugin(embedder::PluginRegistrar &registrar, PluginServices services);
  ~VpnBridgePlugin() override;

  void HandleMethodCall(const embedder::MethodCall &call, MethodReply &reply);
  void HandleMethodCallGuarded(const embedder::MethodCall &call, MethodReply &reply);

  void EmitLog(const std::string &level, const std::string &message);
  void SetStage(const std::string &stage, const std::string &activeProfileId,
                const std::string &lastError);
  // At start a WireGuard tunnel the service runs is ours and live, whatever stage the state
  // file kept.
  void ReconcileStatus(bool atStart = false);

 private:
  using Sink = std::unique_ptr<embedder::EventSink>;

  // Events.
  EncodableValue BuildSnapshotMap() const;  // stateMutex held
  void EmitSnapshot();                      // stateMutex held, platform thread
  void PostFlushMessage();
  void FlushPendingEvents();
  std::optional<embedder::LResult> HandleTopLevelWindowMessage(embedder::WindowMessage message);
  void OnSnapshotsListen(Sink sink);
  void OnSnapshotsCancel();
  void OnLogsListen(Sink sink);
  void OnLogsCancel();

  // Stage and its file.
  void PersistState();
  void RestoreState();
  std::string StateFilePath() const;

  // Network path.
  void OnNetworkPathListen(Sink sink);
  void OnNetworkPathCancel();
  void StartNetworkPathMonitor();  // networkPathMutex held
  void OnNetworkInterfaceChanged();
  void DeliverNetworkPath();

  // Method handlers.
  EncodableValue GetConnectionSnapshot();
  EncodableValue GetCapabilities();
  EncodableValue GetRuntimeInfo();
  std::string GetPlatformVersion();
  std::string DescribeTunnelServiceStatus();
  bool GetLaunchAtStartup();
  bool SetLaunchAtStartup(bool enabled, std::string &error);
  void StartCertificateWarmUp(std::vector<std::string> urls);
  void Connect(const embedder::MethodCall &call, MethodReply &reply);
  // Stops every engine. Inside a connect, a switch or a reconnect the stops
  // tell the service that the tunnel is still wanted, so its kill switch keeps
  // blocking; the user's own disconnect and the app's quit lift it.
  enum class EngineStop { User, TunnelStillWanted };
  void Disconnect(EngineStop stop = EngineStop::User);
  void FailConnect(MethodReply &reply, const ConnectProfile &profile, const std::string &code,
                   const std::string &message, bool log = true);
  void ConnectWireGuard(const ConnectProfile &profile, MethodReply &reply);
  void ConnectOpenVpn(const ConnectProfile &profile, MethodReply &reply);
  void ConnectXray(const ConnectProfile &profile, MethodReply &reply);
  void ConnectSingBox(const ConnectProfile &profile, MethodReply &reply);
  struct ChildEngineFamily;
  void ConnectChildEngine(const ConnectProfile &profile, MethodReply &reply,
                          const ChildEngineFamily &family);

  // Engine requests.
  // One bit per engine in `ours_` and `owedStops_`.
  enum EngineBit : unsigned { kWireGuardBit = 1, kOpenVpnBit = 2, kSingBoxBit = 4, kXrayBit = 8 };
  bool SetServiceKillSwitch(bool enabled, std::string &error);
  bool StartEngineInService(manager_pipe::ManagerCommand command, unsigned engine,
                            const std::string &payload, const char *expectedReply,
                            const char *otherReplyText, std::atomic<bool> *submitted,
                            std::string &error);
  bool StartWireGuardInService(const std::string &payload, std::string &error);
  bool StartOpenVpnInService(const std::string &payload, std::string &error);
  bool StartSingBoxInService(const std::string &payload, std::string &error);
  bool StartXrayInService(const std::string &payload, std::string &error);
  static std::string StopPayload(EngineStop stop);
  // True when the service took the stop. One it could not be asked, for an engine that may
  // run for us, stays owed.
  bool SendEngineStop(manager_pipe::ManagerCommand command, unsigned engine, EngineStop stop,
                      std::uint32_t openDeadlineMillis, std::string &error);
  void StopWireGuardInService(EngineStop stop = EngineStop::User,
                              std::uint32_t openDeadlineMillis = kStopOpenDeadlineMillis);
  void StopOpenVpnInService(EngineStop stop = EngineStop::User,
                            std::uint32_t openDeadlineMillis = kStopOpenDeadlineMillis);
  void StopSingBoxInService(EngineStop stop = EngineStop::User,
                            std::uint32_t openDeadlineMillis = kStopOpenDeadlineMillis);
  void StopXrayInService(EngineStop stop = EngineStop::User,
                         std::uint32_t openDeadlineMillis = kStopOpenDeadlineMillis);
  // Sends the stops owed since the service could not be reached; false while it still can't.
  bool SendOwedStops();
  // At teardown: the engines are stopped only when a tunnel may be ours, under one deadline.
  void StopEnginesAtTeardown();
  bool QueryEngineStatus(manager_pipe::ManagerCommand command, bool openVpn, std::string &state,
                         std::string &detail);
  bool IsWireGuardTunnelRunning();
  StageFields CopyStage() const;

  mutable std::mutex stateMutex_;
  std::mutex networkPathMutex_;
  Sink snapshotSink_;
  Sink logSink_;
  Sink networkPathSink_;
  std::vector<EncodableValue> logHistory_;
  std::vector<EncodableValue> pendingLogEntries_;
  bool snapshotPending_ = false;
  StageFields fields_;
  std::atomic<bool> openVpnSubmitted_{false};
  // The state file could not be written; said once, on the platform thread.
  bool stateFileWriteFailed_ = false;
  std::atomic<bool> killSwitchEnabled_{false};
  std::atomic<bool> killSwitchReported_{false};
  std::atomic<bool> singBoxSubmitted_{false};
  std::atomic<bool> xraySubmitted_{false};
  // Engines that may run a tunnel for this plugin: asked to start, or adopted, and not yet
  // stopped through the service.
  std::atomic<unsigned> ours_{0};
  // Engines whose stop did not reach the service, and whether that stop kept the kill switch.
  std::atomic<unsigned> owedStops_{0};
  std::atomic<bool> owedStopKeepsKillSwitch_{false};
  embedder::PluginRegistrar &registrar_;
  embedder::WindowHandle topLevelWindow_ = nullptr;
  int windowProcDelegateId_ = -1;
  std::atomic<bool> flushPosted_{false};
  std::atomic<bool> networkPathPosted_{false};
  std::atomic<bool> shuttingDown_{false};
  std::unique_ptr<native::InterfaceChangeSubscription> networkChangeHandle_;

  PluginServices services_;
  TunnelServiceClient client_;
};

}  // namespace corvane::plugin
