/*
 * Lets one answer through per result: each answering method atomically sets the shared flag and
 * calls its hook only if the flag was still clear.
 */
#include "embedder/method_result.h"

namespace corvane::embedder {

void MethodResult::success(const EncodableValue &result) {
  if (answered_.exchange(true)) return;
  onSuccess(result);
}

void MethodResult::error(const std::string &code, const std::string &message,
                         const EncodableValue &details) {
  if (answered_.exchange(true)) return;
  onError(MethodError{code, message, details});
}

void MethodResult::notImplemented() {
  if (answered_.exchange(true)) return;
  onNotImplemented();
}

}  // namespace corvane::embedder
