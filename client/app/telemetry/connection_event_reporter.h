#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/app/api/async_completer.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/storage/preference_store.h"
#include "client/app/telemetry/connection_event.h"
#include "client/app/telemetry/connection_event_store.h"

namespace corvane::telemetry {

// The one queue of undelivered connection events: kept across restarts, delivered oldest
// first while a sender is attached, retried with a growing back-off. Everything runs on the
// event loop; at most one delivery pass runs at a time. No call fails to its caller except
// through the returned task, which the caller may ignore.
class ConnectionEventReporter : public std::enable_shared_from_this<ConnectionEventReporter> {
 public:
  // Completes when the control plane accepted the event; fails with the error otherwise.
  using Sender = std::function<QCoro::Task<>(ConnectionEvent)>;
  // Level ("debug" or "warn") and message, into the diagnostics log.
  using LogSink = std::function<void(const std::string &level, const std::string &message)>;

  static constexpr std::size_t kMaxQueued = 200;
  static constexpr std::int64_t kMaxAttempts = 25;
  static constexpr std::chrono::seconds kMaxAge{86400};
  static constexpr std::array<std::chrono::seconds, 5> kRetryDelays{
      std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(15),
      std::chrono::seconds(60), std::chrono::seconds(300)};

  static std::shared_ptr<ConnectionEventReporter> create(
      std::shared_ptr<ConnectionEventStore> store,
      std::shared_ptr<api::CorvaneClock> clock = api::CorvaneClock::system());

  // The process-wide reporter over the application's preferences, made by the first call;
  // later calls return that one.
  static const std::shared_ptr<ConnectionEventReporter> &shared(
      const std::shared_ptr<storage::PreferenceStore> &preferences);

  // Queues and stores the event, then waits for a delivery pass.
  QCoro::Task<> report(ConnectionEvent event);
  // Starts a delivery pass or joins the one in flight; nothing without a sender.
  QCoro::Task<> flush();
  // Starts a pass without waiting for it.
  void attach(Sender sender, LogSink logSink);
  // Stops delivering; queued events stay in memory and in the store.
  void detach();
  // Forgets every queued event, here and in the store.
  QCoro::Task<> clear();

  const std::vector<ConnectionEvent> &queue() const { return queue_; }
  bool isAttached() const { return static_cast<bool>(sender_); }
  bool hasPendingRetry() const { return retryTimer_ != nullptr; }

 private:
  ConnectionEventReporter(std::shared_ptr<ConnectionEventStore> store,
                          std::shared_ptr<api::CorvaneClock> clock);

  void ensureLoaded();
  void persist();
  void dropExpired();
  void scheduleRetry(std::int64_t attempt);
  void log(const char *level, const std::string &message) const;
  static QCoro::Task<> runPass(std::shared_ptr<ConnectionEventReporter> self,
                               api::AsyncCompleter<> done);
  // Where this very event sits now: reports and clears may have moved or removed it while
  // it was being sent.
  std::optional<std::size_t> indexOf(const ConnectionEvent &event) const;

  std::shared_ptr<ConnectionEventStore> store_;
  std::shared_ptr<api::CorvaneClock> clock_;
  std::vector<ConnectionEvent> queue_;
  Sender sender_;
  LogSink logSink_;
  std::unique_ptr<api::CorvaneTimer> retryTimer_;
  std::optional<api::AsyncCompleter<>> flushInFlight_;
  bool loaded_ = false;
};

}  // namespace corvane::telemetry
