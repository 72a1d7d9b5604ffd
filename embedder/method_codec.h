#pragma once

#include <optional>
#include <span>
#include <string>

#include "embedder/encodable_value.h"
#include "embedder/standard_codec.h"

namespace corvane::embedder {

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// The error answer of a method call. An empty message is sent as null, and a
// null message is read back as empty.
struct MethodError {
  std::string code;
  std::string message;
  EncodableValue details;
  friend bool operator==(const MethodError &, const MethodError &) = default;
};

// A decoded reply: a value, or an error.
struct MethodEnvelope {
  EncodableValue result;
  std::optional<MethodError> error;
  bool isError() const { return error.has_value(); }
};

// The toolkit's standard method codec. A call is the method name (a string
// value) followed by the arguments value. A success envelope is byte 0 then
// the value; an error envelope is byte 1 then the code (string), the message
// (string or null) and the details (any value). Decoding throws CodecError on
// anything else, including bytes left over.
class StandardMethodCodec {
 public:
  static const StandardMethodCodec &instance();

  Bytes encodeMethodCall(const MethodCall &call) const;
  MethodCall decodeMethodCall(std::span<const std::uint8_t> message) const;

  Bytes encodeSuccessEnvelope(const EncodableValue &result = EncodableValue()) const;
  Bytes encodeErrorEnvelope(const std::string &code, const std::string &message = std::string(),
                            const EncodableValue &details = EncodableValue()) const;
  MethodEnvelope decodeEnvelope(std::span<const std::uint8_t> envelope) const;

  const StandardMessageCodec &messageCodec() const { return StandardMessageCodec::instance(); }
};

}  // namespace corvane::embedder
