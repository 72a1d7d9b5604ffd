#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/app/storage/preference_store.h"
#include "client/app/telemetry/connection_event.h"

namespace corvane::telemetry {

// Where undelivered events outlive the process. Either call may raise; the reporter logs it
// and keeps its queue in memory.
class ConnectionEventStore {
 public:
  virtual ~ConnectionEventStore() = default;
  virtual std::vector<ConnectionEvent> load() = 0;
  virtual void save(const std::vector<ConnectionEvent> &events) = 0;
};

// The queue as one JSON array of stored events in the preferences, in queue order.
class SharedPreferencesConnectionEventStore final : public ConnectionEventStore {
 public:
  static constexpr const char *kKey = "corvanevpn.telemetry.connection_events";

  explicit SharedPreferencesConnectionEventStore(
      std::shared_ptr<storage::PreferenceStore> preferences);

  // Unreadable data gives an empty list; unreadable entries are skipped one by one.
  std::vector<ConnectionEvent> load() override;
  // An empty list removes the key. A failed write is dropped: the events stay queued in
  // memory and the next change writes them again.
  void save(const std::vector<ConnectionEvent> &events) override;

 private:
  std::shared_ptr<storage::PreferenceStore> preferences_;
};

}  // namespace corvane::telemetry
