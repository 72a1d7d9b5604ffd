/*
 * Keeps delegates under increasing ids and offers each message to them in id order, which is the
 * order of registration. The mutex is released while a delegate runs, so it may add or remove
 * delegates itself.
 */
#include "embedder/window_proc_delegates.h"

#include <vector>

namespace corvane::embedder {

int WindowProcDelegates::add(WindowProcDelegate delegate) {
  std::lock_guard lock(mutex_);
  const int id = nextId_++;
  delegates_.emplace(id, std::move(delegate));
  return id;
}

void WindowProcDelegates::remove(int id) {
  std::lock_guard lock(mutex_);
  delegates_.erase(id);
}

std::optional<LResult> WindowProcDelegates::dispatch(WindowHandle window, WindowMessage message,
                                                     WParam wparam, LParam lparam) const {
  // Fixes who is asked about this message: a delegate added during the dispatch waits for the next
  // one.
  std::vector<int> ids;
  {
    std::lock_guard lock(mutex_);
    for (const auto &[id, delegate] : delegates_) ids.push_back(id);
  }
  // Looked up one by one, so a delegate removed by an earlier one is skipped.
  for (int id : ids) {
    WindowProcDelegate delegate;
    {
      std::lock_guard lock(mutex_);
      auto it = delegates_.find(id);
      if (it == delegates_.end()) continue;
      delegate = it->second;
    }
    if (auto result = delegate(window, message, wparam, lparam)) return result;
  }
  return std::nullopt;
}

bool WindowProcDelegates::empty() const {
  std::lock_guard lock(mutex_);
  return delegates_.empty();
}

}  // namespace corvane::embedder
