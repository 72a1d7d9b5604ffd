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

// The failure's kind for a log line, which must not quote texts that may carry a secret.
std::string errorTypeName(const std::exception_ptr &error);

// A platform error reply: its message, else its code. A missing or unsupported operation:
// its message, else "Native VPN bridge is unavailable.". Anything else: none.
std::optional<std::string> platformFailureText(const std::exception_ptr &error);

bool isTimeout(const std::exception_ptr &error);

}  // namespace corvane::home
