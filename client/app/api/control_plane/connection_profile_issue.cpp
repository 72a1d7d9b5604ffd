// Connection-profile issue: the selection sent, the node prepared and the answer mapped.

#include <exception>
#include <string>
#include <utility>

#include "client/app/api/control_plane/catalog/compact_json.h"
#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/control_plane/profile_mapper.h"

namespace corvane::api {
namespace {

// An absent text becomes a JSON null instead of dropping its key, so the log summary shows the
// same keys for every answer.
Json textOrNull(const std::optional<std::string> &text) {
  return text ? Json(*text) : Json(nullptr);
}

// Called from the catch blocks around prepareNode, and never returns, so the code after them runs
// only when preparation succeeded. A transient error is wrapped together with the profile id and
// the fallback candidates, which lets the caller go on to another candidate. An error of another
// kind is rethrown as it was, without them.
[[noreturn]] void raisePreparationFailure(std::exception_ptr error, std::string profileId,
                                          std::vector<ConnectionFallbackCandidate> candidates) {
  if (isTransientConnectionProfileError(error)) {
    throw ConnectionProfilePreparationException(std::move(error), std::move(profileId),
                                                std::move(candidates));
  }
  std::rethrow_exception(error);
}

}  // namespace

// Writes the members as key=value pairs in the object's order: {"a":"x","b":2} becomes "a=x, b=2".
// Strings go in bare, without quotes or escapes, so the result is for reading in the log and
// cannot be parsed back. A value that is not an object gives an empty text.
std::string ControlPlaneService::compactMap(const Json &map) {
  std::string text;
  if (!map.is_object()) return text;
  for (const auto &[key, value] : map.items()) {
    if (!text.empty()) text += ", ";
    text += key;
    text += '=';
    if (value.is_string()) {
      text += value.get_ref<const std::string &>();
    } else {
      appendCompactJson(text, value);
    }
  }
  return text;
}

// Tags have the form key:value, and the first tag with the key wins. For the key
// "backend-protocol-type", the tag "backend-protocol-type:wireguard" gives "wireguard". A tag that
// ends at the colon gives an empty string, which is not the same as nullopt for a missing tag.
std::optional<std::string> ControlPlaneService::tagValue(const domain::VpnProfile &profile,
                                                         std::string_view key) {
  for (std::string_view tag : profile.tags) {
    // The size test comes first because it keeps tag[key.size()] in range. The colon test rejects
    // a tag whose key is longer and merely begins with this one.
    if (tag.size() > key.size() && tag.starts_with(key) && tag[key.size()] == ':') {
      return std::string(tag.substr(key.size() + 1));
    }
  }
  return std::nullopt;
}

// The type named in the answer wins, and the profile's tag is asked only when the answer has none.
// An answer that names another protocol therefore gives nullopt even if the tag says wireguard.
// The key is returned in lower case, the form issueWithSelection uses to look up the client's
// public key.
std::optional<std::string> ControlPlaneService::wireGuardProtocolKey(
    const Json &data, const domain::VpnProfile &profile) {
  std::optional<std::string> type = readString(asMap(member(data, "protocol")), "protocol_type");
  if (!type) type = tagValue(profile, "backend-protocol-type");
  const std::string key = toLowerAscii(type.value_or(""));
  if (key == "wireguard" || key == "amneziawg") return key;
  return std::nullopt;
}

// The client configs are reported only as present or absent, so their contents stay out of the
// log.
std::string ControlPlaneService::issuedProfileLogSummary(const Json &answer) {
  const Json &data = dataMap(answer);
  const Json &protocol = asMap(member(data, "protocol"));
  Json summary = Json::object();
  summary["profile_id"] = profile_mapper::profileId(answer);
  summary["protocol_name"] = textOrNull(readString(protocol, "name"));
  summary["protocol_type"] = textOrNull(readString(protocol, "protocol_type"));
  summary["config_format"] = textOrNull(readString(protocol, "config_format"));
  summary["has_client_config"] = !member(data, "client_config").is_null();
  summary["has_client_config_outbound"] = !member(data, "client_config_outbound").is_null();
  summary["connection_strategy"] =
      textOrNull(readString(asMap(member(data, "connection")), "strategy"));
  // Counted straight from the answer, whether or not the request collects fallbacks. A fallback
  // request can thus log a count above zero and still return no candidates.
  summary["fallback_candidates"] = fallbackCandidatesFromProfile(answer).size();
  return compactMap(summary);
}

// Builds the selection for a first attempt and hands it to issueWithSelection. Whether the
// selection is automatic decides three things: if the preferred pair may be added, if the test
// context is sent, and if fallback candidates are collected from the answer.
QCoro::Task<IssuedProfile> ControlPlaneService::issue(
    domain::VpnProfile profile, Json autoPreferredPair, Json clientPreferences,
    ClientKeyMap clientPrivateKeys, ClientKeyMap clientPublicKeys,
    std::optional<std::string> compatibilityCountry, Json features,
    std::optional<ControlPlaneProtocol> preferredProtocol, bool telemetryEnabled) {
  // Keeps the service alive while the coroutine is suspended, since the caller may drop its last
  // reference meanwhile. The service must therefore be owned by a shared_ptr.
  auto self = shared_from_this();
  Json selection = selectionForProfile(profile, clientPublicKeys, preferredProtocol);
  // This refers into selection, so it is reduced to a bool before the members added below can move
  // what it points to.
  const Json &mode = member(selection, "selection_mode");
  const bool automatic = mode.is_string() && mode.get_ref<const std::string &>() == "auto";

  // A protocol the caller asks for outranks the remembered pair. The pair is sent whole or not at
  // all: server_id 12 with protocol_id 0 leaves the selection unchanged.
  if (automatic && !preferredProtocol) {
    const std::optional<int64_t> serverId = readInt(asMap(autoPreferredPair), "server_id");
    const std::optional<int64_t> protocolId = readInt(asMap(autoPreferredPair), "protocol_id");
    if (serverId && protocolId && *serverId > 0 && *protocolId > 0) {
      Json pair = Json::object();
      pair["server_id"] = *serverId;
      pair["protocol_id"] = *protocolId;
      selection["auto_preferred_pair"] = std::move(pair);
    }
  }

  // The protocol-test context belongs to the selection, and only to an automatic one.
  Json preferences = asMap(clientPreferences);
  Json testContext = Json::object();
  if (const auto found = preferences.find("protocol_test_context"); found != preferences.end()) {
    // Copied out before the erase, which removes the member that found points to. The erase
    // happens for a selection that is not automatic too, and the context is then dropped.
    testContext = asMap(*found);
    preferences.erase("protocol_test_context");
  }
  if (automatic && !testContext.empty()) {
    selection["protocol_test_context"] = std::move(testContext);
  }

  // The values are matched by position, so their order must follow the fields of IssueRequest. The
  // closing nullopt marks a first attempt, for which issueWithSelection checks the protocol
  // against the location's own list.
  IssueRequest request{std::move(profile),
                       std::move(selection),
                       std::move(preferences),
                       std::move(clientPrivateKeys),
                       std::move(clientPublicKeys),
                       std::move(compatibilityCountry),
                       std::move(features),
                       automatic,
                       telemetryEnabled,
                       std::nullopt};
  co_return co_await issueWithSelection(std::move(request));
}

// Issues a profile for a candidate from an earlier answer, using that candidate's selection as it
// stands. No further candidates are collected, so one fallback cannot lead to a chain of others.
// Passing the candidate along puts its rank in the log and skips the location check.
QCoro::Task<IssuedProfile> ControlPlaneService::issueFallback(
    domain::VpnProfile profile, ConnectionFallbackCandidate candidate, Json clientPreferences,
    ClientKeyMap clientPrivateKeys, ClientKeyMap clientPublicKeys,
    std::optional<std::string> compatibilityCountry, Json features, bool telemetryEnabled) {
  auto self = shared_from_this();
  // Copied and not moved, because the whole candidate goes into the request below.
  Json selection = candidate.selection;
  // The protocol-test context is never a client preference, on this road too.
  Json preferences = asMap(clientPreferences);
  preferences.erase("protocol_test_context");
  IssueRequest request{std::move(profile),
                       std::move(selection),
                       std::move(preferences),
                       std::move(clientPrivateKeys),
                       std::move(clientPublicKeys),
                       std::move(compatibilityCountry),
                       std::move(features),
                       false,
                       telemetryEnabled,
                       std::move(candidate)};
  co_return co_await issueWithSelection(std::move(request));
}

// The common road of issue and issueFallback: get the identity, request the profile, check its
// protocol, collect candidates, prepare the node, then map the result. The order matters, as a
// refused protocol must stop the work before the node is prepared, and the mapping needs what the
// preparation returned. Only errors from the preparation can carry fallback candidates to the
// caller.
QCoro::Task<IssuedProfile> ControlPlaneService::issueWithSelection(IssueRequest request) {
  auto self = shared_from_this();
  const std::optional<CorvaneApiIdentity> identity = co_await accessIdentity();
  if (!identity) throw ControlPlaneException("Device credential is unavailable.");

  const std::string fallbackNote =
      request.fallback ? " fallback #" + std::to_string(request.fallback->rank) : "";
  // A copy for the log alone. The features are sent as an argument of their own and must not end
  // up in the selection.
  Json logged = request.selection;
  if (request.features.is_object() && !request.features.empty()) {
    logged["features"] = request.features;
  }
  log("debug", "POST /connection-profiles" + fallbackNote + " starting: " + compactMap(logged));

  Json answer;
  // The specific error types are caught before std::exception, because the first matching handler
  // wins. Each handler logs and rethrows with a bare throw, which keeps the original type for the
  // caller.
  try {
    CorvaneApiIdentity sent = *identity;
    Json selection = request.selection;
    Json preferences = request.clientPreferences;
    Json features = request.features;
    std::optional<std::string> country = request.compatibilityCountry;
    answer = co_await client_.issueProfile(std::move(sent), std::move(selection),
                                           std::move(preferences), std::move(country),
                                           std::move(features), request.telemetryEnabled);
  } catch (const CorvaneApiException &error) {
    logApiError("/connection-profiles", error);
    throw;
  } catch (const CorvaneTimeoutException &error) {
    log("error", std::string("POST /connection-profiles timed out: ") + error.what());
    throw;
  } catch (const std::exception &error) {
    log("error", std::string("POST /connection-profiles failed before response: ") + error.what());
    throw;
  }
  const std::string completedNote =
      request.fallback ? " for fallback #" + std::to_string(request.fallback->rank) : "";
  log("debug", "POST /connection-profiles completed" + completedNote + ": " +
                   issuedProfileLogSummary(answer));

  // This and the connection map below refer to the answer's contents, so answer must stay
  // unchanged until the function returns.
  const Json &data = dataMap(answer);
  const std::string issuedId = profile_mapper::profileId(answer);
  // A fallback candidate may stand on another server; the location's own list binds only the
  // profile issued for it.
  if (!request.fallback &&
      !profile_mapper::offeredByLocation(asMap(member(data, "protocol")), request.profile)) {
    log("warn", "POST /connection-profiles answered with a protocol the location does not offer: " +
                    compactMap(asMap(member(data, "protocol"))));
    throw ControlPlaneException(profile_mapper::kProtocolNotOffered);
  }
  const std::optional<std::string> protocolKey = wireGuardProtocolKey(data, request.profile);
  // Read before the node is prepared, so that a failed preparation can still offer them.
  std::vector<ConnectionFallbackCandidate> candidates;
  if (request.collectFallbacks) {
    candidates = fallbackCandidatesFromProfile(answer, request.clientPublicKeys);
  }

  const Json &connection = asMap(member(data, "connection"));
  // Only a boolean true counts as completed; a missing flag or the text "true" does not. The
  // wording built here serves the log, while prepareNode reads the flag again and decides for
  // itself.
  const Json &completed = member(connection, "node_prepare_completed");
  std::string preparedBy = completed.is_boolean() && completed.get<bool>()
                               ? "prepared by the control plane"
                               : "prepared by this device";
  if (!(completed.is_boolean() && completed.get<bool>())) {
    // An error the control plane reports is logged and does not end the issue: prepareNode still
    // runs afterwards.
    if (const auto reported = readString(connection, "node_prepare_error")) {
      preparedBy += ", control plane reported " + *reported;
    }
  }
  log("debug", "Connection profile prepare strategy: " +
                   readString(connection, "strategy").value_or("direct") + " (" + preparedBy +
                   ").");

  // Stays empty for protocols other than the two WireGuard kinds, and when the client holds no key
  // for the protocol. prepareNode then leaves the key out of its request.
  std::optional<std::string> publicKey;
  if (protocolKey) {
    if (const auto entry = request.clientPublicKeys.find(*protocolKey);
        entry != request.clientPublicKeys.end()) {
      publicKey = entry->second;
    }
  }
  Json prepared = Json::object();
  try {
    // A copy is given away, because answer is still needed for the mapping and for the references
    // taken from it above.
    Json issued = answer;
    prepared = co_await client_.prepareNode(std::move(issued), std::move(publicKey));
  } catch (const CorvaneApiException &error) {
    logApiError("/connection-profiles node prepare", error);
    raisePreparationFailure(std::current_exception(), issuedId, candidates);
  } catch (const std::exception &error) {
    log("error", "Node prepare failed: " + errorTypeName(error) + ".");
    raisePreparationFailure(std::current_exception(), issuedId, candidates);
  }
  // prepareNode returns an empty object when the strategy asks for no preparation, and also when
  // the control plane has already prepared the node but gave no result.
  if (prepared.empty()) {
    log("debug", "No node prepare step required.");
  } else {
    log("debug", "Node prepare completed: " + compactMap(prepared));
  }

  const bool windows = toLowerAscii(client_.metadata().platform) == "windows";
  domain::VpnProfile mapped = profile_mapper::issuedVpnProfile(request.clientPrivateKeys, prepared,
                                                               answer, request.profile, windows);

  if (!candidates.empty()) {
    std::string listed;
    for (const ConnectionFallbackCandidate &candidate : candidates) {
      if (!listed.empty()) listed += ", ";
      listed += "#" + std::to_string(candidate.rank) + " " + label(candidate);
    }
    log("debug", "Backend supplied " + std::to_string(candidates.size()) +
                     " fallback candidates: " + listed);
  }
  // The data is copied because it refers into answer, which is destroyed with this coroutine,
  // while the returned profile lives on.
  co_return IssuedProfile{*identity,           issuedId,
                          std::move(mapped),   Json(data),
                          std::move(prepared), std::move(candidates)};
}

}  // namespace corvane::api
