/*
 * Keeps pending callbacks in a map ordered by due time. startTimer() adds an entry and returns a
 * handle whose destruction removes it, so a dropped handle cancels its timer; advance() takes out
 * and runs the entries that fall due.
 */
#include "client/app/api/testing/fake_clock.h"

namespace corvane::api::testing {
namespace {

using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

class FakeTimer final : public CorvaneTimer {
 public:
  FakeTimer(std::weak_ptr<FakeClock::State> state, Key key) : state_(std::move(state)), key_(key) {}
  ~FakeTimer() override {
    // Does nothing if the clock is gone or the timer has already fired.
    if (auto state = state_.lock()) state->timers.erase(key_);
  }

 private:
  std::weak_ptr<FakeClock::State> state_;
  Key key_;
};

}  // namespace

FakeClock::FakeClock(std::chrono::system_clock::time_point start)
    : state_(std::make_shared<State>()) {
  state_->now = start;
}

FakeClock::~FakeClock() = default;

std::unique_ptr<CorvaneTimer> FakeClock::startTimer(std::chrono::milliseconds delay,
                                                    std::function<void()> onFire) {
  // A negative delay counts as zero, yet the callback still waits for the next advance().
  const Key key(state_->monotonic + std::max(delay, std::chrono::milliseconds(0)),
                state_->nextSequence++);
  state_->timers.emplace(key, std::move(onFire));
  return std::make_unique<FakeTimer>(state_, key);
}

void FakeClock::advance(std::chrono::milliseconds by) {
  // Keeps the state alive if a callback destroys the clock.
  const std::shared_ptr<State> state = state_;
  const auto target = state->monotonic + by;
  while (!state->timers.empty() && state->timers.begin()->first.first <= target) {
    // Extracted before the call, so a callback may destroy its own handle or start timers, which
    // fire in this same loop if due by target.
    auto node = state->timers.extract(state->timers.begin());
    state->now += node.key().first - state->monotonic;
    state->monotonic = node.key().first;
    node.mapped()();
  }
  state->now += target - state->monotonic;
  state->monotonic = target;
}

}  // namespace corvane::api::testing
