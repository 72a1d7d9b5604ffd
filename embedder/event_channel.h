#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "embedder/binary_messenger.h"
#include "embedder/method_codec.h"

namespace corvane::embedder {

// Where a stream handler sends its events. Each call sends one message to the
// listening side at once, on the calling thread's turn.
class EventSink {
 public:
  virtual ~EventSink() = default;

  void success(const EncodableValue &event = EncodableValue()) { onSuccess(event); }
  void error(const std::string &code, const std::string &message = std::string(),
             const EncodableValue &details = EncodableValue()) {
    onError(MethodError{code, message, details});
  }
  void endOfStream() { onEndOfStream(); }

 protected:
  virtual void onSuccess(const EncodableValue &event) = 0;
  virtual void onError(const MethodError &error) = 0;
  virtual void onEndOfStream() = 0;
};

// A refusal of listen or cancel, sent back as the call's error answer.
using StreamHandlerError = MethodError;

class StreamHandler {
 public:
  virtual ~StreamHandler() = default;
  // A new listener with its sink. A listen while already listening cancels
  // the earlier listener first.
  virtual std::optional<StreamHandlerError> onListen(const EncodableValue &arguments,
                                                     std::unique_ptr<EventSink> events) = 0;
  virtual std::optional<StreamHandlerError> onCancel(const EncodableValue &arguments) = 0;
};

class StreamHandlerFunctions : public StreamHandler {
 public:
  using ListenHandler = std::function<std::optional<StreamHandlerError>(
      const EncodableValue &arguments, std::unique_ptr<EventSink> events)>;
  using CancelHandler =
      std::function<std::optional<StreamHandlerError>(const EncodableValue &arguments)>;

  StreamHandlerFunctions(ListenHandler onListen, CancelHandler onCancel)
      : listen_(std::move(onListen)), cancel_(std::move(onCancel)) {}

  std::optional<StreamHandlerError> onListen(const EncodableValue &arguments,
                                             std::unique_ptr<EventSink> events) override {
    return listen_ ? listen_(arguments, std::move(events)) : std::nullopt;
  }
  std::optional<StreamHandlerError> onCancel(const EncodableValue &arguments) override {
    return cancel_ ? cancel_(arguments) : std::nullopt;
  }

 private:
  ListenHandler listen_;
  CancelHandler cancel_;
};

// The serving side of a named event stream. The listening side sends the
// method calls "listen" and "cancel" on the channel; events go back on the
// same channel as success or error envelopes, and the end of the stream as
// an empty message. "cancel" without a listener is answered with the error
// "error" / "No active stream to cancel"; other methods are not implemented.
// Like MethodChannel, the object may be destroyed while the handler stays.
class EventChannel {
 public:
  EventChannel(BinaryMessenger &messenger, std::string name,
               const StandardMethodCodec &codec = StandardMethodCodec::instance());

  const std::string &name() const { return name_; }

  // Null removes the handler.
  void setStreamHandler(std::unique_ptr<StreamHandler> handler) const;

 private:
  BinaryMessenger &messenger_;
  std::string name_;
  const StandardMethodCodec &codec_;
};

}  // namespace corvane::embedder
