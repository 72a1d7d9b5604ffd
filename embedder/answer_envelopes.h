#pragma once

#include <optional>

#include "embedder/binary_messenger.h"
#include "embedder/method_codec.h"

namespace corvane::embedder {

// Envelopes for answers and events that must go out even when their value
// cannot be encoded (nested too deeply): such a value becomes a codec error,
// and details that fail are left out of an error.
Bytes SuccessEnvelopeOrCodecError(const StandardMethodCodec &codec, const EncodableValue &value);
Bytes ErrorEnvelopeOrWithoutDetails(const StandardMethodCodec &codec, const MethodError &error);

// An incoming call; a malformed one is answered with a codec error on `reply`
// and gives nothing.
std::optional<MethodCall> DecodeCallOrAnswer(const StandardMethodCodec &codec, const Bytes &message,
                                             BinaryReply &reply);

}  // namespace corvane::embedder
