#pragma once

#include "client/app/api/corvane_clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace corvane::api::testing {

// A clock that moves only when told. advance() moves the wall and the monotonic time together
// and fires the timers that fall due, in due order, with both times set to their due moment;
// setNow() and jumpWallTime() move the wall time alone, as a clock correction does, and leave
// the timers and the monotonic time where they are.
class FakeClock final : public CorvaneClock {
 public:
  explicit FakeClock(
      std::chrono::system_clock::time_point start =
          std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000)));
  ~FakeClock() override;

  std::chrono::system_clock::time_point now() const override { return state_->now; }
  std::chrono::steady_clock::time_point monotonicNow() const override { return state_->monotonic; }
  std::unique_ptr<CorvaneTimer> startTimer(std::chrono::milliseconds delay,
                                           std::function<void()> onFire) override;

  void advance(std::chrono::milliseconds by);
  void setNow(std::chrono::system_clock::time_point now) { state_->now = now; }
  void jumpWallTime(std::chrono::system_clock::duration by) { state_->now += by; }
  std::size_t pendingTimers() const { return state_->timers.size(); }

  struct State {
    std::chrono::system_clock::time_point now;
    // Starts at an arbitrary moment of its own, unrelated to the wall time.
    std::chrono::steady_clock::time_point monotonic{std::chrono::hours(1000)};
    std::uint64_t nextSequence = 0;
    // Keyed by monotonic due time, then creation order.
    std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, std::function<void()>>
        timers;
  };

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::api::testing
