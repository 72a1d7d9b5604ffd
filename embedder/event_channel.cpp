/*
 * Serves an event stream on top of a messenger channel. The installed message handler decodes each
 * incoming call, drives the StreamHandler through listen and cancel, and answers through the
 * reply. Events take another path: the sink given to onListen sends them as separate messages on
 * the same channel. The listening flag lives with the handler in shared state, not in the channel
 * object.
 */
#include "embedder/event_channel.h"

#include "embedder/answer_envelopes.h"

namespace corvane::embedder {

namespace {

class ChannelEventSink : public EventSink {
 public:
  ChannelEventSink(BinaryMessenger &messenger, std::string channel,
                   const StandardMethodCodec &codec)
      : messenger_(messenger), channel_(std::move(channel)), codec_(codec) {}

 protected:
  void onSuccess(const EncodableValue &event) override {
    messenger_.send(channel_, SuccessEnvelopeOrCodecError(codec_, event));
  }
  void onError(const MethodError &error) override {
    messenger_.send(channel_, ErrorEnvelopeOrWithoutDetails(codec_, error));
  }
  // An empty message cannot be mistaken for an event, because an envelope has at least its kind
  // byte.
  void onEndOfStream() override { messenger_.send(channel_, Bytes()); }

 private:
  BinaryMessenger &messenger_;
  std::string channel_;
  const StandardMethodCodec &codec_;
};

// Owned by the installed message handler, which outlives the channel object.
// Only that handler touches it, one message at a time on the messenger's
// runner.
struct StreamState {
  std::unique_ptr<StreamHandler> handler;
  bool listening = false;
};

}  // namespace

EventChannel::EventChannel(BinaryMessenger &messenger, std::string name,
                           const StandardMethodCodec &codec)
    : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

void EventChannel::setStreamHandler(std::unique_ptr<StreamHandler> handler) const {
  if (!handler) {
    messenger_.setMessageHandler(name_, nullptr);
    return;
  }
  // Shared because a std::function needs a copyable closure, while the handler itself is held by a
  // unique_ptr.
  auto state = std::make_shared<StreamState>();
  state->handler = std::move(handler);
  BinaryMessenger *messenger = &messenger_;
  const StandardMethodCodec &codec = codec_;
  messenger_.setMessageHandler(name_, [state, messenger, &codec, name = name_](Bytes message,
                                                                               BinaryReply reply) {
    std::optional<MethodCall> decoded = DecodeCallOrAnswer(codec, message, reply);
    if (!decoded) return;
    const MethodCall &call = *decoded;
    if (call.method == "listen") {
      if (state->listening) {
        // Cleared before onListen is tried: if the new listener is then refused, nobody is
        // listening, and a following "cancel" gets the "No active stream to cancel" error.
        state->listening = false;
        state->handler->onCancel(EncodableValue());
      }
      // Events that the handler sends from inside onListen go out before the answer to "listen".
      auto error = state->handler->onListen(
          call.arguments, std::make_unique<ChannelEventSink>(*messenger, name, codec));
      if (error) {
        reply(ErrorEnvelopeOrWithoutDetails(codec, *error));
        return;
      }
      state->listening = true;
      reply(codec.encodeSuccessEnvelope());
    } else if (call.method == "cancel") {
      if (!state->listening) {
        reply(codec.encodeErrorEnvelope("error", "No active stream to cancel"));
        return;
      }
      // The stream counts as ended even when onCancel returns an error; the error only changes the
      // answer.
      state->listening = false;
      auto error = state->handler->onCancel(call.arguments);
      reply(error ? ErrorEnvelopeOrWithoutDetails(codec, *error) : codec.encodeSuccessEnvelope());
    } else {
      reply(Bytes());
    }
  });
}

}  // namespace corvane::embedder
