/*
 * Connects two messengers so that each delivers to the other's handlers. A send posts a task to
 * the peer's runner; the task looks up the handler for the channel and runs it with a reply
 * function. An answer travels back as a task on the sender's runner. Handlers live in a
 * mutex-guarded map on each side, while the pending answer is shared by the copies of the reply
 * function, so dropping them all still produces an answer.
 */
#include "embedder/messenger_link.h"

#include <atomic>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvane::embedder {

namespace {

struct Side {
  explicit Side(std::shared_ptr<TaskRunner> runner) : runner(std::move(runner)) {}

  // Returns a copy, so the handler runs outside the lock and survives being replaced or removed
  // while it runs.
  BinaryMessageHandler find(const std::string &channel) {
    std::lock_guard lock(mutex);
    auto it = handlers.find(channel);
    return it == handlers.end() ? nullptr : it->second;
  }

  std::shared_ptr<TaskRunner> runner;
  std::mutex mutex;
  std::unordered_map<std::string, BinaryMessageHandler> handlers;
  // Weak because the sides point at each other; two strong pointers would keep both alive forever.
  std::weak_ptr<Side> peer;
};

// One pending answer. It goes back to the sender's runner once; if nobody
// answers, the last copy of the reply answers empty as it goes.
class PendingReply {
 public:
  PendingReply(std::shared_ptr<Side> sender, BinaryReply callback)
      : sender_(std::move(sender)), callback_(std::move(callback)) {}
  ~PendingReply() { answer(Bytes()); }

  void answer(Bytes reply) {
    // The first caller wins, from whichever thread; after a real answer the destructor's empty one
    // stops here.
    if (answered_.exchange(true)) return;
    sender_->runner->post([callback = std::move(callback_), reply = std::move(reply)]() mutable {
      callback(std::move(reply));
    });
  }

 private:
  std::shared_ptr<Side> sender_;
  BinaryReply callback_;
  std::atomic<bool> answered_{false};
};

}  // namespace

class MessengerLink::Endpoint : public BinaryMessenger {
 public:
  explicit Endpoint(std::shared_ptr<TaskRunner> runner)
      : side_(std::make_shared<Side>(std::move(runner))) {}

  void connect(Endpoint &other) { side_->peer = other.side_; }

  void send(const std::string &channel, Bytes message, BinaryReply reply) const override {
    std::shared_ptr<PendingReply> pending;
    // Created before the peer is looked up: if the peer is gone, the early return destroys it and
    // the sender still gets an empty answer.
    if (reply) pending = std::make_shared<PendingReply>(side_, std::move(reply));
    std::shared_ptr<Side> peer = side_->peer.lock();
    if (!peer) return;
    // A refused post drops the task, and with it the pending reply: the
    // sender hears the empty answer.
    peer->runner->post(
        [peer, channel, message = std::move(message), pending = std::move(pending)]() mutable {
          BinaryReply answer = [pending = std::move(pending)](Bytes bytes) {
            if (pending) pending->answer(std::move(bytes));
          };
          // Looked up when the task runs, not when the message was sent, so a handler installed in
          // between still receives it.
          BinaryMessageHandler handler = peer->find(channel);
          if (!handler) {
            answer(Bytes());
            return;
          }
          try {
            // If the handler throws without having answered or kept a copy of the reply, unwinding
            // drops the last copy and the sender gets an empty answer.
            handler(std::move(message), std::move(answer));
          } catch (const std::exception &e) {
            std::cerr << "handler of channel " << channel << " failed: " << e.what() << '\n';
          } catch (...) {
            std::cerr << "handler of channel " << channel << " failed\n";
          }
        });
  }

  void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) override {
    std::lock_guard lock(side_->mutex);
    if (handler) {
      side_->handlers[channel] = std::move(handler);
    } else {
      side_->handlers.erase(channel);
    }
  }

  void clearHandlers() {
    // Destroying a handler can run code that calls setMessageHandler on this side, which would
    // deadlock if the mutex were still held.
    std::unordered_map<std::string, BinaryMessageHandler> dropped;
    {
      std::lock_guard lock(side_->mutex);
      dropped.swap(side_->handlers);
    }
    // The handlers (and what they own) die here, outside the lock.
  }

 private:
  std::shared_ptr<Side> side_;
};

MessengerLink::MessengerLink(std::shared_ptr<TaskRunner> engineRunner,
                             std::shared_ptr<TaskRunner> appRunner)
    : engine_(std::make_unique<Endpoint>(std::move(engineRunner))),
      app_(std::make_unique<Endpoint>(std::move(appRunner))) {
  engine_->connect(*app_);
  app_->connect(*engine_);
}

MessengerLink::~MessengerLink() {
  // A queued task can keep a side alive past its endpoint; with the map emptied it finds no
  // handler and answers empty.
  engine_->clearHandlers();
  app_->clearHandlers();
}

BinaryMessenger &MessengerLink::engineMessenger() {
  return *engine_;
}
BinaryMessenger &MessengerLink::appMessenger() {
  return *app_;
}
void MessengerLink::clearEngineHandlers() {
  engine_->clearHandlers();
}

}  // namespace corvane::embedder
