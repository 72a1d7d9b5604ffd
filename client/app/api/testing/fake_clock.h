#pragma once

#include "client/app/api/corvane_clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace corvane::api::testing {

// A clock that moves only when told. Timers fire inside advance(), in due order, with now()
// set to their due time.
class FakeClock final : public CorvaneClock {
 public:
  explicit FakeClock(
      std::chrono::system_clock::time_point start =
          std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000)));
  ~FakeClock() override;

  std::chrono::system_clock::time_point now() const override { return state_->now; }
  std::unique_ptr<CorvaneTimer> startTimer(std::chrono::milliseconds delay,
                                           std::function<void()> onFire) override;

  void advance(std::chrono::milliseconds by);
  void setNow(std::chrono::system_clock::time_point now) { state_->now = now; }
  std::size_t pendingTimers() const { return state_->timers.size(); }

  struct State {
    std::chrono::system_clock::time_point now;
    std::uint64_t nextSequence = 0;
    // Keyed by due time, then creation order.
    std::map<std::pair<std::chrono::system_clock::time_point, std::uint64_t>, std::function<void()>>
        timers;
  };

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::api::testing
