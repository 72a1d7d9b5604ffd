#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::api {

namespace detail {
template <typename T>
struct StoredValue {
  using type = T;
};
template <>
struct StoredValue<void> {
  using type = std::monostate;
};
}  // namespace detail

// A value or error that arrives once, awaited by any number of coroutines on the event loop.
// Completing resumes the waiters at once, inside the call to complete (as a Qt signal would);
// later completions are ignored. Copies share one state.
template <typename T = void>
class AsyncCompleter {
  using Stored = typename detail::StoredValue<T>::type;

  struct State {
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
    bool completed() const { return value.has_value() || error != nullptr; }
  };

 public:
  AsyncCompleter() : state_(std::make_shared<State>()) {}

  bool isCompleted() const { return state_->completed(); }

  template <typename U = T>
  requires(!std::is_void_v<U>) bool complete(U value) {
    if (state_->completed()) return false;
    state_->value.emplace(std::move(value));
    resumeWaiters();
    return true;
  }

  bool complete() requires std::is_void_v<T> {
    if (state_->completed()) return false;
    state_->value.emplace();
    resumeWaiters();
    return true;
  }

  bool completeError(std::exception_ptr error) {
    if (state_->completed() || error == nullptr) return false;
    state_->error = std::move(error);
    resumeWaiters();
    return true;
  }

  auto operator co_await() const noexcept {
    struct Awaiter {
      std::shared_ptr<State> state;
      bool await_ready() const noexcept { return state->completed(); }
      void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
      T await_resume() const {
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return *state->value;
      }
    };
    return Awaiter{state_};
  }

  // The completion as a task, for combinators that take tasks.
  QCoro::Task<T> future() const {
    AsyncCompleter copy = *this;
    co_return co_await copy;
  }

 private:
  void resumeWaiters() {
    std::shared_ptr<State> keep = state_;
    std::vector<std::coroutine_handle<>> waiters = std::exchange(keep->waiters, {});
    for (std::coroutine_handle<> handle : waiters) handle.resume();
  }

  std::shared_ptr<State> state_;
};

}  // namespace corvane::api
