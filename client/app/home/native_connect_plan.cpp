// Turning the selected profile into a connect plan: a local profile connects as it is; a
// catalogue profile is issued by the control plane with this installation's WireGuard keys,
// the preferred protocol, the remembered Auto pair and the protocol-test context.

#include "client/app/home/native_connect_plan.h"

#include <algorithm>
#include <cctype>

#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/app/api/control_plane/wireguard_key_store.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/home/diagnostics/friendly_api_error.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"
#include "client/app/home/servers/profile_tag_reader.h"

namespace corvane::home {

namespace {

// The character goes through unsigned char because std::tolower is undefined for negative values,
// which a plain char can hold for bytes above 127.
std::string lowerTrimmed(std::string_view text) {
  std::string result(api::trimmedText(text));
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

// When both sides have an id, it alone decides: ids 3 and 5 do not match even with equal slugs.
// The slug counts when either id is missing, and with neither to compare the answer is no.
bool matchesProtocolPin(const api::ControlPlaneProtocol &protocol, std::optional<std::int64_t> id,
                        const std::optional<std::string> &slug) {
  if (protocol.id && id) return *protocol.id == *id;
  if (slug) return protocol.slug == slug;
  return false;
}

// Tests the answer itself, not what was requested. If id and slug do not match, an equal name is
// accepted, ignoring case and outer spaces, provided the protocol type is equal as well.
bool issuedUsesProtocol(const api::IssuedProfile &issued,
                        const api::ControlPlaneProtocol &protocol) {
  const Json &answer = api::member(issued.response, "protocol");
  if (matchesProtocolPin(protocol, api::readInt(answer, "id"), api::readString(answer, "slug"))) {
    return true;
  }
  const std::optional<std::string> name = api::readString(answer, "name");
  if (name && lowerTrimmed(*name) == lowerTrimmed(protocol.name)) {
    return api::readString(answer, "protocol_type") == protocol.protocolType;
  }
  return false;
}

// Lists the key types a profile needs, without duplicates and in the order found: its own type
// tag, the available types, then its protocol. Tags "AmneziaWG", "openvpn" and "wireguard" give
// amneziawg and wireguard, since other types need no such keys.
std::vector<std::string> HomePageState::wireGuardProtocolKeysForProfile(
    const domain::VpnProfile &profile) {
  std::vector<std::string> collected;
  const auto add = [&collected](std::string_view value) {
    std::string key = lowerTrimmed(value);
    if (key.empty() || std::find(collected.begin(), collected.end(), key) != collected.end()) {
      return;
    }
    collected.push_back(std::move(key));
  };
  if (const auto type = tagValue(profile, "backend-protocol-type")) add(*type);
  for (const std::string &type : profileTagValues(profile, "backend-available-protocol-type")) {
    add(type);
  }
  if (profile.protocol == domain::VpnProtocol::wireGuard) add("wireguard");
  std::vector<std::string> keys;
  for (std::string &key : collected) {
    if (key == "wireguard" || key == "amneziawg") keys.push_back(std::move(key));
  }
  return keys;
}

// Fetches one key pair for each protocol key, one after another. Without such protocols it returns
// before storage is looked at, so missing secure storage stops only profiles that need these keys.
QCoro::Task<std::vector<WireGuardProfileKeyPair>> HomePageState::wireGuardKeyPairsForProfile(
    domain::VpnProfile profile) {
  const std::vector<std::string> keys = wireGuardProtocolKeysForProfile(profile);
  std::vector<WireGuardProfileKeyPair> pairs;
  if (keys.empty()) co_return pairs;
  const RunGuard run = keepAlive();
  if (!env_.secureStore) {
    throw api::ControlPlaneException("Secure storage is not available for connection keys.");
  }
  api::WireGuardKeyStore store(env_.secureStore);
  // The generator holds its own reference to the platform, which therefore outlives the awaits
  // below.
  const std::shared_ptr<platform::VpnPlatformInterface> nativePlatform = env_.platform;
  for (const std::string &key : keys) {
    const api::WireGuardKeyStore::KeyGenerator generate = [nativePlatform] {
      return nativePlatform->generateWireGuardKeyPair();
    };
    // Captures this directly, so it relies on the guard taken above for as long as the store is
    // working.
    const api::WireGuardKeyStore::Progress progress = [this, key](const std::string &text) {
      addDiagnosticLog("debug", "Key for " + key + ": " + text + ".");
    };
    const platform::WireGuardKeyPair pair =
        co_await store.keyPairForProfile(generate, progress, profile.id, key);
    pairs.push_back(WireGuardProfileKeyPair{key, pair.privateKey, pair.publicKey});
  }
  co_return pairs;
}

// Finds the detail of an answer that arrived but could not be read. It follows the causes inside
// preparation errors down to a format error or a transport error of kind body or protocol. Other
// transport kinds give nothing, which leaves them to the later checks of
// connectionProfileErrorMessage.
std::optional<std::string> HomePageState::unusableAnswerDetail(const std::exception_ptr &error) {
  const ClassifiedError failure = classifyError(error);
  if (const auto *preparation = failure.as<api::ConnectionProfilePreparationException>()) {
    return preparation->cause() ? unusableAnswerDetail(preparation->cause()) : std::nullopt;
  }
  if (const auto *format = failure.as<api::CorvaneFormatException>()) return format->what();
  if (const auto *transport = failure.as<api::CorvaneTransportException>()) {
    using Kind = api::CorvaneTransportException::Kind;
    if (transport->kind() == Kind::body || transport->kind() == Kind::protocol) {
      return transport->what();
    }
  }
  return std::nullopt;
}

std::string HomePageState::connectionProfileErrorMessage(const std::exception_ptr &error) {
  // An answer that cannot be read says nothing the user can act on: the parser's or the
  // transport's words stay in the log (logUnusableAnswer).
  if (unusableAnswerDetail(error)) return "Could not reach the VPN service. Please try again.";
  const ClassifiedError failure = classifyError(error);
  if (const auto *preparation = failure.as<api::ConnectionProfilePreparationException>()) {
    // Looks through the wrapper so the real reason picks the text: a preparation error caused by a
    // timeout gives the timeout message.
    if (preparation->cause()) return connectionProfileErrorMessage(preparation->cause());
    return "Could not reach the VPN service. Please try again.";
  }
  if (failure.isTimeout()) return "The connection request timed out. Please try again.";
  if (api::isTransientConnectionProfileError(error)) {
    return "Could not reach the VPN service. Please try again.";
  }
  return friendlyApiError(error);
}

// Ends in one of three ways. An empty result means the run was superseded, an exception means
// there is nothing to connect to, and a plan carries an attempt, a fallback, or a failure message
// with the remaining candidates.
QCoro::Task<std::optional<NativeConnectPlan>> HomePageState::nativeConnectPlanForProfile(
    domain::VpnProfile profile, int generation, std::optional<api::ControlPlaneProtocol> protocol,
    bool pinned) {
  const RunGuard run = keepAlive(generation);
  // A profile with its own configuration, or one without the backend tag, needs no control plane.
  // The ids of the previous issued profile are cleared, so they are not taken for this
  // connection's.
  if (profile.hasConfig() || !hasProfileTag(profile, "backend")) {
    connection_.activeIssuedProfile.reset();
    connection_.connectedReportedProfileId.reset();
    connection_.verifiedIpReportedProfileId.reset();
    co_return NativeConnectPlan{NativeConnectAttempt{profile, std::nullopt, std::nullopt, false},
                                std::nullopt, std::nullopt};
  }
  const std::shared_ptr<ConnectControlPlane> service = controlPlane_;
  if (!service) throw api::ControlPlaneException("Backend API is not ready yet.");

  addDiagnosticLog("debug", "Preparing connection keys.");
  // The keys come first because the selection below is built from the public halves.
  const std::vector<WireGuardProfileKeyPair> pairs = co_await wireGuardKeyPairsForProfile(profile);
  addDiagnosticLog("debug", "Connection keys ready.");
  api::ClientKeyMap publicKeys;
  api::ClientKeyMap privateKeys;
  for (const WireGuardProfileKeyPair &pair : pairs) {
    publicKeys.emplace(pair.protocolKey, pair.publicKey);
    privateKeys.emplace(pair.protocolKey, pair.privateKey);
  }

  const Json features = protocolOptions().effectiveDnsProtectionFeatures(*this);
  if (!protocol) protocol = protocolOptions().preferredBackendProtocolForConnect(*this);
  const Json selection = api::selectionForProfile(profile, publicKeys, protocol);
  // Checks the pin against what the selection really contains, before anything is issued. It also
  // guarantees that protocol has a value wherever pinned is tested further down.
  if (pinned && (!protocol || !matchesProtocolPin(*protocol, api::readInt(selection, "protocol_id"),
                                                  api::readString(selection, "protocol_slug")))) {
    throw api::ControlPlaneException("This protocol is unavailable for this location.");
  }
  addDiagnosticLog("debug", "Connection profile DNS features: " + features.dump());

  if (!run.current()) co_return std::nullopt;
  // Read after the preference has been applied: a protocol still missing at this point means Auto,
  // and only then is the test context asked for.
  const bool automatic = !protocol.has_value();
  const Json autoPair = co_await autoPreferredPairForConnection(profile, generation, automatic);
  if (!run.current()) co_return std::nullopt;
  Json testContext = Json::object();
  if (automatic) {
    testContext = co_await protocolTestHooks().protocolTestContext(*this, profile);
    if (!run.current()) co_return std::nullopt;
  }

  const Json policy = protocolOptions().effectiveConnectionPolicy(*this);
  // A copy, so the test context goes into this request alone; the fallback below receives the
  // policy without it.
  Json clientPreferences = policy;
  if (testContext.is_object() && !testContext.empty()) {
    clientPreferences["protocol_test_context"] = testContext;
  }

  std::optional<api::IssuedProfile> issued;
  std::exception_ptr preparationFailure;
  std::vector<api::ConnectionFallbackCandidate> candidates;
  // Only preparation errors are caught, because they can bring fallback candidates with them;
  // others go straight to the caller.
  try {
    issued = co_await service->issue(profile, autoPair, clientPreferences, privateKeys, publicKeys,
                                     settings_.preferences.connectionCompatibilityCountryCode,
                                     features, protocol, settings_.preferences.telemetryEnabled);
  } catch (const api::ConnectionProfilePreparationException &error) {
    preparationFailure = std::current_exception();
    candidates = error.fallbackCandidates();
    // No attempt exists yet, so null and true are passed, which drops the preferred pair without
    // comparing ids.
    forgetFailedAutoConnection(nullptr, generation, true);
    reportFailedNodePreparation(error, generation);
  }
  // A superseded run ends quietly even if the preparation failed. For a current one, the error is
  // rethrown when no candidate is left to try.
  if (preparationFailure) {
    if (!run.current()) co_return std::nullopt;
    if (candidates.empty()) std::rethrow_exception(preparationFailure);
  }

  if (!run.current()) {
    addDiagnosticLog("debug", "Ignoring stale issued profile after cancel.");
    // The backend has already issued this profile, so it is reported as abandoned instead of being
    // dropped in silence.
    reportAbandonedIssuedProfile(issued, "client_cancelled_before_connect");
    co_return std::nullopt;
  }
  // The server may answer with another protocol than the pinned one. Such a profile is reported as
  // abandoned and refused.
  if (pinned && issued && !issuedUsesProtocol(*issued, *protocol)) {
    reportAbandonedIssuedProfile(issued, "client_protocol_pin_mismatch");
    throw api::ControlPlaneException("The server did not provide the requested protocol.");
  }

  // After success the candidates come from the answer; after a failed preparation they are those
  // taken from the exception.
  if (issued) candidates = issued->fallbackCandidates;
  if (pinned) {
    // Fallback must respect the pin as well. After a failed preparation this can empty the list,
    // and the plan then holds just the failure message.
    std::erase_if(candidates, [&](const api::ConnectionFallbackCandidate &candidate) {
      return !matchesProtocolPin(*protocol, api::readInt(candidate.selection, "protocol_id"),
                                 api::readString(candidate.selection, "protocol_slug"));
    });
  }

  NativeConnectPlan plan;
  if (issued) plan.attempt = NativeConnectAttempt{issued->profile, issued, std::nullopt, automatic};
  if (preparationFailure) plan.failureMessage = connectionProfileErrorMessage(preparationFailure);
  if (!candidates.empty()) {
    plan.fallback = BackendFallbackContext{profile, service,  publicKeys, privateKeys,
                                           policy,  features, candidates};
  }
  co_return plan;
}

}  // namespace corvane::home
