/*
 * Carries out the platform contract by sending named method calls over one channel and turning
 * event channels into typed streams. A public method builds its arguments as JSON and starts a
 * helper coroutine; the helper awaits invoke(), which encodes the arguments and sends them, and
 * valueOf() then separates a value, a missing handler and an error. Each helper decides for itself
 * what a null or missing answer means. The channel, the clock and the streams live in a shared
 * Core, and each helper holds its own pointer to it while it waits.
 */
#include "client/vpn_platform/method_channel_vpn_platform.h"

#include "client/vpn_platform/channel_reply.h"
#include "client/vpn_platform/encodable_json.h"
#include "client/vpn_platform/vpn_platform_errors.h"
#include "embedder/event_channel_client.h"
#include "embedder/method_channel.h"

namespace corvane::platform {

using domain::VpnConnectionSnapshot;
using domain::VpnMap;
using domain::VpnProfile;
using embedder::EncodableValue;

// State shared by the platform object and the calls it has started. Helpers take the pointer by
// value, so it sits in the coroutine frame and the channel outlives the platform object for as
// long as a reply is awaited.
struct MethodChannelVpnPlatform::Core {
  Core(embedder::BinaryMessenger &m, Clock c)
      : messenger(m), channel(m, kVpnPlatformChannel), clock(std::move(c)) {}

  embedder::BinaryMessenger &messenger;
  embedder::MethodChannel channel;
  Clock clock;
  // One broadcast stream per event channel, handed out by every watch call.
  // Two independent listens of one channel would take over each other's
  // handler and the plugin's single sink, so a new subscription made before
  // the old one is cancelled would silence both.
  std::optional<VpnEventStream<VpnConnectionSnapshot>> snapshots;
  std::optional<VpnEventStream<VpnLogEntry>> logs;
  std::optional<VpnEventStream<VpnNetworkPathSnapshot>> networkPath;
};

namespace {

using Core = MethodChannelVpnPlatform::Core;
using CorePtr = std::shared_ptr<Core>;

constexpr char kConnectUnavailable[] =
    "Native VPN bridge is not implemented yet for this platform.";
constexpr char kActivationUnavailable[] =
    "System extension activation is unavailable on this platform.";
constexpr char kKeyGenerationUnavailable[] = "WireGuard key generation is unavailable.";
constexpr char kKeyGenerationEmpty[] = "WireGuard key generation returned empty keys.";
// Milliseconds, sent to the native side as an argument; invoke() itself sets no timer.
constexpr int kStopProtocolTestTimeoutMs = 8000;

// Makes the awaiter for one call. The lambda owns the method name, the arguments and a share of
// the core, so nothing refers back to the caller's locals. Left-out arguments are JSON null, which
// is encoded as an empty EncodableValue.
ChannelReplyAwaiter invoke(const CorePtr &core, std::string method, VpnMap arguments = nullptr) {
  return ChannelReplyAwaiter([core, method = std::move(method), arguments = std::move(arguments)](
                                 ChannelReplyAwaiter::Completion done) {
    EncodableValue encoded;
    // Encoding can throw, for example on an unsigned number above the signed 64-bit range. The
    // exception is then passed to done in place of a reply, and nothing is sent.
    try {
      encoded = toEncodable(arguments);
    } catch (...) {
      done(std::nullopt, std::current_exception());
      return;
    }
    // The three handlers match the three possible answers, and each reports through done. Values
    // and error details are turned into JSON here, so code past this point never handles
    // EncodableValue replies.
    auto result = std::make_unique<embedder::MethodResultFunctions>(
        [done](const EncodableValue &value) { done(ChannelReply::success(toJson(value)), {}); },
        [done](const embedder::MethodError &error) {
          done(ChannelReply::error(error.code, error.message, toJson(error.details)), {});
        },
        [done] { done(ChannelReply::notImplemented(), {}); });
    core->channel.invokeMethod(method, std::move(encoded), std::move(result));
  });
}

// The reply value, or nullopt for the not-implemented answer; an error reply
// throws as the plugin gave it.
std::optional<VpnMap> valueOf(ChannelReply reply) {
  // A success holding null stays distinct from nullopt: the first means the handler ran and gave
  // nothing, the second that no handler answered. Key generation, connect and activation depend on
  // that difference.
  switch (reply.kind) {
    case ChannelReply::Kind::success:
      return std::move(reply.value);
    case ChannelReply::Kind::notImplemented:
      return std::nullopt;
    case ChannelReply::Kind::error:
      break;
  }
  // Only the error kind gets here, through its break, so every path either returns or throws.
  throw PlatformException(std::move(reply.code), std::move(reply.message),
                          std::move(reply.details));
}

// Merges the two empty answers for callers that treat them alike. The order matters, since the
// value may be read only once it is known to exist.
bool isNothing(const std::optional<VpnMap> &value) {
  return !value || value->is_null();
}

// Null and the not-implemented answer give false.
bool truthReply(const std::optional<VpnMap> &value, std::string_view method) {
  if (isNothing(value)) return false;
  // Strict on purpose of type: a reply of 1 or "true" throws and is not read as true.
  if (!value->is_boolean()) {
    throw domain::VpnTypeError("The reply to " + std::string(method) +
                               " must be a truth value, got " + value->type_name());
  }
  return value->get<bool>();
}

QCoro::Task<bool> callForTruth(CorePtr core, std::string method, VpnMap arguments = nullptr) {
  // The method name is copied into the call, not moved, because truthReply still needs it for its
  // message.
  std::optional<VpnMap> value = valueOf(co_await invoke(core, method, std::move(arguments)));
  co_return truthReply(value, method);
}

// For calls whose reply is ignored and whose missing handler is no failure.
QCoro::Task<void> callIgnoringReply(CorePtr core, std::string method, VpnMap arguments = nullptr) {
  // The value is dropped, but valueOf must still run, since it is what throws on an error reply.
  valueOf(co_await invoke(core, std::move(method), std::move(arguments)));
}

QCoro::Task<PlatformCapabilities> getCapabilitiesCall(CorePtr core) {
  std::optional<VpnMap> value = valueOf(co_await invoke(core, "getCapabilities"));
  if (isNothing(value)) co_return PlatformCapabilities{};
  co_return PlatformCapabilities::fromMap(*value);
}

QCoro::Task<VpnConnectionSnapshot> getConnectionSnapshotCall(CorePtr core) {
  std::optional<VpnMap> value = valueOf(co_await invoke(core, "getConnectionSnapshot"));
  // A missing handler and a null reply both give the default snapshot; only an error reply or a
  // map that cannot be read fails.
  if (isNothing(value)) co_return VpnConnectionSnapshot{};
  co_return VpnConnectionSnapshot::fromMap(*value);
}

// Tells the ways of getting no keys apart: no handler throws MissingPluginException, while a null
// reply or a pair with either key empty throws UnsupportedOperationError. A returned pair
// therefore has text in both keys.
QCoro::Task<WireGuardKeyPair> generateWireGuardKeyPairCall(CorePtr core) {
  constexpr char kMethod[] = "generateWireGuardKeyPair";
  std::optional<VpnMap> value = valueOf(co_await invoke(core, kMethod));
  if (!value) throw MissingPluginException(kMethod);
  if (value->is_null()) throw UnsupportedOperationError(kKeyGenerationUnavailable);
  WireGuardKeyPair pair = WireGuardKeyPair::fromMap(*value);
  if (pair.privateKey.empty() || pair.publicKey.empty()) {
    throw UnsupportedOperationError(kKeyGenerationEmpty);
  }
  co_return pair;
}

// Awaits the reply without passing it to valueOf, so an error reply does not throw here as it does
// in callIgnoringReply. With no urls nothing is sent at all.
QCoro::Task<void> warmUpCertificateTrustCall(CorePtr core, std::vector<std::string> urls) {
  if (urls.empty()) co_return;
  VpnMap arguments = VpnMap::object();
  arguments["urls"] = urls;
  // Warm-up is best effort: whatever the plugin answers, the app goes on.
  co_await invoke(core, "warmUpCertificateTrust", std::move(arguments));
}

// Optional entries are left out when they have nothing to say, not sent as empty or null. A plain
// connect without routes sends just profile and killSwitch; a protocol test with one route sends
// all four keys.
VpnMap connectArguments(const VpnProfile &profile, const std::vector<std::string> &routes,
                        bool killSwitch, const std::optional<std::string> &attemptId) {
  VpnMap arguments = VpnMap::object();
  arguments["profile"] = profile.toMap();
  arguments["killSwitch"] = killSwitch;
  if (!routes.empty()) arguments["excludedIpv4Routes"] = routes;
  if (attemptId) arguments["protocolTestAttemptId"] = *attemptId;
  return arguments;
}

QCoro::Task<void> connectCall(CorePtr core, VpnMap arguments) {
  std::optional<VpnMap> value = valueOf(co_await invoke(core, "connect", std::move(arguments)));
  // Only the missing handler is a failure; a null success is a normal answer to connect.
  // Activation below follows the same rule.
  if (!value) throw UnsupportedOperationError(kConnectUnavailable);
}

QCoro::Task<void> activateSystemExtensionCall(CorePtr core, std::string engine) {
  VpnMap arguments = VpnMap::object();
  arguments["engine"] = std::move(engine);
  std::optional<VpnMap> value =
      valueOf(co_await invoke(core, "activateSystemExtension", std::move(arguments)));
  if (!value) throw UnsupportedOperationError(kActivationUnavailable);
}

// Builds a one-entry map, such as {"enabled": true}, for the calls that carry a single flag.
VpnMap singleArgument(const char *key, bool flag) {
  VpnMap arguments = VpnMap::object();
  arguments[key] = flag;
  return arguments;
}

// One listen of an event channel; an error event becomes a PlatformException.
class ChannelEventSource : public VpnEventSource {
 public:
  ChannelEventSource(embedder::BinaryMessenger &messenger, std::string name)
      : client_(messenger, std::move(name)) {}

  void listen(std::function<void(VpnMap)> onEvent, VpnStreamErrorHandler onError) override {
    embedder::EventStreamHandlers handlers;
    // The handlers hold copies of the callbacks and not this object, and they convert each event
    // to JSON before passing it on.
    handlers.onEvent = [onEvent](const EncodableValue &event) { onEvent(toJson(event)); };
    handlers.onError = [onError](const embedder::MethodError &error) {
      onError(std::make_exception_ptr(
          PlatformException(error.code, error.message, toJson(error.details))));
    };
    // Listens with a null argument, as the streams here have no options.
    client_.listen(EncodableValue(), std::move(handlers));
  }

  void cancel() override { client_.cancel(); }

 private:
  embedder::EventChannelClient client_;
};

// Rounds down to whole milliseconds, so 12.3459 s becomes 12.345 s.
VpnLogTime systemNow() {
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

}  // namespace

// An empty clock is replaced by systemNow, so the stored clock can be called without a check.
MethodChannelVpnPlatform::MethodChannelVpnPlatform(embedder::BinaryMessenger &messenger,
                                                   Clock clock)
    : core_(std::make_shared<Core>(messenger, clock ? std::move(clock) : Clock(systemNow))) {}

// Gives up only this object's share of the core; helpers still waiting for a reply keep theirs.
MethodChannelVpnPlatform::~MethodChannelVpnPlatform() = default;

QCoro::Task<void> MethodChannelVpnPlatform::initialize() {
  return callIgnoringReply(core_, "initialize");
}

QCoro::Task<PlatformCapabilities> MethodChannelVpnPlatform::getCapabilities() {
  return getCapabilitiesCall(core_);
}

QCoro::Task<VpnConnectionSnapshot> MethodChannelVpnPlatform::getConnectionSnapshot() {
  return getConnectionSnapshotCall(core_);
}

QCoro::Task<WireGuardKeyPair> MethodChannelVpnPlatform::generateWireGuardKeyPair() {
  return generateWireGuardKeyPairCall(core_);
}

QCoro::Task<bool> MethodChannelVpnPlatform::requestVpnPermission() {
  return callForTruth(core_, "requestVpnPermission");
}

QCoro::Task<bool> MethodChannelVpnPlatform::getLaunchAtStartup() {
  return callForTruth(core_, "getLaunchAtStartup");
}

QCoro::Task<void> MethodChannelVpnPlatform::setLaunchAtStartup(bool enabled) {
  return callIgnoringReply(core_, "setLaunchAtStartup", singleArgument("enabled", enabled));
}

QCoro::Task<void> MethodChannelVpnPlatform::setKillSwitch(bool killSwitch) {
  return callIgnoringReply(core_, "setKillSwitch", singleArgument("killSwitch", killSwitch));
}

QCoro::Task<void> MethodChannelVpnPlatform::warmUpCertificateTrust(std::vector<std::string> urls) {
  return warmUpCertificateTrustCall(core_, std::move(urls));
}

QCoro::Task<void> MethodChannelVpnPlatform::connect(VpnProfile profile,
                                                    std::vector<std::string> excludedIpv4Routes,
                                                    bool killSwitch) {
  // The argument map is complete before the coroutine starts, so connectCall owns all it needs and
  // keeps no reference to the profile or the routes.
  return connectCall(core_,
                     connectArguments(profile, excludedIpv4Routes, killSwitch, std::nullopt));
}

QCoro::Task<void> MethodChannelVpnPlatform::connectForProtocolTest(
    VpnProfile profile, std::string protocolTestAttemptId,
    std::vector<std::string> excludedIpv4Routes, bool killSwitch) {
  return connectCall(core_, connectArguments(profile, excludedIpv4Routes, killSwitch,
                                             std::move(protocolTestAttemptId)));
}

QCoro::Task<void> MethodChannelVpnPlatform::disconnect() {
  // Sent without arguments; the variant below calls the same native method with one flag added.
  return callIgnoringReply(core_, "disconnect");
}

QCoro::Task<void> MethodChannelVpnPlatform::disconnectKeepingKillSwitch() {
  return callIgnoringReply(core_, "disconnect", singleArgument("keepKillSwitch", true));
}

QCoro::Task<bool> MethodChannelVpnPlatform::restartTunnel() {
  return callForTruth(core_, "restartTunnel");
}

QCoro::Task<bool> MethodChannelVpnPlatform::stopProtocolTestTunnel(
    std::optional<std::string> attemptId, std::optional<std::string> profileId,
    bool stopExistingConnection) {
  // Only timeoutMs is always present. Ids go in when given, and stopExistingConnection only when
  // true, so its absence stands for false.
  VpnMap arguments = VpnMap::object();
  arguments["timeoutMs"] = kStopProtocolTestTimeoutMs;
  if (attemptId) arguments["attemptId"] = *attemptId;
  if (profileId) arguments["profileId"] = *profileId;
  if (stopExistingConnection) arguments["stopExistingConnection"] = true;
  return callForTruth(core_, "stopProtocolTestTunnel", std::move(arguments));
}

QCoro::Task<bool> MethodChannelVpnPlatform::openSystemExtensionSettings() {
  return callForTruth(core_, "openSystemExtensionSettings");
}

QCoro::Task<void> MethodChannelVpnPlatform::activateSystemExtension(std::string engine) {
  return activateSystemExtensionCall(core_, std::move(engine));
}

VpnEventStream<VpnConnectionSnapshot> MethodChannelVpnPlatform::watchConnectionSnapshots() {
  // The stream is made at the first watch and kept in the core; later calls return the same one.
  // The other two watch methods work alike.
  if (!core_->snapshots) {
    core_->snapshots.emplace(
        std::make_shared<ChannelEventSource>(core_->messenger, kSnapshotsChannel),
        &VpnConnectionSnapshot::fromMap);
  }
  return *core_->snapshots;
}

VpnEventStream<VpnLogEntry> MethodChannelVpnPlatform::watchLogs() {
  if (!core_->logs) {
    // The clock is copied so the converter need not capture the core. The core holds this stream,
    // so a converter holding the core would form a cycle and neither would be freed.
    Clock clock = core_->clock;
    core_->logs.emplace(
        std::make_shared<ChannelEventSource>(core_->messenger, kLogsChannel),
        [clock](const VpnMap &event) { return VpnLogEntry::fromMap(event, clock()); });
  }
  return *core_->logs;
}

VpnEventStream<VpnNetworkPathSnapshot> MethodChannelVpnPlatform::watchNetworkPath() {
  if (!core_->networkPath) {
    core_->networkPath.emplace(
        std::make_shared<ChannelEventSource>(core_->messenger, kNetworkPathChannel),
        &VpnNetworkPathSnapshot::fromMap);
  }
  return *core_->networkPath;
}

}  // namespace corvane::platform
