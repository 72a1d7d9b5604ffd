/*
 * Queues connection events, writes the queue to the store as it changes, and delivers from the
 * front, one event at a time. Reports, attaching a sender and the retry timer all lead to flush,
 * which starts a pass or waits for the one in flight. A pass runs until the queue is empty, the
 * sender is gone or a failure calls for a wait. While a send is suspended, other calls may change
 * the queue and the sender, so the pass looks its event up again after each send.
 */
#include "client/app/telemetry/connection_event_reporter.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "client/app/api/corvane_api_errors.h"

namespace corvane::telemetry {
namespace {

std::string describe(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// A client error the control plane will give again however often it is asked.
bool isRefusal(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::CorvaneApiException &e) {
    const int status = e.statusCode();
    // Request timeout, too early and too many requests can pass on a later try, so they are no
    // refusal: 404 gives true, 429 and 503 give false.
    return status >= 400 && status <= 499 && status != 408 && status != 425 && status != 429;
  } catch (...) {
    return false;
  }
}

std::string quoted(const std::string &type) {
  return "\"" + type + "\"";
}

}  // namespace

ConnectionEventReporter::ConnectionEventReporter(std::shared_ptr<ConnectionEventStore> store,
                                                 std::shared_ptr<api::CorvaneClock> clock)
    : store_(std::move(store)), clock_(std::move(clock)) {}

std::shared_ptr<ConnectionEventReporter> ConnectionEventReporter::create(
    std::shared_ptr<ConnectionEventStore> store, std::shared_ptr<api::CorvaneClock> clock) {
  // The constructor is private, which rules out make_shared. A shared_ptr must own the object,
  // because its methods call shared_from_this.
  return std::shared_ptr<ConnectionEventReporter>(
      new ConnectionEventReporter(std::move(store), std::move(clock)));
}

const std::shared_ptr<ConnectionEventReporter> &ConnectionEventReporter::shared(
    const std::shared_ptr<storage::PreferenceStore> &preferences) {
  // Initialised once, so the preferences given to later calls are ignored.
  static const std::shared_ptr<ConnectionEventReporter> reporter =
      create(std::make_shared<SharedPreferencesConnectionEventStore>(preferences));
  return reporter;
}

void ConnectionEventReporter::log(const char *level, const std::string &message) const {
  if (!logSink_) return;
  try {
    logSink_(level, message);
  } catch (...) {
    // A failing diagnostics log must not stop delivery.
  }
}

void ConnectionEventReporter::ensureLoaded() {
  if (loaded_) return;
  // Set before reading, so a load that throws is logged once and not tried again by this reporter.
  loaded_ = true;
  try {
    std::vector<ConnectionEvent> stored = store_->load();
    // Stored events are older than anything reported in this run.
    stored.insert(stored.end(), std::make_move_iterator(queue_.begin()),
                  std::make_move_iterator(queue_.end()));
    queue_ = std::move(stored);
  } catch (...) {
    log("warn",
        "Could not read the queued connection reports: " + describe(std::current_exception()));
  }
}

void ConnectionEventReporter::persist() {
  store_->save(queue_);
}

QCoro::Task<> ConnectionEventReporter::report(ConnectionEvent event) {
  auto self = shared_from_this();
  // Copied before the event is moved into the queue, since the catch block still needs it.
  const std::string type = event.type;
  try {
    ensureLoaded();
    // Queued before saving: if the store throws, the event is still in memory and the flush below
    // can deliver it.
    queue_.push_back(std::move(event));
    if (queue_.size() > kMaxQueued) {
      // Usually 1, as 200 queued plus one new makes 201. A stored backlog of 205 plus one new
      // event would drop 6, all from the old end.
      const std::size_t dropped = queue_.size() - kMaxQueued;
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(dropped));
      log("warn",
          "Connection report queue is full; dropped " + std::to_string(dropped) + " report(s).");
    }
    persist();
  } catch (...) {
    log("warn", "Could not queue connection report " + quoted(type) + ": " +
                    describe(std::current_exception()));
  }
  co_await flush();
}

QCoro::Task<> ConnectionEventReporter::flush() {
  auto self = shared_from_this();
  if (!sender_) co_return;
  api::AsyncCompleter<> pending;
  if (flushInFlight_) {
    pending = *flushInFlight_;
  } else {
    // Set before the pass starts, because the pass can finish before runPass returns and clears
    // this field at its end. Set afterwards, it would mark a finished pass as in flight and no
    // later flush would start one.
    flushInFlight_ = pending;
    runPass(self, pending);
  }
  co_await pending;
}

void ConnectionEventReporter::attach(Sender sender, LogSink logSink) {
  sender_ = std::move(sender);
  logSink_ = std::move(logSink);
  // Sender and sink are in place first, since the pass may send and log before this call returns.
  flush();
}

void ConnectionEventReporter::detach() {
  // An open send is not cancelled. Its pass sees the empty sender afterwards, sets no timer and
  // ends.
  sender_ = nullptr;
  retryTimer_.reset();
}

QCoro::Task<> ConnectionEventReporter::clear() {
  auto self = shared_from_this();
  retryTimer_.reset();
  queue_.clear();
  try {
    persist();
  } catch (...) {
    log("warn",
        "Could not clear the queued connection reports: " + describe(std::current_exception()));
  }
  co_return;
}

void ConnectionEventReporter::dropExpired() {
  // The comparison is strict: an event exactly 24 hours old stays, one a millisecond older goes.
  const UtcDateTime cutoff = clock_->now() - kMaxAge;
  const auto expired = std::remove_if(queue_.begin(), queue_.end(), [&](const ConnectionEvent &e) {
    return e.occurredAt < cutoff;
  });
  const auto count = static_cast<std::size_t>(queue_.end() - expired);
  if (count == 0) return;
  queue_.erase(expired, queue_.end());
  log("debug", "Dropped " + std::to_string(count) + " connection report(s) older than 24 hours.");
  persist();
}

std::optional<std::size_t> ConnectionEventReporter::indexOf(const ConnectionEvent &event) const {
  // Compares all fields, attempts included, so it needs the copy taken from the queue before the
  // count changed.
  const auto found = std::find(queue_.begin(), queue_.end(), event);
  if (found == queue_.end()) return std::nullopt;
  return static_cast<std::size_t>(found - queue_.begin());
}

void ConnectionEventReporter::scheduleRetry(std::int64_t attempt) {
  // Attempt 1 waits 2 s, attempt 5 waits 300 s, and so does every later one; the clamp keeps the
  // index inside the table.
  const auto position = static_cast<std::size_t>(
      std::clamp<std::int64_t>(attempt - 1, 0, static_cast<std::int64_t>(kRetryDelays.size()) - 1));
  retryTimer_.reset();
  // The reporter owns the timer, so a strong capture would make a cycle and keep the reporter
  // alive until the timer fired.
  std::weak_ptr<ConnectionEventReporter> weak = weak_from_this();
  retryTimer_ = clock_->startTimer(kRetryDelays[position], [weak] {
    if (auto self = weak.lock()) {
      // Cleared before flushing: the pass may set a new timer at once, and a reset after it would
      // cancel that one.
      self->retryTimer_.reset();
      self->flush();
    }
  });
}

// The caller drops the task, so the self parameter is what keeps the reporter alive while a send
// is suspended.
QCoro::Task<> ConnectionEventReporter::runPass(std::shared_ptr<ConnectionEventReporter> self,
                                               api::AsyncCompleter<> done) {
  try {
    self->ensureLoaded();
    self->dropExpired();
    while (!self->queue_.empty() && self->sender_) {
      // A copy, because the queue may shift, reallocate or be cleared during the send.
      const ConnectionEvent head = self->queue_.front();
      // Also a copy: detach may empty the member while the send is suspended, and a lambda
      // coroutine still needs its closure for its captures.
      const Sender sender = self->sender_;
      std::exception_ptr failure;
      try {
        co_await sender(head);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::optional<std::size_t> index = self->indexOf(head);
      const auto at = [&self, &index] {
        return self->queue_.begin() + static_cast<std::ptrdiff_t>(*index);
      };
      if (!failure) {
        // No index means the event was cleared or pushed out by the size limit during the send.
        // The front is then another event and must not be erased.
        if (index) {
          self->queue_.erase(at());
          self->persist();
        }
        // A success ends the back-off, so a timer left from an earlier failure is cancelled.
        self->retryTimer_.reset();
        continue;
      }
      const std::string error = describe(failure);
      if (isRefusal(failure)) {
        self->log("warn", "Control plane refused connection report " + quoted(head.type) +
                              "; dropping it: " + error);
        if (index) {
          self->queue_.erase(at());
          self->persist();
        }
        continue;
      }
      // A negative stored count restarts at 1, and the largest value stays put so that adding 1
      // cannot overflow.
      const std::int64_t attempt = head.attempts < 0 ? 1
                                   : head.attempts == std::numeric_limits<std::int64_t>::max()
                                       ? head.attempts
                                       : head.attempts + 1;
      // A stored count of 23 becomes 24 and waits again; 24 becomes 25 and the event is given up.
      if (attempt < kMaxAttempts) {
        if (index) {
          *at() = head.withAttempts(attempt);
          self->persist();
        }
        self->log("debug", "Connection report " + quoted(head.type) +
                               " did not reach the control plane; retrying later (attempt " +
                               std::to_string(attempt) + "): " + error);
        if (self->sender_) self->scheduleRetry(attempt);
        // Stops the whole pass, so later events wait behind the failed one and the order is kept.
        break;
      }
      self->log("warn", "Giving up on connection report " + quoted(head.type) + " after " +
                            std::to_string(attempt) + " attempts.");
      if (index) {
        self->queue_.erase(at());
        self->persist();
      }
    }
  } catch (...) {
    self->log("warn",
              "Connection report delivery stopped early: " + describe(std::current_exception()));
  }
  // Cleared before completing, so that a waiter resumed by complete can start a new pass rather
  // than join this finished one.
  self->flushInFlight_.reset();
  done.complete();
}

}  // namespace corvane::telemetry
