#pragma once

// The access summary from text to catalogue: the backend's answer and the stored copy,
// decoded and mapped in one go so that the service can do it away from the event loop.
// Pure functions of their arguments; nothing here touches a store.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/storage/preference_store.h"

namespace corvane::api {

struct DecodedAccessSummary {
  // The answer as an object (anything else reads as an empty one).
  std::shared_ptr<const Json> answer;
  ControlPlaneCatalog catalog;
  // The text to store for the payload, as it arrived where it could be kept, with its
  // written form made; none when the payload is empty and nothing is to be stored.
  std::optional<storage::PreferenceStore::PreparedText> payloadText;
};

// A blank body reads as an empty answer; a body that is not JSON raises
// CorvaneFormatException. `roomPastEnd`: as SummaryDecoding has it.
DecodedAccessSummary decodeAccessSummary(std::string_view body, size_t roomPastEnd = 0);

// The stored copy decoded: its payload when it is a non-empty object; `damaged` when the
// text is not JSON at all (the store drops it then).
struct StoredAccessSummary {
  std::shared_ptr<const Json> summary;
  bool damaged = false;
};
StoredAccessSummary decodeStoredAccessSummary(const std::optional<std::string> &text);

// The stored copy decoded and, when it is usable for the country, its catalogue marked
// stale: decodeStoredAccessSummary and storedCatalog with one decoding of the text.
struct StoredCatalog {
  StoredAccessSummary stored;
  std::optional<ControlPlaneCatalog> catalog;
};
StoredCatalog loadStoredCatalog(const std::optional<std::string> &text,
                                const std::optional<std::string> &country);

// The stored catalogue for the country, marked stale; none when nothing usable is stored
// for it.
std::optional<ControlPlaneCatalog> storedCatalog(const StoredAccessSummary &stored,
                                                 const std::optional<std::string> &country);

// For a fresh answer whose payload yields no profiles: the payload with the stored regions,
// servers, protocols and recommendation, when a stored summary for the same country yields
// profiles; none otherwise (the fresh answer stands).
std::optional<DecodedAccessSummary> keepingLastKnownCatalog(
    const DecodedAccessSummary &fresh, const StoredAccessSummary &stored,
    const std::optional<std::string> &country);

}  // namespace corvane::api
