#pragma once

#include <functional>
#include <memory>
#include <string>

#include "embedder/binary_messenger.h"
#include "embedder/method_codec.h"
#include "embedder/method_result.h"

namespace corvane::embedder {

// Error code of answers that could not be decoded (a malformed reply reaches
// the caller's result as this error), and of the answer to a call that the
// handler side could not decode.
inline constexpr const char kCodecErrorCode[] = "codec_error";

using MethodCallHandler =
    std::function<void(const MethodCall &call, std::unique_ptr<MethodResult> result)>;

// A named channel of method calls over a messenger, usable on both sides.
// The channel object is a light handle: it may be destroyed while its handler
// stays installed, and calls it made are still answered.
class MethodChannel {
 public:
  MethodChannel(BinaryMessenger &messenger, std::string name,
                const StandardMethodCodec &codec = StandardMethodCodec::instance());

  const std::string &name() const { return name_; }

  // Sends the call. `result`, when given, is answered on this side's task
  // runner: success or error as the handler answered, not implemented when
  // the other side has no handler for the channel or did not know the method.
  void invokeMethod(const std::string &method, EncodableValue arguments = EncodableValue(),
                    std::unique_ptr<MethodResult> result = nullptr) const;

  // Installs the handler for calls arriving on this side; null removes it.
  // The handler runs on this side's task runner and may answer `result` later
  // from any thread. A result destroyed unanswered answers not implemented.
  void setMethodCallHandler(MethodCallHandler handler) const;

 private:
  BinaryMessenger &messenger_;
  std::string name_;
  const StandardMethodCodec &codec_;
};

}  // namespace corvane::embedder
