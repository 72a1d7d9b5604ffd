#pragma once

#include <QTimeZone>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "client/app/api/corvane_clock.h"

namespace corvane::home {

// The controller's own log lines on disk, `diagnostics.log` in the app-support
// folder, rotated to `diagnostics.previous.log` above 2 MiB. Appends run in
// order on a writer thread of their own, so the event loop never waits on the
// disk; a failed append loses that line on disk only.
class DiagnosticLogFile {
 public:
  static constexpr std::string_view kFileName = "diagnostics.log";
  static constexpr std::string_view kPreviousFileName = "diagnostics.previous.log";
  static constexpr std::uintmax_t kRotateAboveBytes = 2'097'152;

  // Resolved on the first write and kept once it answers; created when missing.
  using FolderProvider = std::function<std::filesystem::path()>;

  DiagnosticLogFile(FolderProvider folder, std::shared_ptr<api::CorvaneClock> clock,
                    QTimeZone zone = QTimeZone::systemTimeZone());
  // Finishes the pending appends.
  ~DiagnosticLogFile();

  DiagnosticLogFile(const DiagnosticLogFile &) = delete;
  DiagnosticLogFile &operator=(const DiagnosticLogFile &) = delete;

  // The process's file in the default app-support folder, created on first use.
  static std::shared_ptr<DiagnosticLogFile> instance();

  // Queues one append, stamped with the present time, and returns at once.
  void write(std::string_view level, std::string_view message);

  // Blocks until every queued append has ended: for shutdown and tests.
  void drain();

  // One line per message line (LF, CR LF or CR), each "<time> [<LEVEL>] <line>"
  // and ending with LF; an empty message gives a single LF.
  static std::string formatEntry(std::string_view level, std::string_view message,
                                 std::string_view time);

  // ISO-8601 local date and time without a zone: milliseconds, and three more
  // digits when the microseconds are not zero.
  static std::string formatLocalTime(std::chrono::system_clock::time_point time,
                                     const QTimeZone &zone);

 private:
  void run();
  void append(const std::string &text);

  FolderProvider folderProvider_;
  std::shared_ptr<api::CorvaneClock> clock_;
  QTimeZone zone_;
  // Touched by the writer thread only.
  std::optional<std::filesystem::path> folder_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::string> pending_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace corvane::home
