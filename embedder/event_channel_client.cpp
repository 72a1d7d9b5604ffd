/*
 * Subscribes to an event stream served on the other side of a messenger. Listening installs a
 * message handler for the events and then sends the "listen" call; cancelling removes the handler
 * and sends "cancel". Both closures made by listen hold the shared state and the generation they
 * were created with, and ask the state for the current handlers before they report anything. That
 * check is what silences a subscription that has ended.
 */
#include "embedder/event_channel_client.h"

#include <cstdint>
#include <mutex>

#include "embedder/method_channel.h"

namespace corvane::embedder {

// Held by shared_ptr so that a late event or answer can still be checked after the client itself
// is gone.
struct EventChannelClient::State {
  std::mutex mutex;
  // Bumped by every listen and cancel, so that late events and answers of an
  // earlier subscription are dropped.
  std::uint64_t generation = 0;
  bool listening = false;
  EventStreamHandlers handlers;

  // The handlers of subscription `expected`, or nothing when it has ended.
  std::optional<EventStreamHandlers> current(std::uint64_t expected) {
    // Returns a copy, so the callbacks run without the mutex and may themselves call listen or
    // cancel, which lock it.
    std::lock_guard lock(mutex);
    if (!listening || generation != expected) return std::nullopt;
    return handlers;
  }
};

EventChannelClient::EventChannelClient(BinaryMessenger &messenger, std::string name,
                                       const StandardMethodCodec &codec)
    : messenger_(messenger),
      name_(std::move(name)),
      codec_(codec),
      state_(std::make_shared<State>()) {}

EventChannelClient::~EventChannelClient() {
  cancel();
}

bool EventChannelClient::isListening() const {
  std::lock_guard lock(state_->mutex);
  return state_->listening;
}

void EventChannelClient::listen(EncodableValue arguments, EventStreamHandlers handlers) {
  if (isListening()) cancel();
  Bytes call;
  // Encoding comes before the state changes, so a failure reports the error and leaves the client
  // not listening; an earlier subscription has already been cancelled by then.
  try {
    call = codec_.encodeMethodCall(MethodCall{"listen", std::move(arguments)});
  } catch (const CodecError &e) {
    if (handlers.onError) handlers.onError(MethodError{kCodecErrorCode, e.what(), {}});
    return;
  }
  std::uint64_t generation;
  {
    std::lock_guard lock(state_->mutex);
    // For example, a first listen makes this 1, a cancel 2 and the next listen 3, so an event
    // closure still carrying 1 finds no handlers.
    generation = ++state_->generation;
    state_->listening = true;
    state_->handlers = std::move(handlers);
  }
  const std::shared_ptr<State> state = state_;
  const StandardMethodCodec &codec = codec_;
  BinaryMessenger *messenger = &messenger_;
  // Installed before "listen" is sent, so that the first event already finds it.
  messenger_.setMessageHandler(name_, [state, generation, &codec, messenger, name = name_](
                                          Bytes message, BinaryReply reply) {
    reply(Bytes());
    auto handlers = state->current(generation);
    if (!handlers) return;
    if (message.empty()) {
      {
        std::lock_guard lock(state->mutex);
        state->listening = false;
        ++state->generation;
        state->handlers = {};
      }
      // Removed before onDone runs; otherwise an onDone that starts a new listen would lose its
      // fresh handler here.
      messenger->setMessageHandler(name, nullptr);
      if (handlers->onDone) handlers->onDone();
      return;
    }
    MethodEnvelope envelope;
    try {
      envelope = codec.decodeEnvelope(message);
    } catch (const CodecError &e) {
      if (handlers->onError) {
        handlers->onError(
            MethodError{kCodecErrorCode, std::string("malformed event: ") + e.what(), {}});
      }
      return;
    }
    if (envelope.error) {
      if (handlers->onError) handlers->onError(*envelope.error);
    } else if (handlers->onEvent) {
      handlers->onEvent(envelope.result);
    }
  });
  messenger_.send(name_, std::move(call), [state, generation, &codec](Bytes reply) {
    // An empty answer means that nobody serves the channel; the client keeps listening and reports
    // nothing.
    if (reply.empty()) return;
    auto handlers = state->current(generation);
    if (!handlers || !handlers->onError) return;
    try {
      MethodEnvelope envelope = codec.decodeEnvelope(reply);
      if (envelope.error) handlers->onError(*envelope.error);
    } catch (const CodecError &e) {
      handlers->onError(
          MethodError{kCodecErrorCode, std::string("malformed reply: ") + e.what(), {}});
    }
  });
}

void EventChannelClient::cancel(EncodableValue arguments) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->listening) return;
    state_->listening = false;
    ++state_->generation;
    state_->handlers = {};
  }
  messenger_.setMessageHandler(name_, nullptr);
  try {
    messenger_.send(name_, codec_.encodeMethodCall(MethodCall{"cancel", std::move(arguments)}));
  } catch (const CodecError &) {
    messenger_.send(name_, codec_.encodeMethodCall(MethodCall{"cancel", EncodableValue()}));
  }
}

}  // namespace corvane::embedder
