#pragma once

#include "client/app/api/async_completer.h"
#include "client/app/api/corvane_clock.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace corvane::api {

// Raised by a request or wait whose cancellation token fired.
class CorvaneRequestCancelled : public std::runtime_error {
 public:
  CorvaneRequestCancelled() : std::runtime_error("Request cancelled.") {}
};

namespace detail {
struct CancellationState {
  bool fired = false;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void()>> listeners;
};
}  // namespace detail

// A callback registration on a token; dropping it unregisters the callback.
class CorvaneCancellationSubscription {
 public:
  CorvaneCancellationSubscription() = default;
  CorvaneCancellationSubscription(std::weak_ptr<detail::CancellationState> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}
  CorvaneCancellationSubscription(CorvaneCancellationSubscription &&other) noexcept
      : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
  CorvaneCancellationSubscription &operator=(CorvaneCancellationSubscription &&other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~CorvaneCancellationSubscription() { reset(); }

  void reset();

 private:
  std::weak_ptr<detail::CancellationState> state_;
  std::uint64_t id_ = 0;
};

// A one-shot signal shared by a caller and the requests and waits it starts. Copies share
// the signal; once fired it stays fired.
class CorvaneRequestCancellation {
 public:
  explicit CorvaneRequestCancellation(std::shared_ptr<CorvaneClock> clock = CorvaneClock::system());

  // Fires the signal; later calls do nothing. Listeners run inside this call.
  void cancel();
  bool isCancelled() const { return state_->fired; }
  void throwIfCancelled() const;

  // Completes when the signal fires. A task on a token that never fires never ends; prefer
  // onCancelled or untilCancelled where the wait must end with its caller.
  QCoro::Task<> whenCancelled() const;

  // True when the whole duration passed, false when the signal fired first (or had fired).
  QCoro::Task<bool> wait(std::chrono::microseconds duration) const;

  // Runs callback when the signal fires, at once when it already has.
  [[nodiscard]] CorvaneCancellationSubscription onCancelled(std::function<void()> callback) const;

  const std::shared_ptr<CorvaneClock> &clock() const { return clock_; }

  friend bool operator==(const CorvaneRequestCancellation &a, const CorvaneRequestCancellation &b) {
    return a.state_ == b.state_;
  }

 private:
  std::shared_ptr<detail::CancellationState> state_;
  std::shared_ptr<CorvaneClock> clock_;
};

// The task's outcome, or CorvaneRequestCancelled as soon as the token fires (the task then
// runs on and its outcome is dropped).
template <typename T>
QCoro::Task<T> untilCancelled(QCoro::Task<T> task, CorvaneRequestCancellation token) {
  token.throwIfCancelled();
  AsyncCompleter<T> outcome;
  auto subscription = token.onCancelled([outcome]() mutable {
    outcome.completeError(std::make_exception_ptr(CorvaneRequestCancelled()));
  });
  [](QCoro::Task<T> inner, AsyncCompleter<T> result) -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await inner;
        result.complete();
      } else {
        result.complete(co_await inner);
      }
    } catch (...) {
      result.completeError(std::current_exception());
    }
  }(std::move(task), outcome);
  co_return co_await outcome;
}

}  // namespace corvane::api
