#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/app/api/corvane_clock.h"
#include "client/app/storage/preference_store.h"

namespace corvane::home {

using Json = nlohmann::ordered_json;

// The situation a remembered Auto connection belongs to: API environment, identity and the
// location with its connect selection and compatibility country.
struct AutoConnectionSuccessScope {
  std::string apiEnvironment;
  std::string identityScope;
  std::string locationKey;

  // All three non-empty after trimming.
  bool isValid() const;
  // All three equal after trimming.
  bool matches(const AutoConnectionSuccessScope &other) const;

  Json toMap() const;
  // Requires three texts that are not blank; they are kept trimmed.
  static std::optional<AutoConnectionSuccessScope> fromMap(const Json &map);

  bool operator==(const AutoConnectionSuccessScope &other) const = default;
};

// One verified Auto connection: the server and protocol that passed internet verification.
struct AutoConnectionSuccess {
  static constexpr std::chrono::hours kFreshFor{48};

  AutoConnectionSuccessScope scope;
  std::int64_t serverId = 0;
  std::int64_t protocolId = 0;
  std::chrono::system_clock::time_point verifiedAt;

  // "verified_at" in whole milliseconds since the epoch, rounded down.
  Json toMap() const;
  // Requires a scope object and JSON integers above 0 for both ids and the time.
  static std::optional<AutoConnectionSuccess> fromMap(const Json &map);

  // At least 0 and less than 48 hours after it was verified.
  bool isFreshAt(std::chrono::system_clock::time_point moment) const;

  bool operator==(const AutoConnectionSuccess &other) const = default;
};

// The verified Auto connections, at most one per scope and 32 in all, each for 48 hours, in
// one preference key. The history generation is shared by every instance in the process:
// `clear` moves it on, and a record or removal made for an older generation does nothing, so
// a connect that began before a sign-out never writes into the new identity's history.
// Each operation reads, changes and writes the key in one step. Preference errors raise
// storage::StorageException.
class AutoConnectionSuccessStore {
 public:
  static constexpr const char *kKey = "corvanevpn.auto_connection_successes";
  static constexpr std::size_t kMaxEntries = 32;

  explicit AutoConnectionSuccessStore(
      std::shared_ptr<storage::PreferenceStore> preferences,
      std::shared_ptr<api::CorvaneClock> clock = api::CorvaneClock::system());

  static std::uint64_t historyGeneration();

  // The newest fresh success for the scope.
  std::optional<AutoConnectionSuccess> lookup(const AutoConnectionSuccessScope &scope) const;
  // Dated now; replaces the scope's earlier success and goes to the front.
  void recordVerified(std::uint64_t generation, std::int64_t protocolId,
                      const AutoConnectionSuccessScope &scope, std::int64_t serverId) const;
  // Also writes back the list without stale, duplicate and surplus entries.
  void remove(const AutoConnectionSuccessScope &scope, std::uint64_t generation) const;
  // Forgets everything, and makes operations for the old generation do nothing.
  void clear() const;

  // The stored list as it reads at the moment: fresh, newest first, one per scope, at most 32.
  std::vector<AutoConnectionSuccess> readAt(std::chrono::system_clock::time_point moment) const;

 private:
  void write(const std::vector<AutoConnectionSuccess> &successes) const;

  std::shared_ptr<storage::PreferenceStore> preferences_;
  std::shared_ptr<api::CorvaneClock> clock_;
};

}  // namespace corvane::home
