#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/vpn_domain/map_reading.h"

namespace corvane::platform {

// One answer on the method channel, already decoded.
struct ChannelReply {
  enum class Kind { success, error, notImplemented };

  Kind kind = Kind::notImplemented;
  domain::VpnMap value;  // the reply value of a success (null when none)
  std::string code;      // of an error reply
  std::string message;
  domain::VpnMap details;

  static ChannelReply success(domain::VpnMap value) {
    return {Kind::success, std::move(value), {}, {}, nullptr};
  }
  static ChannelReply error(std::string code, std::string message, domain::VpnMap details) {
    return {Kind::error, nullptr, std::move(code), std::move(message), std::move(details)};
  }
  static ChannelReply notImplemented() { return {}; }
};

// Awaits one method call: `start` sends it and later calls the completion with
// the reply, or with an exception when the reply could not be read. Both run
// on the awaiting coroutine's thread.
class ChannelReplyAwaiter {
 public:
  using Completion = std::function<void(std::optional<ChannelReply>, std::exception_ptr)>;
  using Start = std::function<void(Completion)>;

  explicit ChannelReplyAwaiter(Start start) : start_(std::move(start)) {}

  bool await_ready() const noexcept { return false; }

  bool await_suspend(std::coroutine_handle<> waiter) {
    state_->waiter = waiter;
    std::weak_ptr<State> weak = state_;
    start_([weak](std::optional<ChannelReply> reply, std::exception_ptr failure) {
      auto state = weak.lock();
      if (!state || state->done) return;
      state->done = true;
      state->reply = std::move(reply);
      state->failure = failure;
      if (state->suspended) state->waiter.resume();
    });
    // A reply given before we suspended resumes us right away.
    if (state_->done) return false;
    state_->suspended = true;
    return true;
  }

  ChannelReply await_resume() {
    if (state_->failure) std::rethrow_exception(state_->failure);
    return std::move(*state_->reply);
  }

 private:
  struct State {
    std::coroutine_handle<> waiter;
    bool suspended = false;
    bool done = false;
    std::optional<ChannelReply> reply;
    std::exception_ptr failure;
  };

  Start start_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace corvane::platform
