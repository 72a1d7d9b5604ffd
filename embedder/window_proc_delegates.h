#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "embedder/window.h"

namespace corvane::embedder {

// Answers a message it handles; std::nullopt passes it on.
using WindowProcDelegate = std::function<std::optional<LResult>(
    WindowHandle window, WindowMessage message, WParam wparam, LParam lparam)>;

// The delegates that plugins add to the top-level window's procedure. They
// are asked in the order registered; the first answer ends the message.
class WindowProcDelegates {
 public:
  // Returns the id for unregister, 0 or more.
  int add(WindowProcDelegate delegate);
  void remove(int id);
  std::optional<LResult> dispatch(WindowHandle window, WindowMessage message, WParam wparam,
                                  LParam lparam) const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::map<int, WindowProcDelegate> delegates_;
  int nextId_ = 0;
};

}  // namespace corvane::embedder
