/*
 * Keeps one event in two forms: a flag with a condition variable for threads that block in Wait or
 * WaitFor, and an eventfd that is readable while the event is set. Set and Reset change both under
 * the mutex, and the event stays set until Reset.
 */
#include "native/event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace corvane::native {

Event::Event(bool initiallySet) : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (handle_ < 0) throw std::runtime_error("Unable to create an event.");
  if (initiallySet) Set();
}

Event::~Event() {
  ::close(static_cast<int>(handle_));
}

void Event::Set() {
  std::lock_guard lock(mutex_);
  // Repeated calls leave the eventfd's counter at 1.
  if (set_) return;
  set_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(static_cast<int>(handle_), &one, sizeof one);
  changed_.notify_all();
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  if (!set_) return;
  set_ = false;
  // One read brings the counter back to zero, so the descriptor stops being readable.
  std::uint64_t value = 0;
  [[maybe_unused]] auto got = ::read(static_cast<int>(handle_), &value, sizeof value);
}

bool Event::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Event::WaitFor(std::uint32_t millis) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(millis), [this] { return set_; });
}

void Event::Wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return set_; });
}

}  // namespace corvane::native
