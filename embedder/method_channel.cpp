/*
 * Carries method calls over a messenger in both directions. A call is encoded and sent, and its
 * reply bytes are turned into exactly one of success, error or not implemented on the caller's
 * result. On the handling side, an incoming message is decoded and passed on with a result object
 * that encodes the answer into the reply. The closures capture the codec by reference, so the
 * codec must outlive installed handlers and pending calls.
 */
#include "embedder/method_channel.h"

#include "embedder/answer_envelopes.h"

namespace corvane::embedder {

namespace {

// The handler side's answer: encodes into the messenger's reply.
class ReplyResult : public MethodResult {
 public:
  ReplyResult(BinaryReply reply, const StandardMethodCodec &codec)
      : reply_(std::move(reply)), codec_(codec) {}

 protected:
  void onSuccess(const EncodableValue &result) override {
    reply_(SuccessEnvelopeOrCodecError(codec_, result));
  }
  void onError(const MethodError &error) override {
    reply_(ErrorEnvelopeOrWithoutDetails(codec_, error));
  }
  void onNotImplemented() override { reply_(Bytes()); }

 private:
  // If the result is destroyed unanswered, this goes with it, and the messenger's own empty answer
  // reaches the caller as not implemented.
  BinaryReply reply_;
  const StandardMethodCodec &codec_;
};

}  // namespace

MethodChannel::MethodChannel(BinaryMessenger &messenger, std::string name,
                             const StandardMethodCodec &codec)
    : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

void MethodChannel::invokeMethod(const std::string &method, EncodableValue arguments,
                                 std::unique_ptr<MethodResult> result) const {
  Bytes message;
  try {
    message = codec_.encodeMethodCall(MethodCall{method, std::move(arguments)});
  } catch (const CodecError &e) {
    // Reported on the calling thread before invokeMethod returns, unlike the answers that come
    // through the messenger.
    if (result) result->error(kCodecErrorCode, e.what());
    return;
  }
  if (!result) {
    messenger_.send(name_, std::move(message));
    return;
  }
  const StandardMethodCodec &codec = codec_;
  // The reply closure must be copyable to fit a std::function, which a unique_ptr capture would
  // prevent.
  std::shared_ptr<MethodResult> shared(std::move(result));
  messenger_.send(name_, std::move(message), [shared, &codec](Bytes reply) {
    // Checked before decoding, since decodeEnvelope throws on empty input and this would turn into
    // a codec error.
    if (reply.empty()) {
      shared->notImplemented();
      return;
    }
    MethodEnvelope envelope;
    try {
      envelope = codec.decodeEnvelope(reply);
    } catch (const CodecError &e) {
      shared->error(kCodecErrorCode, std::string("malformed reply: ") + e.what());
      return;
    }
    if (envelope.error) {
      shared->error(envelope.error->code, envelope.error->message, envelope.error->details);
    } else {
      shared->success(envelope.result);
    }
  });
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    messenger_.setMessageHandler(name_, nullptr);
    return;
  }
  const StandardMethodCodec &codec = codec_;
  messenger_.setMessageHandler(
      name_, [handler = std::move(handler), &codec](Bytes message, BinaryReply reply) {
        std::optional<MethodCall> call = DecodeCallOrAnswer(codec, message, reply);
        if (call) handler(*call, std::make_unique<ReplyResult>(std::move(reply), codec));
      });
}

}  // namespace corvane::embedder
