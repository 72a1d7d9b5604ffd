/*
 * Appends formatted log lines to a file from one background thread. write formats on the caller's
 * thread and queues the text under mutex_; run takes one text at a time and calls append with the
 * lock released, so callers wait for the queue and not for the disk. wake_ signals new work or
 * stopping, and idle_ tells drain that the queue is empty and no append is running.
 */
#include "client/app/home/diagnostics/diagnostic_log_file.h"

#include <QDateTime>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include "client/app/storage/app_support_folder.h"

namespace corvane::home {

// writer_ is declared last, so the mutex, the queue and the flags that run uses at once are built
// before the thread starts.
DiagnosticLogFile::DiagnosticLogFile(FolderProvider folder,
                                     std::shared_ptr<api::CorvaneClock> clock, QTimeZone zone)
    : folderProvider_(std::move(folder)),
      clock_(std::move(clock)),
      zone_(std::move(zone)),
      writer_([this] { run(); }) {}

DiagnosticLogFile::~DiagnosticLogFile() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the writer cannot miss it between testing its wait condition and
    // falling asleep.
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

std::shared_ptr<DiagnosticLogFile> DiagnosticLogFile::instance() {
  static const std::shared_ptr<DiagnosticLogFile> file = std::make_shared<DiagnosticLogFile>(
      [] { return storage::defaultAppSupportFolder(); }, api::CorvaneClock::system());
  return file;
}

void DiagnosticLogFile::write(std::string_view level, std::string_view message) {
  // The clock is read here and not on the writer thread, so a line shows when it was logged,
  // however late it reaches the disk.
  std::string text = formatEntry(level, message, formatLocalTime(clock_->now(), zone_));
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(text));
  }
  wake_.notify_one();
}

void DiagnosticLogFile::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_.empty() && !writing_; });
}

void DiagnosticLogFile::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    // Pending lines are written before the thread ends.
    if (pending_.empty()) return;
    std::string text = std::move(pending_.front());
    pending_.pop_front();
    // Set before unlocking: the queue may be empty while this text is still being written, and
    // drain must go on waiting.
    writing_ = true;
    lock.unlock();
    append(text);
    lock.lock();
    writing_ = false;
    if (pending_.empty()) idle_.notify_all();
  }
}

void DiagnosticLogFile::append(const std::string &text) {
  namespace fs = std::filesystem;
  try {
    // A provider that throws leaves folder_ unset, so the next append asks it again.
    if (!folder_) folder_ = folderProvider_();
    std::error_code error;
    fs::create_directories(*folder_, error);
    const fs::path current = *folder_ / kFileName;
    // On an error file_size returns the largest value, which would pass for a huge file without
    // the error test.
    if (fs::exists(current, error) && fs::file_size(current, error) > kRotateAboveBytes && !error) {
      const fs::path previous = *folder_ / kPreviousFileName;
      fs::remove(previous, error);
      // Overwrites the error left by the remove, so the rename alone decides whether the append
      // goes on.
      fs::rename(current, previous, error);
      // Appending anyway would let the file grow without bound.
      if (error) return;
    }
    std::ofstream out(current, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
  } catch (...) {
    // The line is lost on disk only; the in-memory log keeps it.
  }
}

std::string DiagnosticLogFile::formatEntry(std::string_view level, std::string_view message,
                                           std::string_view time) {
  std::string prefix(time);
  prefix += " [";
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char c : level) prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  prefix += "] ";

  std::string text;
  size_t start = 0;
  while (start < message.size()) {
    size_t end = message.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = message.size();
    text += prefix;
    text += message.substr(start, end - start);
    text += '\n';
    // CR LF is one line end: in "a\r\nb" end moves from 1 to 2, and the next line starts at 3.
    if (end < message.size() && message[end] == '\r' && end + 1 < message.size() &&
        message[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
  return text.empty() ? std::string("\n") : text;
}

std::string DiagnosticLogFile::formatLocalTime(std::chrono::system_clock::time_point time,
                                               const QTimeZone &zone) {
  using namespace std::chrono;
  const auto utc = floor<microseconds>(time);
  const qint64 epochMillis = floor<milliseconds>(utc).time_since_epoch().count();
  // Looked up for this very instant, so daylight saving time is respected.
  const int offset =
      zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(epochMillis, QTimeZone::utc()));
  const auto local = utc + seconds(offset);
  const auto day = floor<days>(local);
  const year_month_day date(day);
  const hh_mm_ss clock(local - day);
  const auto fraction = duration_cast<microseconds>(clock.subseconds()).count();

  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()), int(fraction / 1000));
  std::string text(buffer);
  // A fraction of 250042 has already given ".250"; the remainder 42 is added as "042".
  if (fraction % 1000 != 0) {
    std::snprintf(buffer, sizeof buffer, "%03d", int(fraction % 1000));
    text += buffer;
  }
  return text;
}

}  // namespace corvane::home
