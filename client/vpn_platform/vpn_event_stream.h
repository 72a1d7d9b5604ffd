#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "client/vpn_domain/map_reading.h"

namespace corvane::platform {

using VpnStreamErrorHandler = std::function<void(std::exception_ptr)>;

// Where a stream's raw events come from. listen starts delivery on the Qt
// thread; after cancel no further callback of that listen may run.
class VpnEventSource {
 public:
  virtual ~VpnEventSource() = default;
  virtual void listen(std::function<void(domain::VpnMap)> onEvent,
                      VpnStreamErrorHandler onError) = 0;
  virtual void cancel() = 0;
};

// Ends one listener's subscription when cancelled or destroyed.
class VpnStreamSubscription {
 public:
  VpnStreamSubscription() = default;
  explicit VpnStreamSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  VpnStreamSubscription(VpnStreamSubscription &&other) noexcept
      : cancel_(std::exchange(other.cancel_, nullptr)) {}
  VpnStreamSubscription &operator=(VpnStreamSubscription &&other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  VpnStreamSubscription(const VpnStreamSubscription &) = delete;
  VpnStreamSubscription &operator=(const VpnStreamSubscription &) = delete;
  ~VpnStreamSubscription() { cancel(); }

  bool isActive() const { return static_cast<bool>(cancel_); }
  void cancel() {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }

 private:
  std::function<void()> cancel_;
};

// A broadcast stream of records converted from the source's maps. The first
// listener starts the source, the last one's cancel stops it. A map that does
// not convert reaches the listeners as an error and the stream goes on.
template <typename T>
class VpnEventStream {
 public:
  using Converter = std::function<T(const domain::VpnMap &)>;
  using EventHandler = std::function<void(const T &)>;

  VpnEventStream(std::shared_ptr<VpnEventSource> source, Converter convert)
      : state_(std::make_shared<State>(std::move(source), std::move(convert))) {}

  [[nodiscard]] VpnStreamSubscription listen(EventHandler onEvent,
                                             VpnStreamErrorHandler onError = {}) {
    return State::listen(state_, std::move(onEvent), std::move(onError));
  }

  bool hasListeners() const { return !state_->listeners.empty(); }

 private:
  struct Listener {
    EventHandler onEvent;
    VpnStreamErrorHandler onError;
  };

  struct State {
    State(std::shared_ptr<VpnEventSource> s, Converter c)
        : source(std::move(s)), convert(std::move(c)) {}

    std::shared_ptr<VpnEventSource> source;
    Converter convert;
    std::vector<std::shared_ptr<Listener>> listeners;
    // Tells the callbacks of an earlier listen apart from the current one.
    uint64_t session = 0;

    static VpnStreamSubscription listen(const std::shared_ptr<State> &self, EventHandler onEvent,
                                        VpnStreamErrorHandler onError) {
      auto listener = std::make_shared<Listener>(Listener{std::move(onEvent), std::move(onError)});
      self->listeners.push_back(listener);
      if (self->listeners.size() == 1) self->start(self);
      std::weak_ptr<Listener> weakListener = listener;
      return VpnStreamSubscription([self, weakListener] { self->remove(weakListener); });
    }

    void start(const std::shared_ptr<State> &self) {
      const uint64_t current = ++session;
      std::weak_ptr<State> weak = self;
      source->listen(
          [weak, current](domain::VpnMap event) {
            if (auto state = weak.lock(); state && state->session == current) {
              state->deliver(event);
            }
          },
          [weak, current](std::exception_ptr error) {
            if (auto state = weak.lock(); state && state->session == current) {
              state->fail(error);
            }
          });
    }

    void remove(const std::weak_ptr<Listener> &weakListener) {
      auto listener = weakListener.lock();
      if (!listener) return;
      std::erase(listeners, listener);
      if (listeners.empty()) {
        ++session;
        source->cancel();
      }
    }

    void deliver(const domain::VpnMap &event) {
      std::optional<T> record;
      try {
        record.emplace(convert(event));
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      // A listener may cancel itself or others while we call out.
      for (const auto &listener : snapshot()) {
        if (isListening(listener) && listener->onEvent) listener->onEvent(*record);
      }
    }

    void fail(std::exception_ptr error) {
      for (const auto &listener : snapshot()) {
        if (isListening(listener) && listener->onError) listener->onError(error);
      }
    }

    std::vector<std::shared_ptr<Listener>> snapshot() const { return listeners; }
    bool isListening(const std::shared_ptr<Listener> &listener) const {
      return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
    }
  };

  std::shared_ptr<State> state_;
};

}  // namespace corvane::platform
