/*
 * Translates method calls and their answers to and from bytes, leaving the individual values to
 * the message codec. Encoders append values to one buffer in a fixed order. Decoders read them
 * back in the same order through a shared offset that each read moves forward, and then require
 * that the offset has reached the end of the message.
 */
#include "embedder/method_codec.h"

namespace corvane::embedder {

namespace {

constexpr std::uint8_t kSuccess = 0;
constexpr std::uint8_t kError = 1;

void ExpectEnd(std::span<const std::uint8_t> message, std::size_t offset, const char *what) {
  if (offset != message.size()) throw CodecError(std::string("unexpected bytes after the ") + what);
}

}  // namespace

const StandardMethodCodec &StandardMethodCodec::instance() {
  // Built once on first use, even with several threads calling, and kept until the program exits,
  // so channels can hold references to it.
  static const StandardMethodCodec codec;
  return codec;
}

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall &call) const {
  Bytes out;
  messageCodec().writeValue(out, EncodableValue(call.method));
  messageCodec().writeValue(out, call.arguments);
  return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> message) const {
  std::size_t offset = 0;
  EncodableValue name = messageCodec().readValue(message, offset);
  if (!name.isString()) throw CodecError("method name is not a string");
  MethodCall call{std::move(name.get<std::string>()), EncodableValue()};
  // Starts where reading the name left the offset, so the two reads cannot be swapped.
  call.arguments = messageCodec().readValue(message, offset);
  ExpectEnd(message, offset, "method call");
  return call;
}

Bytes StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue &result) const {
  // The kind byte makes even a null result non-empty, which keeps it apart from the empty reply
  // that means not implemented.
  Bytes out{kSuccess};
  messageCodec().writeValue(out, result);
  return out;
}

Bytes StandardMethodCodec::encodeErrorEnvelope(const std::string &code, const std::string &message,
                                               const EncodableValue &details) const {
  Bytes out{kError};
  messageCodec().writeValue(out, EncodableValue(code));
  // With code "busy", no message and null details, the envelope is byte 1, the string "busy",
  // null, null.
  messageCodec().writeValue(out, message.empty() ? EncodableValue() : EncodableValue(message));
  messageCodec().writeValue(out, details);
  return out;
}

MethodEnvelope StandardMethodCodec::decodeEnvelope(std::span<const std::uint8_t> envelope) const {
  if (envelope.empty()) throw CodecError("empty envelope");
  // Skips the kind byte, which is checked directly below.
  std::size_t offset = 1;
  MethodEnvelope decoded;
  if (envelope[0] == kSuccess) {
    decoded.result = messageCodec().readValue(envelope, offset);
    ExpectEnd(envelope, offset, "success envelope");
    return decoded;
  }
  if (envelope[0] != kError) throw CodecError("unknown envelope kind");
  EncodableValue code = messageCodec().readValue(envelope, offset);
  EncodableValue message = messageCodec().readValue(envelope, offset);
  EncodableValue details = messageCodec().readValue(envelope, offset);
  ExpectEnd(envelope, offset, "error envelope");
  // Types are checked only after all three values are read, so truncated or leftover bytes are
  // reported ahead of a wrong type.
  if (!code.isString()) throw CodecError("error code is not a string");
  if (!message.isNull() && !message.isString()) throw CodecError("error message is not a string");
  decoded.error = MethodError{
      std::move(code.get<std::string>()),
      message.isNull() ? std::string() : std::move(message.get<std::string>()), std::move(details)};
  return decoded;
}

}  // namespace corvane::embedder
