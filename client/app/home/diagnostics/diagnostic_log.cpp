/*
 * Keeps a bounded list of log entries in a shared State and hands the log's own entries to a file
 * as well. Both entry paths end in State::keep, which trims, appends and then reports the change.
 * State sits behind a shared_ptr so that callbacks can hold it weakly. It has no lock, so calls
 * must not overlap.
 */
#include "client/app/home/diagnostics/diagnostic_log.h"

#include <utility>

namespace corvane::home {

DiagnosticLog::DiagnosticLog(std::shared_ptr<api::CorvaneClock> clock,
                             std::shared_ptr<DiagnosticLogFile> file,
                             std::function<void()> onChanged)
    : state_(std::make_shared<State>(
          State{std::move(clock), std::move(file), std::move(onChanged), {}, false})) {}

void DiagnosticLog::State::add(std::string_view level, std::string_view message) {
  if (disposed) return;
  if (file) file->write(level, message);
  keep(platform::VpnLogEntry{std::string(level), std::string(message),
                             std::chrono::floor<std::chrono::milliseconds>(clock->now())});
}

void DiagnosticLog::State::keep(platform::VpnLogEntry entry) {
  if (disposed) return;
  if (entries.size() >= kMaxEntries) {
    // At 500 entries this erases 500 - 500 + 1 = 1, the oldest, which leaves room for the push
    // below.
    entries.erase(entries.begin(), entries.begin() + (entries.size() - kMaxEntries + 1));
  }
  entries.push_back(std::move(entry));
  if (onChanged) onChanged();
}

void DiagnosticLog::addDiagnosticLog(std::string_view level, std::string_view message) {
  state_->add(level, message);
}

void DiagnosticLog::addPlatformEntry(platform::VpnLogEntry entry) {
  state_->keep(std::move(entry));
}

void DiagnosticLog::dispose() {
  state_->disposed = true;
}

std::function<void(const std::string &, const std::string &)> DiagnosticLog::callback() const {
  // Weak, so a callback kept by a client does not keep the entries alive.
  std::weak_ptr<State> weak = state_;
  return [weak](const std::string &level, const std::string &message) {
    if (std::shared_ptr<State> state = weak.lock()) state->add(level, message);
  };
}

void DiagnosticLog::clear() {
  if (state_->entries.empty()) return;
  state_->entries.clear();
  if (state_->onChanged) state_->onChanged();
}

}  // namespace corvane::home
