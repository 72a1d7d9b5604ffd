#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native/adapter_table.h"
#include "native/clock.h"
#include "native/firewall_engine.h"
#include "service/engines/kill_switch.h"

namespace corvane::service {

inline constexpr char kKillSwitchSessionName[] = "CorvaneVPN kill switch";
inline constexpr char kLeakProtectionProviderKey[] = "{2F1C7B54-6E1A-4C1D-9E3B-0A8D6C4F51A2}";
inline constexpr char kLeakProtectionSublayerKey[] = "{8B4D1E90-3F27-4A66-B0C5-7D9E2A1F4C38}";
inline constexpr char kNoTunnelAdapterText[] =
    "No CorvaneVPN tunnel adapter is present, so leak protection was not installed.";
inline constexpr std::uint64_t kKillSwitchArmLimitMillis = 20000;
inline constexpr std::uint64_t kKillSwitchRetryMillis = 500;

struct KillSwitchState {
  std::mutex lock;
  bool enabled = false;
  // Changed only under the lock; read without it where the filters lock is
  // held, so an arm can see that a disarm has overtaken it.
  std::atomic<std::int32_t> generation{0};
};

struct LeakProtectionFilters {
  std::mutex lock;
  std::unique_ptr<native::FirewallSession> engineSession;
  std::vector<std::uint64_t> filterIds;
};

// The message, " (0x", the code as 8 lower-case hexadecimal digits, ")".
std::string FormatWfpError(const std::string &message, std::uint32_t code);

// "CorvaneVPN", "CorvaneVPN OpenVPN", "corvane-xray0".
std::vector<std::string> ListTunnelAdapterNames();

// Identifiers of the adapters whose alias is one of the names, or the name, a
// blank and more; each adapter once.
std::vector<std::uint64_t> FindAdapterLuids(native::AdapterTable &adapters,
                                            const std::vector<std::string> &names);

struct KillSwitchDependencies {
  std::shared_ptr<native::FirewallEngine> firewall;
  std::shared_ptr<native::AdapterTable> adapters;
  std::shared_ptr<native::Clock> clock;
  // The programs that keep network access while the filters stand.
  std::function<std::vector<std::string>()> listPermittedExecutables;
  // The service's own OpenVPN adapter is there as long as the service runs: it
  // carries a tunnel only while an OpenVPN session does.
  std::function<bool()> openVpnSessionRunning;
};

// Blocks traffic outside the tunnel adapters with filters of one dynamic
// firewall session. Arming retries on a thread of its own until an adapter
// exists; any later arm or disarm ends an older attempt.
class LeakProtectionKillSwitch final : public KillSwitch {
 public:
  explicit LeakProtectionKillSwitch(KillSwitchDependencies dependencies);
  ~LeakProtectionKillSwitch() override;

  void SetEnabled(bool enabled) override;
  void Arm() override;
  void Disarm() override;
  bool AreLeakProtectionFiltersInstalled() override;

  bool IsEnabled();
  std::int32_t Generation();
  // Installs for the given generation (skipped when it is no longer current).
  bool InstallLeakProtectionFilters(const std::vector<std::string> &adapterNames,
                                    const std::vector<std::string> &executables, std::string &error,
                                    std::int32_t generation);
  void RemoveLeakProtectionFilters();
  // Blocks until no arm loop runs any more.
  void WaitForArmThreads();

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace corvane::service
