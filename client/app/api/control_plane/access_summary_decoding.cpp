#include "client/app/api/control_plane/access_summary_decoding.h"

#include "client/app/api/control_plane/catalog/catalog_profiles.h"
#include "client/app/api/control_plane/catalog/json_document.h"
#include "client/app/api/control_plane/catalog/summary_decoding.h"
#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/off_thread.h"
#include "client/app/storage/preference_store.h"

namespace corvane::api {
namespace {

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

[[noreturn]] void refuse(std::string_view body) {
  // Decoded again only to tell what is wrong with it.
  try {
    const Json ignored = Json::parse(body);
  } catch (const nlohmann::json::exception &error) {
    throw CorvaneFormatException(std::string("The response is not valid JSON: ") + error.what());
  }
  throw CorvaneFormatException("The response is not valid JSON.");
}

storage::PreferenceStore::PreparedText prepared(std::string text) {
  return storage::PreferenceStore::prepareText(std::move(text));
}

}  // namespace

DecodedAccessSummary decodeAccessSummary(std::string_view body) {
  DecodedAccessSummary result;
  if (isBlank(body)) {
    result.answer = sharedFreedOffThread(Json::object());
    result.catalog = ControlPlaneCatalog::fromSummary(result.answer);
    return result;
  }
  // The text to store is made beside the decoding; it is only wanted when the payload is
  // an object that is not wrapped once more.
  std::optional<storage::PreferenceStore::PreparedText> asArrived;
  std::optional<DecodedSummary> decoded = decodeSummary(
      body, {.dataLevels = 2, .alongside = [&asArrived, body] {
               if (const std::optional<std::string_view> written = payloadText(body)) {
                 asArrived = prepared(std::string(*written));
               }
             }});
  if (!decoded) refuse(body);
  const bool isObject = decoded->document.is_object();
  result.answer = sharedFreedOffThread(isObject ? std::move(decoded->document) : Json::object());
  std::vector<domain::VpnProfile> profiles;
  if (isObject) profiles = std::move(decoded->profiles);
  const Json &payload = dataMap(*result.answer);
  if (&dataMap(payload) != &payload) {
    // A payload wrapped in "data" once more is read through both wrappers; its text is
    // not kept as it arrived.
    result.catalog = ControlPlaneCatalog::fromMappedSummary(
        std::shared_ptr<const Json>(result.answer, &payload), std::move(profiles));
    if (!result.catalog.summary->empty()) {
      result.payloadText = prepared(storage::jsonText(*result.catalog.summary));
    }
    return result;
  }
  result.catalog = ControlPlaneCatalog::fromMappedSummary(result.answer, std::move(profiles));
  if (!result.catalog.summary->empty()) {
    result.payloadText =
        asArrived ? std::move(*asArrived) : prepared(storage::jsonText(*result.catalog.summary));
  }
  return result;
}

StoredAccessSummary decodeStoredAccessSummary(const std::optional<std::string> &text) {
  if (!text || text->empty()) return {};
  std::optional<Json> decoded = decodeJson(*text);
  if (!decoded) return {.summary = nullptr, .damaged = true};
  if (!decoded->is_object() || decoded->empty()) return {};
  return {.summary = sharedFreedOffThread(std::move(*decoded)), .damaged = false};
}

StoredCatalog loadStoredCatalog(const std::optional<std::string> &text,
                                const std::optional<std::string> &country) {
  StoredCatalog result;
  if (!text || text->empty()) return result;
  std::optional<DecodedSummary> decoded = decodeSummary(*text);
  if (!decoded) {
    result.stored.damaged = true;
    return result;
  }
  if (!decoded->document.is_object() || decoded->document.empty()) return result;
  result.stored.summary = sharedFreedOffThread(std::move(decoded->document));
  if (summaryMatchesCompatibility(*result.stored.summary, country) &&
      !dataMap(*result.stored.summary).empty()) {
    result.catalog = ControlPlaneCatalog::fromMappedSummary(result.stored.summary,
                                                            std::move(decoded->profiles), true);
  }
  return result;
}

std::optional<ControlPlaneCatalog> storedCatalog(const StoredAccessSummary &stored,
                                                 const std::optional<std::string> &country) {
  if (!stored.summary || !summaryMatchesCompatibility(*stored.summary, country) ||
      dataMap(*stored.summary).empty()) {
    return std::nullopt;
  }
  return ControlPlaneCatalog::fromSummary(stored.summary, true);
}

std::optional<DecodedAccessSummary> keepingLastKnownCatalog(
    const DecodedAccessSummary &fresh, const StoredAccessSummary &stored,
    const std::optional<std::string> &country) {
  if (!fresh.catalog.profiles.empty() || !stored.summary ||
      !summaryMatchesCompatibility(*stored.summary, country) ||
      profilesFromSummary(*stored.summary).empty()) {
    return std::nullopt;
  }
  Json data = *fresh.catalog.summary;
  const Json &storedData = dataMap(*stored.summary);
  for (const char *key : {"regions", "servers", "protocols", "connection_recommendation"}) {
    if (const auto it = storedData.find(key); it != storedData.end()) data[key] = *it;
  }
  DecodedAccessSummary kept;
  kept.answer = sharedFreedOffThread(std::move(data));
  kept.catalog = ControlPlaneCatalog::fromSummary(kept.answer);
  kept.payloadText = prepared(storage::jsonText(*kept.answer));
  return kept;
}

}  // namespace corvane::api
