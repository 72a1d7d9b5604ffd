#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/api/corvane_clock.h"
#include "client/app/home/diagnostics/diagnostic_log_file.h"
#include "client/vpn_platform/vpn_log_entry.h"

namespace corvane::home {

// The controller's log: the newest 500 entries in memory (its own and the
// platform's, for the issue report) and its own entries in the diagnostics file.
class DiagnosticLog {
 public:
  static constexpr size_t kMaxEntries = 500;

  // `file` may be null (no file is written); `onChanged` runs after every change.
  DiagnosticLog(std::shared_ptr<api::CorvaneClock> clock, std::shared_ptr<DiagnosticLogFile> file,
                std::function<void()> onChanged = {});

  DiagnosticLog(const DiagnosticLog &) = delete;
  DiagnosticLog &operator=(const DiagnosticLog &) = delete;

  // Level "debug", "info", "warn" or "error". Written to the file and kept in
  // memory while the log is alive; nothing after `dispose`.
  void addDiagnosticLog(std::string_view level, std::string_view message);

  // An entry pushed by the platform: kept in memory only.
  void addPlatformEntry(platform::VpnLogEntry entry);

  // Oldest first.
  const std::vector<platform::VpnLogEntry> &entries() const { return state_->entries; }

  // The page is gone: later entries go nowhere.
  void dispose();
  // Forgets the entries kept in memory (a local reset); the file stays.
  void clear();

  // addDiagnosticLog as a callback for API clients and the telemetry reporter;
  // harmless once the log is gone.
  std::function<void(const std::string &level, const std::string &message)> callback() const;

 private:
  struct State {
    std::shared_ptr<api::CorvaneClock> clock;
    std::shared_ptr<DiagnosticLogFile> file;
    std::function<void()> onChanged;
    std::vector<platform::VpnLogEntry> entries;
    bool disposed = false;

    void add(std::string_view level, std::string_view message);
    void keep(platform::VpnLogEntry entry);
  };
  std::shared_ptr<State> state_;
};

}  // namespace corvane::home
