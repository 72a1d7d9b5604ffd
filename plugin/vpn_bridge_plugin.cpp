/*
 * Connects the "vpn_platform" method channel and its three event channels to one plugin object. A
 * call passes from the channel lambda to HandleMethodCallGuarded, which runs the dispatch in
 * HandleMethodCall and turns exceptions or a missing answer into error replies. Construction
 * restores the stored stage and then reconciles it with the service. Destruction runs the other
 * way: it raises the shutdown flag, drops the sinks and the interface subscription under their
 * locks, unhooks the window delegate and lastly stops the engines.
 */
#include "plugin/vpn_bridge_plugin.h"

#include <stdexcept>
#include <thread>

#include "embedder/method_channel.h"
#include "plugin/config/wireguard_key_generation.h"

namespace corvane::plugin {

using embedder::EventChannel;
using embedder::MethodCall;
using embedder::MethodChannel;
using embedder::StreamHandlerError;
using embedder::StreamHandlerFunctions;

void MethodReply::Success(const EncodableValue &value) {
  // The flag is set before the result is called, so if that call throws, the guard's own Error
  // finds it set and sends no second answer. With a null result nothing is sent and replied()
  // stays false.
  if (replied_ || !result_) return;
  replied_ = true;
  result_->success(value);
}

void MethodReply::NotImplemented() {
  if (replied_ || !result_) return;
  replied_ = true;
  result_->notImplemented();
}

void MethodReply::Error(const std::string &code, const std::string &message) {
  if (replied_ || !result_) return;
  replied_ = true;
  result_->error(code, message);
}

void VpnBridgePlugin::RegisterWithRegistrar(embedder::PluginRegistrar &registrar,
                                            PluginServices services) {
  auto plugin = std::make_unique<VpnBridgePlugin>(registrar, std::move(services));
  // Taken before the move into the registrar at the end. Moving the unique_ptr leaves the object
  // at the same address, so the handlers below can keep this raw pointer.
  VpnBridgePlugin *self = plugin.get();
  embedder::BinaryMessenger &messenger = *registrar.messenger();

  MethodChannel(messenger, "vpn_platform")
      .setMethodCallHandler(
          [self](const MethodCall &call, std::unique_ptr<embedder::MethodResult> result) {
            // The reply lives on the stack of this lambda, so handlers must answer before they
            // return and must not keep the reference for later work.
            MethodReply reply(std::move(result));
            self->HandleMethodCallGuarded(call, reply);
          });

  // Adapts a listen and a cancel callable to a stream handler. The listen arguments are ignored,
  // and returning nullopt reports no error to the channel.
  const auto stream = [](auto listen, auto cancel) {
    return std::make_unique<StreamHandlerFunctions>(
        [listen](const EncodableValue &, Sink sink) -> std::optional<StreamHandlerError> {
          listen(std::move(sink));
          return std::nullopt;
        },
        [cancel](const EncodableValue &) -> std::optional<StreamHandlerError> {
          cancel();
          return std::nullopt;
        });
  };
  EventChannel(messenger, "vpn_platform/snapshots")
      .setStreamHandler(stream([self](Sink sink) { self->OnSnapshotsListen(std::move(sink)); },
                               [self] { self->OnSnapshotsCancel(); }));
  EventChannel(messenger, "vpn_platform/logs")
      .setStreamHandler(stream([self](Sink sink) { self->OnLogsListen(std::move(sink)); },
                               [self] { self->OnLogsCancel(); }));
  EventChannel(messenger, "vpn_platform/network_path")
      .setStreamHandler(stream([self](Sink sink) { self->OnNetworkPathListen(std::move(sink)); },
                               [self] { self->OnNetworkPathCancel(); }));

  registrar.addPlugin(std::move(plugin));
}

VpnBridgePlugin::VpnBridgePlugin(embedder::PluginRegistrar &registrar, PluginServices services)
    : registrar_(registrar),
      services_(std::move(services)),
      client_(*services_.connector, *services_.tickClock, services_.pipePath) {
  // Without a view there is no window to post to: topLevelWindow_ stays null, the delegate id
  // stays -1 and interface changes are not forwarded. A window with no root ancestor stands in as
  // its own top-level window.
  if (embedder::PluginView *view = registrar_.view()) {
    embedder::WindowHandle window = view->nativeWindow();
    embedder::WindowHandle root = window != nullptr ? window->rootAncestor() : nullptr;
    topLevelWindow_ = root != nullptr ? root : window;
    windowProcDelegateId_ = registrar_.registerTopLevelWindowProcDelegate(
        [this](embedder::WindowHandle, embedder::WindowMessage message, embedder::WParam,
               embedder::LParam) { return HandleTopLevelWindowMessage(message); });
  }
  // Restoring comes first, so that reconciling can correct a stage from the state file that no
  // longer matches what the service runs.
  RestoreState();
  ReconcileStatus(/*atStart=*/true);
}

VpnBridgePlugin::~VpnBridgePlugin() {
  // Raised before anything is torn down, so an interface change or a network path delivery that
  // arrives from here on returns early.
  shuttingDown_.exchange(true);
  {
    std::lock_guard lock(stateMutex_);
    snapshotSink_.reset();
    logSink_.reset();
    pendingLogEntries_.clear();
    snapshotPending_ = false;
  }
  // The subscription is moved out under the lock and destroyed after it is released, so its
  // destructor does not run with networkPathMutex_ held.
  std::unique_ptr<native::InterfaceChangeSubscription> handle;
  {
    std::lock_guard lock(networkPathMutex_);
    handle = std::move(networkChangeHandle_);
    networkPathSink_.reset();
  }
  handle.reset();
  // The delegate captures this, so it has to go before the object does. A negative id means none
  // was registered.
  if (windowProcDelegateId_ >= 0) {
    registrar_.unregisterTopLevelWindowProcDelegate(windowProcDelegateId_);
  }
  StopEnginesAtTeardown();
}

void VpnBridgePlugin::HandleMethodCallGuarded(const MethodCall &call, MethodReply &reply) {
  const std::string &method = call.method;
  try {
    // If the handler had already answered before it threw, the Error calls below are dropped and
    // the log entry is the sole trace of the failure.
    HandleMethodCall(call, reply);
  } catch (const std::exception &failure) {
    const std::string message = "The " + method + " request failed unexpectedly: " + failure.what();
    EmitLog("error", message);
    reply.Error("unexpected_failure", message);
  } catch (...) {
    const std::string message = "The " + method + " request failed for an unknown reason.";
    EmitLog("error", message);
    reply.Error("unexpected_failure", message);
  }
  // Catches a handler that returned without answering, which would otherwise leave the caller
  // waiting.
  if (!reply.replied()) {
    reply.Error("no_response", "The " + method + " request finished without a result.");
  }
}

void VpnBridgePlugin::HandleMethodCall(const MethodCall &call, MethodReply &reply) {
  const std::string &method = call.method;
  if (method == "initialize") {
    ReconcileStatus();
    EmitLog("debug", "Windows VPN bridge initialized.");
    reply.Success();
  } else if (method == "getRuntimeInfo") {
    reply.Success(GetRuntimeInfo());
  } else if (method == "getCapabilities") {
    reply.Success(GetCapabilities());
  } else if (method == "getConnectionSnapshot") {
    reply.Success(GetConnectionSnapshot());
  } else if (method == "generateWireGuardKeyPair") {
    // The inner try gives key generation failures their own error code instead of
    // unexpected_failure. Exceptions not derived from std::exception still reach the guard.
    try {
      const WireGuardKeyPair keys = services_.generateKeyPair();
      EncodableMap map;
      SetMapEntry(map, "privateKey", keys.privateKey);
      SetMapEntry(map, "publicKey", keys.publicKey);
      reply.Success(EncodableValue(std::move(map)));
    } catch (const std::exception &failure) {
      reply.Error(kWireGuardKeyGenerationFailedCode, failure.what());
    }
  } else if (method == "requestVpnPermission") {
    reply.Success(EncodableValue(true));
  } else if (method == "getLaunchAtStartup") {
    reply.Success(EncodableValue(GetLaunchAtStartup()));
  } else if (method == "setLaunchAtStartup") {
    const EncodableValue *enabled = call.arguments.find("enabled");
    if (enabled == nullptr || !enabled->isBool()) {
      reply.Error("invalid_arguments", "Missing enabled flag.");
      return;
    }
    std::string error;
    if (!SetLaunchAtStartup(enabled->asBool(), error)) {
      reply.Error("launch_at_startup_failed", error);
      return;
    }
    reply.Success();
  } else if (method == "setKillSwitch") {
    const bool enabled = ReadKillSwitchArgument(call.arguments);
    std::string error;
    if (!SetServiceKillSwitch(enabled, error)) {
      reply.Error("kill_switch_failed", error);
      return;
    }
    // Changed after the service has accepted the request, so a refusal leaves both flags as they
    // were.
    killSwitchEnabled_.exchange(enabled);
    killSwitchReported_.exchange(false);
    EmitLog("info", enabled
                        ? "Kill switch enabled. Traffic is blocked whenever the tunnel is not "
                          "carrying it."
                        : "Kill switch disabled. Traffic uses the normal route when the tunnel is "
                          "down.");
    reply.Success();
  } else if (method == "warmUpCertificateTrust") {
    std::vector<std::string> urls = ReadUrlListArgument(call.arguments);
    // An empty list starts no thread and still succeeds. Success does not mean that the warm-up
    // has finished.
    if (!urls.empty()) StartCertificateWarmUp(std::move(urls));
    reply.Success();
  } else if (method == "connect") {
    Connect(call, reply);
  } else if (method == "disconnect") {
    // Disconnect returns nothing, so a stop that could not reach the service does not turn this
    // reply into an error.
    Disconnect(ReadKeepKillSwitchArgument(call.arguments) ? EngineStop::TunnelStillWanted
                                                          : EngineStop::User);
    reply.Success();
  } else if (method == "getPlatformVersion") {
    reply.Success(EncodableValue(GetPlatformVersion()));
  } else {
    reply.NotImplemented();
  }
}

}  // namespace corvane::plugin
