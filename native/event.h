#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "native/native_handle.h"

namespace corvane::native {

// A manual-reset event: stays signalled from Set() until Reset(). The system's
// own waits take it through WaitHandle(), together with sockets or I/O: an
// eventfd, readable exactly while the event is signalled, on Linux; a
// manual-reset event object on Windows.
class Event {
 public:
  explicit Event(bool initiallySet = false);
  ~Event();
  Event(const Event &) = delete;
  Event &operator=(const Event &) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event is (or becomes) signalled within the limit.
  bool WaitFor(std::uint32_t millis) const;
  void Wait() const;
  NativeHandle WaitHandle() const { return handle_; }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
  NativeHandle handle_ = kNoHandle;
};

}  // namespace corvane::native
