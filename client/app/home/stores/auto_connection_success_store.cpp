/*
 * Remembers which server and protocol last worked for a scope, as a JSON array under one
 * preference key. Lookups, records and removals start from readAt, which turns the stored text
 * into a filtered, ordered list; records and removals then replace the whole array, so entries
 * that were filtered out disappear from storage at that write. A caller takes historyGeneration
 * before it begins a connect and hands it back with the result, and a clear in between makes that
 * result void.
 */
#include "client/app/home/stores/auto_connection_success_store.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "client/app/home/stores/stored_values.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::home {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// The count lives in memory and starts at 0 in each process, so a generation must not be stored
// and compared in a later run.
std::uint64_t &sharedGeneration() {
  static std::uint64_t generation = 0;
  return generation;
}

// The view points into the argument and must not outlive it, which is why toMap copies it into a
// string.
std::string_view trimmed(const std::string &text) {
  return domain::trimWhitespace(text);
}

// The moment of a millisecond count, when the clock can hold it.
std::optional<system_clock::time_point> momentOf(std::int64_t epochMillis) {
  using Rep = system_clock::duration::rep;
  constexpr auto kTicksPerMilli = system_clock::duration(milliseconds(1)).count();
  // Guards the conversion below against overflow. With 64-bit nanosecond ticks there are 1,000,000
  // per millisecond, so counts above 9,223,372,036,854 are refused. Only the upper end is tested:
  // fromMap passes in counts above 0.
  if (epochMillis > std::numeric_limits<Rep>::max() / kTicksPerMilli) return std::nullopt;
  return system_clock::time_point(
      std::chrono::duration_cast<system_clock::duration>(milliseconds(epochMillis)));
}

}  // namespace

bool AutoConnectionSuccessScope::isValid() const {
  return !trimmed(apiEnvironment).empty() && !trimmed(identityScope).empty() &&
         !trimmed(locationKey).empty();
}

// Looser than operator==, which compares the raw texts: " eu " and "eu" match here but are not
// equal there.
bool AutoConnectionSuccessScope::matches(const AutoConnectionSuccessScope &other) const {
  return trimmed(apiEnvironment) == trimmed(other.apiEnvironment) &&
         trimmed(identityScope) == trimmed(other.identityScope) &&
         trimmed(locationKey) == trimmed(other.locationKey);
}

Json AutoConnectionSuccessScope::toMap() const {
  Json map = Json::object();
  map["api_environment"] = std::string(trimmed(apiEnvironment));
  map["identity_scope"] = std::string(trimmed(identityScope));
  map["location_key"] = std::string(trimmed(locationKey));
  return map;
}

std::optional<AutoConnectionSuccessScope> AutoConnectionSuccessScope::fromMap(const Json &map) {
  std::optional<std::string> environment = trimmedTextAt(map, "api_environment");
  std::optional<std::string> identity = trimmedTextAt(map, "identity_scope");
  std::optional<std::string> location = trimmedTextAt(map, "location_key");
  if (!environment || !identity || !location) return std::nullopt;
  return AutoConnectionSuccessScope{std::move(*environment), std::move(*identity),
                                    std::move(*location)};
}

Json AutoConnectionSuccess::toMap() const {
  Json map = Json::object();
  map["scope"] = scope.toMap();
  map["server_id"] = serverId;
  map["protocol_id"] = protocolId;
  // Rounding down keeps the stored time from passing the real one. A success at 1000.9 ms is
  // stored as 1000; stored as 1001 it would lie in the future, and isFreshAt would refuse it at
  // that same moment.
  map["verified_at"] = std::chrono::floor<milliseconds>(verifiedAt.time_since_epoch()).count();
  return map;
}

// One missing or malformed field rejects the entry as a whole. readAt then skips that entry and
// keeps the rest of the list.
std::optional<AutoConnectionSuccess> AutoConnectionSuccess::fromMap(const Json &map) {
  if (!map.is_object()) return std::nullopt;
  const auto scopeValue = map.find("scope");
  if (scopeValue == map.end() || !scopeValue->is_object()) return std::nullopt;
  std::optional<AutoConnectionSuccessScope> scope =
      AutoConnectionSuccessScope::fromMap(*scopeValue);
  const std::optional<std::int64_t> serverId = positiveIdAt(map, "server_id");
  const std::optional<std::int64_t> protocolId = positiveIdAt(map, "protocol_id");
  const std::optional<std::int64_t> verifiedMillis = positiveIdAt(map, "verified_at");
  if (!scope || !serverId || !protocolId || !verifiedMillis) return std::nullopt;
  const std::optional<system_clock::time_point> verifiedAt = momentOf(*verifiedMillis);
  if (!verifiedAt) return std::nullopt;
  return AutoConnectionSuccess{std::move(*scope), *serverId, *protocolId, *verifiedAt};
}

bool AutoConnectionSuccess::isFreshAt(system_clock::time_point moment) const {
  // A time in the future, for instance after the clock was set back, counts as not fresh. The
  // upper end is exclusive: 47 h 59 min is fresh, exactly 48 h is not.
  if (moment < verifiedAt) return false;
  return moment - verifiedAt < kFreshFor;
}

AutoConnectionSuccessStore::AutoConnectionSuccessStore(
    std::shared_ptr<storage::PreferenceStore> preferences, std::shared_ptr<api::CorvaneClock> clock)
    : preferences_(std::move(preferences)), clock_(std::move(clock)) {}

std::uint64_t AutoConnectionSuccessStore::historyGeneration() {
  return sharedGeneration();
}

// A missing key, empty text, text that does not parse and JSON that is not an array all read as an
// empty list. Nothing is written here, so stale entries stay in storage until the next record,
// removal or clear.
std::vector<AutoConnectionSuccess> AutoConnectionSuccessStore::readAt(
    system_clock::time_point moment) const {
  std::vector<AutoConnectionSuccess> fresh;
  const std::optional<std::string> text = preferences_->getString(kKey);
  if (!text || text->empty()) return fresh;
  const std::optional<Json> parsed = parseStoredJson(*text);
  if (!parsed || !parsed->is_array()) return fresh;
  for (const Json &element : *parsed) {
    std::optional<AutoConnectionSuccess> success = AutoConnectionSuccess::fromMap(element);
    if (success && success->isFreshAt(moment)) fresh.push_back(std::move(*success));
  }
  // Stability matters for equal times: recordVerified stores its new entry first, so the later of
  // two records made in the same millisecond stays ahead.
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const AutoConnectionSuccess &a, const AutoConnectionSuccess &b) {
                     return a.verifiedAt > b.verifiedAt;
                   });
  std::vector<AutoConnectionSuccess> kept;
  // The list is newest first, so the first entry met for a scope is its newest and later ones are
  // dropped. The limit counts kept entries, so duplicates use up no place.
  for (AutoConnectionSuccess &success : fresh) {
    if (kept.size() == kMaxEntries) break;
    const bool taken = std::any_of(kept.begin(), kept.end(), [&](const AutoConnectionSuccess &k) {
      return k.scope.matches(success.scope);
    });
    if (!taken) kept.push_back(std::move(success));
  }
  return kept;
}

std::optional<AutoConnectionSuccess> AutoConnectionSuccessStore::lookup(
    const AutoConnectionSuccessScope &scope) const {
  if (!scope.isValid()) return std::nullopt;
  for (AutoConnectionSuccess &success : readAt(clock_->now())) {
    // Moves out of the list readAt has just built; the stored preference is untouched.
    if (success.scope.matches(scope)) return std::move(success);
  }
  return std::nullopt;
}

void AutoConnectionSuccessStore::recordVerified(std::uint64_t generation, std::int64_t protocolId,
                                                const AutoConnectionSuccessScope &scope,
                                                std::int64_t serverId) const {
  if (generation != sharedGeneration() || !scope.isValid() || serverId <= 0 || protocolId <= 0) {
    return;
  }
  // Read once, so the new entry's date and the filtering of earlier ones use the same moment. The
  // trip through toMap and fromMap below trims the scope, and its result can be dereferenced
  // because isValid has already ruled out blank texts.
  const system_clock::time_point now = clock_->now();
  // Kept to whole milliseconds, as it will read back.
  const AutoConnectionSuccess success{
      *AutoConnectionSuccessScope::fromMap(scope.toMap()), serverId, protocolId,
      system_clock::time_point(std::chrono::floor<milliseconds>(now.time_since_epoch()))};
  if (!success.isFreshAt(now)) return;
  std::vector<AutoConnectionSuccess> next = {success};
  // The new entry already holds one place. With 32 stored entries of other scopes, the 31 newest
  // follow it and the oldest is dropped.
  for (AutoConnectionSuccess &earlier : readAt(now)) {
    if (next.size() == kMaxEntries) break;
    if (!earlier.scope.matches(scope)) next.push_back(std::move(earlier));
  }
  write(next);
}

void AutoConnectionSuccessStore::remove(const AutoConnectionSuccessScope &scope,
                                        std::uint64_t generation) const {
  if (!scope.isValid() || generation != sharedGeneration()) return;
  std::vector<AutoConnectionSuccess> next = readAt(clock_->now());
  std::erase_if(next, [&](const AutoConnectionSuccess &s) { return s.scope.matches(scope); });
  write(next);
}

void AutoConnectionSuccessStore::clear() const {
  // Raised before the erase, so results of the old generation are void even if erasing throws.
  ++sharedGeneration();
  storage::erasePreference(*preferences_, kKey);
}

void AutoConnectionSuccessStore::write(const std::vector<AutoConnectionSuccess> &successes) const {
  Json array = Json::array();
  for (const AutoConnectionSuccess &success : successes) array.push_back(success.toMap());
  storage::storePreference(*preferences_, kKey, storage::jsonText(array));
}

}  // namespace corvane::home
