#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "embedder/task_runner.h"

namespace corvane::embedder {

using WindowMessage = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// First message number free for an application's own messages.
inline constexpr WindowMessage kWindowMessageApp = 0x8000;

class Window;
using WindowHandle = Window *;

using WindowProcedure = std::function<LResult(WindowHandle window, WindowMessage message,
                                              WParam wparam, LParam lparam)>;

// A window of the platform thread: messages posted to it from any thread are
// handled on that thread, in the order posted, by the window's procedure.
class Window {
 public:
  // `thread` runs the message handling and must outlive the window's use;
  // `parent` is null for a top-level window.
  explicit Window(TaskRunner &thread, Window *parent = nullptr);
  ~Window();
  Window(const Window &) = delete;
  Window &operator=(const Window &) = delete;

  Window *parent() const { return parent_; }
  // The top-level window this one belongs to; itself when it has no parent.
  Window *rootAncestor();

  // Without a procedure, messages are dropped.
  void setProcedure(WindowProcedure procedure);

  // Queues the message; false when the queue refuses it (the platform thread
  // has stopped, or refusal was asked for with refusePosts).
  bool postMessage(WindowMessage message, WParam wparam = 0, LParam lparam = 0);

  // Makes postMessage fail, as a full message queue does.
  void refusePosts(bool refuse);

 private:
  struct State;

  TaskRunner &thread_;
  Window *parent_;
  std::shared_ptr<State> state_;
};

}  // namespace corvane::embedder
