#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native/firewall_engine.h"

namespace corvane::native {

// Answers of this engine beside the platform's own codes.
inline constexpr FirewallResult kFirewallInvalidParameter = 0x80070057;
inline constexpr FirewallResult kFirewallCommandFailed = 0x80004005;

inline constexpr char kNftablesTableName[] = "corvane_killswitch";

struct NftablesFirewallOptions {
  // The nft program, with whatever runs it (a test's namespace entry) before
  // it. Called with "-f" "-" and the table's rules on standard input.
  std::vector<std::string> command;
  // The one table of the inet family this engine owns.
  std::string table = kNftablesTableName;
  // The permitted programs' cgroup as nft names it and its depth; empty:
  // filters on programs are refused.
  std::string programGroupPath;
  int programGroupLevel = 0;
  // The name of the interface with this identifier (its index here); empty
  // when there is none.
  std::function<std::string(std::uint64_t)> interfaceName;
  // After every commit, for each permitted program (its final path): puts
  // its running processes into the group.
  std::function<void(const std::string &)> admitProgram;
};

// The filtering engine on nftables. Every commit writes the whole table,
// made of the committed filters of all open sessions, in one nft
// transaction, so the rules are replaced without a moment between old and
// new; a session's filters go when it closes, and the table with the last.
//
// How filters become rules: each sublayer has an output chain (the connect
// layers) and an input chain (the accept layers) on the hooks of those names;
// a chain's rules are its filters ordered by weight, a block first among
// equals, each ending in accept or drop, and the chain accepts what none
// matched. A drop in any chain is final, as a block in any sublayer is.
// Conditions: loopback is the lo interface; the protocol and remote port are
// the packet's (the remote port is the source port of what comes in); the
// local interface is the interface's name, so a recreated interface of that
// name is let through as before; a program is the cgroup of the socket's
// owner (the permitted programs' group, which the running processes of each
// permitted program are moved into at every commit). IPv6 neighbour discovery on the link
// passes a chain that drops, as the connection layers never see it.
class NftablesFirewallEngine final : public FirewallEngine {
 public:
  explicit NftablesFirewallEngine(NftablesFirewallOptions options);
  ~NftablesFirewallEngine() override;

  FirewallResult OpenSession(const std::string &name, bool dynamic,
                             std::unique_ptr<FirewallSession> &session) override;

  // Removes the table, whoever left it (a service that ended without
  // closing its session).
  bool RemoveTable(std::string &error);
  // The rules nft was last given, or why it refused them.
  std::string LastScript() const;
  std::string LastError() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// Interface names nft is given: 1 to 15 letters, digits, '.', '_' or '-'.
bool IsSafeInterfaceName(const std::string &name);

// The engine for this machine: `nft` from the system folders, the interface
// of an index looked up in this process's network namespace.
NftablesFirewallOptions SystemNftablesOptions();

}  // namespace corvane::native
