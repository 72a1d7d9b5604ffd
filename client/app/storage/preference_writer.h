#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QFuture>

namespace corvane::storage {

// The outcome of one write of the preference file.
struct PreferenceWriteResult {
  bool written = false;
  std::string error;
};

// Writes the preference file on a thread of its own, one write at a time and in the order
// they were asked for. A write asked for while an earlier one still waits to start replaces
// it: the later state holds every earlier change, so both callers are answered by that one
// write. Serialising and syncing a file of several megabytes held the event loop.
class PreferenceWriter {
 public:
  // Makes the file's text; runs on the writer's thread.
  using Text = std::function<std::string()>;

  PreferenceWriter(std::filesystem::path path, mode_t mode);
  // Finishes the write that waits, then stops.
  ~PreferenceWriter();
  PreferenceWriter(const PreferenceWriter &) = delete;
  PreferenceWriter &operator=(const PreferenceWriter &) = delete;

  // Completes once the file durably holds `text` (or a later state), or the write failed.
  QFuture<PreferenceWriteResult> write(Text text);

 private:
  struct Waiting;
  void run();

  const std::filesystem::path path_;
  const mode_t mode_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<Waiting> waiting_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace corvane::storage
