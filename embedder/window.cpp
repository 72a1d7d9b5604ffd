/*
 * Carries window messages to the platform thread as tasks on a TaskRunner. Each task shares
 * ownership of State, so the mutex and procedure last until it has run.
 */
#include "embedder/window.h"

#include <atomic>
#include <mutex>

namespace corvane::embedder {

struct Window::State {
  std::mutex mutex;
  WindowProcedure procedure;
  std::atomic<bool> refusePosts{false};
};

Window::Window(TaskRunner &thread, Window *parent)
    : thread_(thread), parent_(parent), state_(std::make_shared<State>()) {}

Window::~Window() = default;

Window *Window::rootAncestor() {
  Window *window = this;
  while (window->parent_) window = window->parent_;
  return window;
}

void Window::setProcedure(WindowProcedure procedure) {
  std::lock_guard lock(state_->mutex);
  state_->procedure = std::move(procedure);
}

bool Window::postMessage(WindowMessage message, WParam wparam, LParam lparam) {
  if (state_->refusePosts) return false;
  return thread_.post([state = state_, window = this, message, wparam, lparam] {
    WindowProcedure procedure;
    {
      std::lock_guard lock(state->mutex);
      // Read when the message is handled, not when posted, and copied so that the call runs
      // without the lock and the procedure may itself call setProcedure.
      procedure = state->procedure;
    }
    if (procedure) procedure(window, message, wparam, lparam);
  });
}

void Window::refusePosts(bool refuse) {
  state_->refusePosts = refuse;
}

}  // namespace corvane::embedder
