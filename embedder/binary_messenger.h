#pragma once

#include <functional>
#include <string>

#include "embedder/standard_codec.h"

namespace corvane::embedder {

// The answer to one message. Call it at most once, from any thread; later
// calls are ignored. An empty answer means that nobody handled the message.
// When every copy is destroyed unanswered, the empty answer is sent then, so
// a sender is never left waiting.
using BinaryReply = std::function<void(Bytes reply)>;
using BinaryMessageHandler = std::function<void(Bytes message, BinaryReply reply)>;

// One side of the channel link between the engine (the plugin side, on the
// platform thread) and the application. Only bytes cross between the sides.
// Each side runs its handlers and its reply callbacks on its own task runner.
class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Delivers `message` to the other side's handler of `channel`. `reply`, when
  // given, runs once on this side's task runner with the answer; it gets an
  // empty answer when the other side has no handler for `channel` or has shut
  // down.
  virtual void send(const std::string &channel, Bytes message,
                    BinaryReply reply = nullptr) const = 0;

  // Installs the handler of `channel` on this side, replacing an earlier one;
  // a null handler removes it. Messages already queued for delivery find the
  // handler installed when they are delivered.
  virtual void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) = 0;
};

}  // namespace corvane::embedder
