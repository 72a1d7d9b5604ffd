#pragma once

#include <memory>
#include <string>
#include <vector>

#include "native/firewall_engine.h"

namespace corvane::native {

enum class FirewallOperation {
  OpenSession,
  AddProvider,
  AddSublayer,
  BeginTransaction,
  CommitTransaction,
  AbortTransaction,
  AddFilter,
  DeleteFilter,
  GetAppId,
};

// The filtering engine is not on this platform: a recording engine that keeps
// sessions, providers, sublayers, transactions and filters, applies commits
// and aborts, and removes a dynamic session's objects when it closes. With a
// state file it writes what is committed after every change, with this
// process's identity, so another process can tell which filters stand.
class RecordingFirewallEngine final : public FirewallEngine {
 public:
  explicit RecordingFirewallEngine(std::string stateFile = {});
  ~RecordingFirewallEngine() override;

  FirewallResult OpenSession(const std::string &name, bool dynamic,
                             std::unique_ptr<FirewallSession> &session) override;

  // The next calls of the operation, after skipping `skip` successful ones,
  // answer `code` (`times` of them).
  void InjectFailure(FirewallOperation operation, FirewallResult code, int skip = 0, int times = 1);

  struct Counts {
    int sessionsOpened = 0;
    int sessionsClosed = 0;
    int transactionsBegun = 0;
    int transactionsCommitted = 0;
    int transactionsAborted = 0;
  };
  Counts GetCounts() const;
  int OpenSessionCount() const;
  std::vector<std::string> SessionNames() const;
  std::vector<FirewallProvider> Providers() const;
  std::vector<FirewallSublayer> Sublayers() const;
  // Committed filters in the order they were added.
  std::vector<FirewallFilter> Filters() const;
  bool Permits(const FirewallPacket &packet) const;

 private:
  class Session;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Filters that stand according to the state files in the folder: those of
// processes that still run.
std::vector<FirewallFilter> ReadStandingFirewallFilters(const std::string &stateFolder);

// <program data>/corvane-firewall: where the service's engine writes its state.
std::string FirewallStateFolder(const std::string &programData);

}  // namespace corvane::native
