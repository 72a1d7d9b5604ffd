/*
 * Wraps the method codec so that a codec error while encoding an answer or decoding a call turns
 * into an error envelope instead of reaching the caller.
 */
#include "embedder/answer_envelopes.h"

#include "embedder/method_channel.h"

namespace corvane::embedder {

Bytes SuccessEnvelopeOrCodecError(const StandardMethodCodec &codec, const EncodableValue &value) {
  try {
    return codec.encodeSuccessEnvelope(value);
  } catch (const CodecError &e) {
    return codec.encodeErrorEnvelope(kCodecErrorCode, e.what());
  }
}

Bytes ErrorEnvelopeOrWithoutDetails(const StandardMethodCodec &codec, const MethodError &error) {
  try {
    return codec.encodeErrorEnvelope(error.code, error.message, error.details);
  } catch (const CodecError &) {
    // This second attempt is outside the try block, so a CodecError thrown here does reach the
    // caller.
    return codec.encodeErrorEnvelope(error.code, error.message);
  }
}

std::optional<MethodCall> DecodeCallOrAnswer(const StandardMethodCodec &codec, const Bytes &message,
                                             BinaryReply &reply) {
  try {
    return codec.decodeMethodCall(message);
  } catch (const CodecError &e) {
    // The reply is used up here; a caller that gets nullopt must not answer again.
    reply(codec.encodeErrorEnvelope(kCodecErrorCode,
                                    std::string("malformed method call: ") + e.what()));
    return std::nullopt;
  }
}

}  // namespace corvane::embedder
