#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "embedder/encodable_value.h"
#include "embedder/method_codec.h"

namespace corvane::embedder {

// The answer to one method call, on either side: the handler answers through
// one, and the caller hears the answer through one. Only the first answer
// counts; later ones are ignored, also when
// two threads race to answer.
class MethodResult {
 public:
  virtual ~MethodResult() = default;

  void success(const EncodableValue &result = EncodableValue());
  void error(const std::string &code, const std::string &message = std::string(),
             const EncodableValue &details = EncodableValue());
  void notImplemented();

  bool answered() const { return answered_; }

 protected:
  virtual void onSuccess(const EncodableValue &result) = 0;
  virtual void onError(const MethodError &error) = 0;
  virtual void onNotImplemented() = 0;

 private:
  std::atomic<bool> answered_{false};
};

// A MethodResult made of three callbacks; a missing callback ignores that
// answer.
class MethodResultFunctions : public MethodResult {
 public:
  using SuccessHandler = std::function<void(const EncodableValue &result)>;
  using ErrorHandler = std::function<void(const MethodError &error)>;
  using NotImplementedHandler = std::function<void()>;

  MethodResultFunctions(SuccessHandler onSuccess, ErrorHandler onError,
                        NotImplementedHandler onNotImplemented)
      : success_(std::move(onSuccess)),
        error_(std::move(onError)),
        notImplemented_(std::move(onNotImplemented)) {}

 protected:
  void onSuccess(const EncodableValue &result) override {
    if (success_) success_(result);
  }
  void onError(const MethodError &error) override {
    if (error_) error_(error);
  }
  void onNotImplemented() override {
    if (notImplemented_) notImplemented_();
  }

 private:
  SuccessHandler success_;
  ErrorHandler error_;
  NotImplementedHandler notImplemented_;
};

}  // namespace corvane::embedder
