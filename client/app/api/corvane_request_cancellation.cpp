/*
 * Implements a one-shot cancellation signal and the waits built on it. Copies of a token share one
 * state that holds the fired flag and the listeners, while subscriptions refer to it weakly and so
 * do not keep it alive. cancel() sets the flag and then runs the listeners, and the coroutines
 * wait by registering a listener that completes them.
 */
#include "client/app/api/corvane_request_cancellation.h"

#include <vector>

namespace corvane::api {

void CorvaneCancellationSubscription::reset() {
  // Id 0 marks an empty subscription, as real ids start at 1. Erasing an id that cancel() has
  // already removed does nothing.
  if (auto state = state_.lock(); state && id_ != 0) state->listeners.erase(id_);
  state_.reset();
  id_ = 0;
}

CorvaneRequestCancellation::CorvaneRequestCancellation(std::shared_ptr<CorvaneClock> clock)
    : state_(std::make_shared<detail::CancellationState>()), clock_(std::move(clock)) {}

void CorvaneRequestCancellation::cancel() {
  // Keeps the state alive if a listener destroys this token.
  std::shared_ptr<detail::CancellationState> state = state_;
  if (state->fired) return;
  // Set before the listeners run, so a nested cancel() returns at once and a callback registered
  // meanwhile runs immediately.
  state->fired = true;
  // A listener may drop other subscriptions while it runs: look each one up again.
  std::vector<std::uint64_t> ids;
  for (const auto &[id, listener] : state->listeners) ids.push_back(id);
  for (std::uint64_t id : ids) {
    auto it = state->listeners.find(id);
    if (it == state->listeners.end()) continue;
    // Moved out first, so a listener that drops its own subscription does not destroy the function
    // being run.
    std::function<void()> listener = std::move(it->second);
    state->listeners.erase(it);
    listener();
  }
}

void CorvaneRequestCancellation::throwIfCancelled() const {
  if (state_->fired) throw CorvaneRequestCancelled();
}

CorvaneCancellationSubscription CorvaneRequestCancellation::onCancelled(
    std::function<void()> callback) const {
  if (state_->fired) {
    callback();
    return {};
  }
  const std::uint64_t id = state_->nextId++;
  state_->listeners.emplace(id, std::move(callback));
  return CorvaneCancellationSubscription(state_, id);
}

QCoro::Task<> CorvaneRequestCancellation::whenCancelled() const {
  if (state_->fired) co_return;
  AsyncCompleter<> fired;
  auto subscription = onCancelled([fired]() mutable { fired.complete(); });
  co_await fired;
}

QCoro::Task<bool> CorvaneRequestCancellation::wait(std::chrono::microseconds duration) const {
  const std::shared_ptr<detail::CancellationState> state = state_;
  const std::shared_ptr<CorvaneClock> clock = clock_;
  if (state->fired) co_return false;
  if (duration < std::chrono::microseconds(1)) co_return true;
  AsyncCompleter<> ended;
  // Rounded up so the wait never ends early: 1500 microseconds become 2 milliseconds.
  auto timer = clock->startTimer(std::chrono::ceil<std::chrono::milliseconds>(duration),
                                 [ended]() mutable { ended.complete(); });
  auto subscription = onCancelled([ended]() mutable { ended.complete(); });
  co_await ended;
  timer.reset();
  subscription.reset();
  // Reads the flag, not which callback came first: a signal fired before the coroutine resumes
  // still gives false.
  co_return !state->fired;
}

}  // namespace corvane::api
