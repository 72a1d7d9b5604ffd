#pragma once

// Time limits and error texts for the controller's platform calls.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_request_cancellation.h"

namespace corvane::home {

// A platform call did not answer within its limit.
class NativeCallTimedOut : public std::runtime_error {
 public:
  NativeCallTimedOut() : std::runtime_error("The platform did not answer in time.") {}
};

// The task's outcome, or NativeCallTimedOut once the limit passes (the task then runs on and
// its outcome is dropped).
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::shared_ptr<api::CorvaneClock> clock,
                           std::chrono::milliseconds limit) {
  api::CorvaneRequestCancellation deadline(clock);
  const auto timer = clock->startTimer(limit, [deadline]() mutable { deadline.cancel(); });
  try {
    co_return co_await api::untilCancelled(std::move(task), deadline);
  } catch (const api::CorvaneRequestCancelled &) {
    if (deadline.isCancelled()) throw NativeCallTimedOut();
    throw;
  }
}

// What a failure is, for the controller's decisions: one look at the exception instead of a
// rethrow-and-catch block at every place that asks.
enum class ErrorKind {
  none,
  nativeTimeout,
  apiTimeout,
  cancelled,
  platform,
  missingPlugin,
  unsupported,
  preparation,
  ipv6Policy,
  // Another std::exception.
  other,
  // Not a std::exception.
  unknown,
};

struct ClassifiedError {
  ErrorKind kind = ErrorKind::none;
  // The exception itself (none for `none` and `unknown`); lives as long as the
  // exception_ptr it was classified from.
  const std::exception *exception = nullptr;

  bool isTimeout() const {
    return kind == ErrorKind::nativeTimeout || kind == ErrorKind::apiTimeout;
  }
  // The platform refused the call or cannot serve it.
  bool isPlatformUnavailable() const {
    return kind == ErrorKind::missingPlugin || kind == ErrorKind::unsupported;
  }
  // The exception as the kind says, else null.
  template <typename E>
  const E *as() const {
    return dynamic_cast<const E *>(exception);
  }
};

ClassifiedError classifyError(const std::exception_ptr &error);

// The failure's kind for a log line, which must not quote texts that may carry a secret.
std::string errorTypeName(const std::exception_ptr &error);

// A platform error reply: its message, else its code. A missing or unsupported operation:
// its message, else "Native VPN bridge is unavailable.". Anything else: none.
std::optional<std::string> platformFailureText(const std::exception_ptr &error);

bool isTimeout(const std::exception_ptr &error);

}  // namespace corvane::home
