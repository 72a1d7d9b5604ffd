#include "native/event.h"

#include <windows.h>

#include <stdexcept>

namespace corvane::native {
namespace {

HANDLE AsHandle(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// The event object carries the state itself, so a wait on it together with
// pipe I/O sees exactly what IsSet() sees.
Event::Event(bool initiallySet)
    : handle_(reinterpret_cast<NativeHandle>(
          CreateEventW(nullptr, TRUE, initiallySet ? TRUE : FALSE, nullptr))) {
  if (handle_ == 0) throw std::runtime_error("Unable to create an event.");
}

Event::~Event() {
  CloseHandle(AsHandle(handle_));
}

void Event::Set() {
  SetEvent(AsHandle(handle_));
}

void Event::Reset() {
  ResetEvent(AsHandle(handle_));
}

bool Event::IsSet() const {
  return WaitForSingleObject(AsHandle(handle_), 0) == WAIT_OBJECT_0;
}

bool Event::WaitFor(std::uint32_t millis) const {
  // INFINITE is the one wait that never ends; a limit that large is one step short of it.
  const DWORD limit = millis == INFINITE ? INFINITE - 1 : millis;
  return WaitForSingleObject(AsHandle(handle_), limit) == WAIT_OBJECT_0;
}

void Event::Wait() const {
  WaitForSingleObject(AsHandle(handle_), INFINITE);
}

}  // namespace corvane::native
