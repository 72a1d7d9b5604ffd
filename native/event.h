#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvane::native {

// A manual-reset event: stays signalled from Set() until Reset(). It can also be
// waited on together with sockets through PollFd(), which is readable exactly
// while the event is signalled.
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
  int PollFd() const { return fd_; }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
  int fd_ = -1;
};

}  // namespace corvane::native
