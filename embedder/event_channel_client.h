#pragma once

#include <functional>
#include <memory>
#include <string>

#include "embedder/binary_messenger.h"
#include "embedder/method_codec.h"

namespace corvane::embedder {

struct EventStreamHandlers {
  std::function<void(const EncodableValue &event)> onEvent;
  // An error event, an error answer to "listen", or an event that could not
  // be decoded (code kCodecErrorCode); the stream goes on.
  std::function<void(const MethodError &error)> onError;
  // The serving side ended the stream; the client stops listening.
  std::function<void()> onDone;
};

// The listening side of a named event stream (see EventChannel). Handlers
// run on this side's task runner. Events that arrive after cancel() or after
// the client is destroyed are dropped.
class EventChannelClient {
 public:
  EventChannelClient(BinaryMessenger &messenger, std::string name,
                     const StandardMethodCodec &codec = StandardMethodCodec::instance());
  ~EventChannelClient();
  EventChannelClient(const EventChannelClient &) = delete;
  EventChannelClient &operator=(const EventChannelClient &) = delete;

  const std::string &name() const { return name_; }

  // Sends "listen" with `arguments`; a listen while listening cancels first.
  // A serving side without a handler leaves the stream silent.
  void listen(EncodableValue arguments, EventStreamHandlers handlers);
  // Stops delivery at once and sends "cancel"; does nothing when not
  // listening.
  void cancel(EncodableValue arguments = EncodableValue());
  bool isListening() const;

 private:
  struct State;

  BinaryMessenger &messenger_;
  std::string name_;
  const StandardMethodCodec &codec_;
  std::shared_ptr<State> state_;
};

}  // namespace corvane::embedder
